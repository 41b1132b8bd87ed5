#include "widgets/sourcedialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane::widgets {

SourceDialog::SourceDialog(const QList<photo::SaneDevice> &devices, const QString &current, QWidget *owner)
    : QDialog(owner)
    , m_prompt(new QLabel(this))
    , m_list(new QListWidget(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("SourceDialog"));
    setWindowTitle(tr("Select Source"));
    setModal(true);
    m_list->setObjectName(QStringLiteral("deviceList"));
    m_prompt->setText(devices.isEmpty() ? tr("No scanner or camera was found.") : tr("Sources:"));

    for (const photo::SaneDevice &device : devices) {
        QString description = QStringLiteral("%1 %2").arg(device.vendor, device.model).trimmed();
        if (!device.type.isEmpty())
            description += QStringLiteral(" (%1)").arg(device.type);
        auto *item = new QListWidgetItem(QStringLiteral("%1 — %2").arg(description, device.name), m_list);
        item->setData(NameRole, device.name);
        if (device.name == current)
            m_list->setCurrentItem(item);
    }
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
    updateButtons();
}

QString SourceDialog::chosenDevice() const
{
    const QListWidgetItem *item = m_list->currentItem();
    return item && item->isSelected() ? item->data(NameRole).toString() : QString();
}

void SourceDialog::updateButtons()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_list->currentItem() != nullptr);
}

} // namespace tolvane::widgets
