#include "idcardwarning.h"

#include "core/idcard.h"
#include "datasource.h"
#include "dbedit.h"

#include <QEvent>

namespace tolvane::widgets {

namespace {
// A light red that leaves black text readable.
const QColor kWarningBase(0xFF, 0xD6, 0xD6);
} // namespace

IdCardWarning::IdCardWarning(DBEdit *edit)
    : QObject(edit)
    , m_edit(edit)
    , m_palette(edit->palette())
{
    setObjectName(edit->objectName() + QStringLiteral("Warning"));
    edit->installEventFilter(this);
    if (DataSource *source = edit->dataSource())
        connect(source, &DataSource::dataChanged, this, [this] {
            if (m_edit && !m_edit->hasFocus())
                evaluate();
        });
}

bool IdCardWarning::eventFilter(QObject *watched, QEvent *event)
{
    // The number is the edit's own text, so it can be judged before the edit writes it into the record.
    if (watched == m_edit && event->type() == QEvent::FocusOut)
        evaluate();
    return QObject::eventFilter(watched, event);
}

void IdCardWarning::evaluate()
{
    DataSource *source = m_edit->dataSource();
    db::Dataset *dataset = source ? source->dataset() : nullptr;
    const QString sex = dataset && dataset->isActive() ? dataset->displayText(u"Sex") : QString();
    show(core::describeIdCard(m_edit->text(), sex));
}

void IdCardWarning::show(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    QPalette palette = m_palette;
    if (!text.isEmpty())
        palette.setColor(QPalette::Base, kWarningBase);
    m_edit->setPalette(palette);
    m_edit->setToolTip(text);
    m_edit->setAccessibleDescription(text);
}

} // namespace tolvane::widgets
