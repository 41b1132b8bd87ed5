#include "recordsnapshot.h"

#include "db/dataset.h"

namespace tolvane::report {

RecordSnapshot::RecordSnapshot(db::Dataset *dataset, const QStringList &textFields, const QStringList &valueFields)
    : m_dataset(dataset)
    , m_textFields(textFields)
{
    if (!dataset || !dataset->isActive())
        return;
    m_photosByKey = dataset->photosByKey();
    const int count = dataset->recordCount();
    m_records.reserve(size_t(count));
    for (int position = 0; position < count; ++position) {
        Record record;
        record.key = dataset->keyAt(position);
        record.texts.reserve(m_textFields.size());
        for (const QString &field : std::as_const(m_textFields))
            record.texts << dataset->displayTextAt(position, field);
        for (const QString &field : valueFields)
            record.values << dataset->fieldValueAt(position, field);
        if (!m_photosByKey)
            record.photo = dataset->photoAt(position); // shared with the row: no copy is made
        m_records.push_back(std::move(record));
    }
    std::vector<int> order(m_records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    setPhotoOrder(order);
}

void RecordSnapshot::setPhotoOrder(const std::vector<int> &order)
{
    m_order = order;
    m_placeInOrder.assign(m_records.size(), -1);
    for (size_t place = 0; place < m_order.size(); ++place) {
        if (m_order[place] >= 0 && m_order[place] < size())
            m_placeInOrder[size_t(m_order[place])] = int(place);
    }
    m_ahead.clear();
}

TicketData RecordSnapshot::data(int index) const
{
    TicketData data;
    if (index < 0 || index >= size())
        return data;
    const Record &record = m_records[size_t(index)];
    for (int f = 0; f < m_textFields.size(); ++f)
        data.texts.insert(m_textFields[f], record.texts[f]);
    if (!m_photosByKey)
        data.photo = record.photo;
    else if (m_dataset)
        data.photo = photoAhead(index);
    return data;
}

QByteArray RecordSnapshot::photoAhead(int index) const
{
    if (const auto held = m_ahead.find(index); held != m_ahead.end())
        return m_ahead.take(index);
    const int place = m_placeInOrder[size_t(index)];
    if (place < 0)
        return m_dataset->photoByKey(m_records[size_t(index)].key);
    // This record's photo and those of the records asked for after it, in one round trip.
    m_ahead.clear();
    QVariantList keys;
    std::vector<int> indexes;
    for (size_t p = size_t(place); p < m_order.size() && keys.size() < db::Dataset::kPhotoGroup; ++p) {
        indexes.push_back(m_order[p]);
        keys << m_records[size_t(m_order[p])].key;
    }
    const QList<QByteArray> photos = m_dataset->photosByKeys(keys);
    for (size_t i = 1; i < indexes.size(); ++i)
        m_ahead.insert(indexes[i], photos.value(qsizetype(i)));
    return photos.value(0);
}

} // namespace tolvane::report
