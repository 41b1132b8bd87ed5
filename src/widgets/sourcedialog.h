#pragma once

#include "photo/saneacquisition.h"

#include <QDialog>
#include <QList>

class QDialogButtonBox;
class QLabel;
class QListWidget;

namespace tolvane::widgets {

/// @brief The acquisition library's own modal dialog: the operator picks one source, a SANE device or a video source.
class SourceDialog : public QDialog
{
    Q_OBJECT

public:
    /// Lists @p sources in their order, with @p current (a key) selected when it is among them.
    SourceDialog(const QList<photo::SourceChoice> &sources, const QString &current, QWidget *owner = nullptr);
    /// Lists SANE's @p devices alone.
    SourceDialog(const QList<photo::SaneDevice> &devices, const QString &current, QWidget *owner = nullptr);

    /// Key (SANE name or video source key) of the selected row, empty when no row is selected.
    QString chosenDevice() const;

    QListWidget *deviceList() const { return m_list; }
    QDialogButtonBox *buttons() const { return m_buttons; }

    /// Role under which each row keeps its source's key.
    static constexpr int NameRole = Qt::UserRole;

private:
    void updateButtons();

    QLabel *m_prompt = nullptr;
    QListWidget *m_list = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

} // namespace tolvane::widgets
