#pragma once

#include "db/dataset.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace tolvane::widgets {

/// @brief `DataSource1`: binds the enrolment dataset to its bound controls and tells them when to refresh or write.
///
/// Automatic editing is on: a bound control that is about to change calls
/// `beginEdit()`, which puts the dataset into edit (or insert) state. Before a post and before
/// settling, the dataset asks it for the typed texts, which it asks of each bound control in
/// turn, directly: a refusal reaches the command that saves, never a signal's emission.
class DataSource : public QObject, public db::PendingTexts
{
    Q_OBJECT
public:
    explicit DataSource(db::Dataset *dataset, QObject *parent = nullptr);
    ~DataSource() override;

    db::Dataset *dataset() const { return m_dataset; }
    /// Automatic editing: Edit on the dataset; true when it is now in edit or insert state.
    bool beginEdit();
    /// Asks @p control, while it lives, to write its typed text through @p write.
    void addPendingText(QObject *control, std::function<void()> write);
    /// Asks @p control for its typed text no more.
    void removePendingText(const QObject *control);
    void writePending() override;

Q_SIGNALS:
    /// The current record, one of its values, or the dataset's state changed: show it again.
    void dataChanged();

private:
    /// @brief A bound control and how it writes its typed text.
    struct Writer
    {
        QPointer<QObject> control;
        std::function<void()> write;
    };

    QPointer<db::Dataset> m_dataset;
    std::vector<Writer> m_writers;
};

} // namespace tolvane::widgets
