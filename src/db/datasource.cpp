/*
 * Relays the dataset's signals to bound controls, merging record changes and state changes into
 * one refresh signal.
 */
#include "datasource.h"

namespace tolvane::db {

DataSource::DataSource(Dataset *dataset, QObject *parent)
    : QObject(parent)
    , m_dataset(dataset)
{
    connect(dataset, &Dataset::recordChanged, this, &DataSource::dataChanged);
    connect(dataset, &Dataset::stateChanged, this, &DataSource::dataChanged);
    connect(dataset, &Dataset::updateRecordRequested, this, &DataSource::updateRecord);
}

bool DataSource::beginEdit()
{
    if (!m_dataset || !m_dataset->isActive())
        return false;
    m_dataset->edit();
    // edit() returns nothing, so the outcome is read from the state; a record being inserted
    // counts too.
    const auto state = m_dataset->state();
    return state == Dataset::State::Edit || state == Dataset::State::Insert;
}

} // namespace tolvane::db
