#pragma once

#include "dataset.h"

#include <QObject>
#include <QPointer>

namespace tolvane::db {

/// @brief `DataSource1`: binds the enrolment dataset to its bound controls and tells them when to refresh or write.
///
/// Automatic editing is on: a bound control that is about to change calls
/// `beginEdit()`, which puts the dataset into edit (or insert) state.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(Dataset *dataset, QObject *parent = nullptr);

    Dataset *dataset() const { return m_dataset; }
    /// Automatic editing: Edit on the dataset; true when it is now in edit or insert state.
    bool beginEdit();

Q_SIGNALS:
    /// The current record, one of its values, or the dataset's state changed: show it again.
    void dataChanged();
    /// Write pending texts into their fields now.
    void updateRecord();

private:
    QPointer<Dataset> m_dataset;
};

} // namespace tolvane::db
