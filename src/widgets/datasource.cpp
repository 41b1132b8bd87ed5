#include "datasource.h"

#include <algorithm>

namespace tolvane::widgets {

DataSource::DataSource(db::Dataset *dataset, QObject *parent)
    : QObject(parent)
    , m_dataset(dataset)
{
    connect(dataset, &db::Dataset::recordChanged, this, &DataSource::dataChanged);
    connect(dataset, &db::Dataset::stateChanged, this, &DataSource::dataChanged);
    dataset->setPendingTexts(this);
}

DataSource::~DataSource()
{
    if (m_dataset)
        m_dataset->setPendingTexts(nullptr);
}

bool DataSource::beginEdit()
{
    if (!m_dataset || !m_dataset->isActive())
        return false;
    m_dataset->edit();
    const auto state = m_dataset->state();
    return state == db::Dataset::State::Edit || state == db::Dataset::State::Insert;
}

void DataSource::addPendingText(QObject *control, std::function<void()> write)
{
    m_writers.push_back({control, std::move(write)});
}

void DataSource::removePendingText(const QObject *control)
{
    std::erase_if(m_writers, [control](const Writer &writer) { return writer.control == control; });
}

void DataSource::writePending()
{
    std::erase_if(m_writers, [](const Writer &writer) { return !writer.control; });
    // A copy: a control may go while the texts are written.
    const std::vector<Writer> writers = m_writers;
    for (const Writer &writer : writers) {
        if (writer.control)
            writer.write();
    }
}

} // namespace tolvane::widgets
