/*
 * Shows a modal list of acquisition sources and yields the key of the row picked. Each row carries
 * its source's key as item data, so the displayed text plays no part in the result. The
 * constructor taking devices converts them to source choices and delegates to the general one. The
 * caller runs the dialog and then asks chosenDevice(), which reads the list's current row.
 */
#include "widgets/sourcedialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane::widgets {

namespace {

QList<photo::SourceChoice> choicesFor(const QList<photo::SaneDevice> &devices)
{
    QList<photo::SourceChoice> choices;
    for (const photo::SaneDevice &device : devices)
        choices.append(photo::choiceFor(device));
    return choices;
}

} // namespace

SourceDialog::SourceDialog(const QList<photo::SaneDevice> &devices, const QString &current, QWidget *owner)
    : SourceDialog(choicesFor(devices), current, owner)
{
}

SourceDialog::SourceDialog(const QList<photo::SourceChoice> &sources, const QString &current, QWidget *owner)
    : QDialog(owner)
    , m_prompt(new QLabel(this))
    , m_list(new QListWidget(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("SourceDialog"));
    setWindowTitle(tr("Select Source"));
    setModal(true);
    m_list->setObjectName(QStringLiteral("deviceList"));
    m_prompt->setText(sources.isEmpty() ? tr("No scanner or camera was found.") : tr("Sources:"));

    for (const photo::SourceChoice &source : sources) {
        auto *item = new QListWidgetItem(source.text, m_list);
        item->setData(NameRole, source.key);
        if (source.key == current)
            m_list->setCurrentItem(item);
    }
    // When no key matches the earlier choice, the first row becomes current, so a list with
    // entries opens with one ready to accept.
    if (!m_list->currentItem() && m_list->count() > 0)
        m_list->setCurrentRow(0);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_list);
    layout->addWidget(m_buttons);
    resize(420, 260);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(m_list, &QListWidget::currentRowChanged, this, &SourceDialog::updateButtons);
    // The starting row was set before currentRowChanged was connected, so the button is brought up
    // to date once by hand; an empty list leaves OK disabled.
    updateButtons();
}

QString SourceDialog::chosenDevice() const
{
    const QListWidgetItem *item = m_list->currentItem();
    // A row can be current without being selected, for instance after a Ctrl+click deselects it,
    // and then counts as no choice.
    return item && item->isSelected() ? item->data(NameRole).toString() : QString();
}

void SourceDialog::updateButtons()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_list->currentItem() != nullptr);
}

} // namespace tolvane::widgets
