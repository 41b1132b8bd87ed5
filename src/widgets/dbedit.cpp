#include "dbedit.h"

#include "datasource.h"
#include "core/enrolfields.h"
#include "core/idcard.h"
#include "core/textwidth.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QValidator>

namespace tolvane::widgets {

namespace {

/// @brief Refuses any text longer than a width in GB18030 bytes, so typing past it is dropped.
class WidthValidator : public QValidator
{
public:
    WidthValidator(const int &width, QObject *parent)
        : QValidator(parent)
        , m_width(width)
    {
    }

    State validate(QString &input, int &) const override
    {
        return m_width <= 0 || core::gbByteLength(input) <= m_width ? Acceptable : Invalid;
    }

private:
    const int &m_width; // follows the edit's field
};

bool startsPrintable(const QString &text)
{
    if (text.isEmpty())
        return false;
    const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
        ? QChar::surrogateToUcs4(text.at(0), text.at(1))
        : char32_t(text.at(0).unicode());
    return QChar::isPrint(first);
}

} // namespace

bool isModifyingKey(const QKeyEvent &event)
{
    if (event.matches(QKeySequence::Paste) || event.matches(QKeySequence::Cut))
        return true;
    if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete)
        return true;
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return startsPrintable(event.text());
}

DBEdit::DBEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setValidator(new WidthValidator(m_width, this));
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!m_showing)
            m_textModified = true;
    });
    showField();
}

void DBEdit::setDataSource(DataSource *source)
{
    if (m_source) {
        disconnect(m_source, nullptr, this, nullptr);
        m_source->removePendingText(this);
    }
    m_source = source;
    if (source) {
        connect(source, &DataSource::dataChanged, this, &DBEdit::dataChanged);
        source->addPendingText(this, [this] { updateRecord(); });
    }
    showField();
}

void DBEdit::setDataField(const QString &field)
{
    m_field = field;
    const int index = core::fieldIndex(field);
    const auto &def = core::enrolFields();
    m_width = index >= 0 && def[index].kind == core::FieldKind::Text ? def[index].width : 0;
    showField();
}

db::Dataset *DBEdit::dataset() const
{
    return m_source ? m_source->dataset() : nullptr;
}

bool DBEdit::isActive() const
{
    const db::Dataset *ds = dataset();
    return ds && ds->isActive() && !m_field.isEmpty();
}

bool DBEdit::isEditing() const
{
    const db::Dataset *ds = dataset();
    return ds && !m_field.isEmpty()
        && (ds->state() == db::Dataset::State::Edit || ds->state() == db::Dataset::State::Insert);
}

void DBEdit::dataChanged()
{
    // While a record is being edited, what the operator typed here stays until it is written.
    if (m_textModified && isEditing())
        return;
    showField();
}

void DBEdit::showField()
{
    const QString value = isActive() ? dataset()->displayText(m_field) : QString();
    m_showing = true;
    // Setting an equal text would move the caret, which a key about to take effect must not see.
    if (text() != value)
        setText(value);
    m_showing = false;
    m_textModified = false;
    setReadOnly(!isEditing());
    // A browsing edit still takes the input method's commits: they start editing.
    setAttribute(Qt::WA_InputMethodEnabled, isActive());
}

void DBEdit::updateRecord()
{
    if (!m_textModified || !isEditing())
        return;
    m_textModified = false;
    if (m_field.compare(u"IDCard", Qt::CaseInsensitive) == 0) {
        // Stored as the import stores it, so the same card typed two ways is one number.
        const QString normal = core::normaliseIdCard(text());
        if (normal != text()) {
            const QScopedValueRollback showing(m_showing, true);
            setText(normal);
        }
    }
    try {
        dataset()->setFieldValue(m_field, text());
    } catch (...) {
        m_textModified = true;
        throw;
    }
}

void DBEdit::reset()
{
    m_textModified = false;
    showField();
    selectAll();
}

bool DBEdit::beginEdit()
{
    if (!isActive())
        return false;
    if (isEditing())
        return true;
    if (!m_source->beginEdit())
        return false;
    setReadOnly(false);
    return true;
}

void DBEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        reset();
        event->accept();
        return;
    }
    if (isModifyingKey(*event)) {
        if (!beginEdit()) {
            event->accept();
            return;
        }
        if (event->matches(QKeySequence::Paste)) {
            pasteLimited();
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() && !isEditing() && !beginEdit()) {
        event->ignore();
        return;
    }
    const QString fitting = fittingCommit(*event);
    if (fitting == event->commitString()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The validator would undo a commit past the width whole; it is cut to fit, as a paste is.
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(fitting, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&cut);
    event->setAccepted(cut.isAccepted());
}

QString DBEdit::fittingCommit(const QInputMethodEvent &event) const
{
    const QString commit = event.commitString();
    if (m_width <= 0 || commit.isEmpty())
        return commit;
    // What the commit replaces: the selection, else the range the input method names around the cursor.
    QString replaced = selectedText();
    if (replaced.isEmpty() && event.replacementLength() > 0)
        replaced = text().mid(qMax(0, cursorPosition() + event.replacementStart()), event.replacementLength());
    const int kept = core::gbByteLength(text()) - core::gbByteLength(replaced);
    return core::cutToWidth(commit, qMax(0, m_width - kept));
}

QVariant DBEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return isActive();
    return QLineEdit::inputMethodQuery(query);
}

void DBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Another window or a popup taking the focus is not the operator leaving the edit.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        updateRecord();
}

void DBEdit::pasteLimited()
{
    QString clip = QGuiApplication::clipboard()->text();
    if (m_width > 0) {
        const int kept = core::gbByteLength(text()) - core::gbByteLength(selectedText());
        clip = core::cutToWidth(clip, qMax(0, m_width - kept));
    }
    if (!clip.isEmpty() || hasSelectedText())
        insert(clip);
}

} // namespace tolvane::widgets
