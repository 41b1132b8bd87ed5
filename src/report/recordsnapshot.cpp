/*
 * Copies a dataset's rows into memory at construction, so a ticket's texts are later found by
 * index without the dataset, which is asked again only for photos kept by key.
 */
#include "recordsnapshot.h"

#include "db/dataset.h"

namespace tolvane::report {

RecordSnapshot::RecordSnapshot(db::Dataset *dataset, const QStringList &textFields, const QStringList &valueFields)
    : m_dataset(dataset)
    , m_textFields(textFields)
{
    // Without an active dataset no records are stored.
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
        // Photos kept by key are not loaded here; data() fetches each through record.key.
        if (!m_photosByKey)
            record.photo = dataset->photoAt(position); // shared with the row: no copy is made
        m_records.push_back(std::move(record));
    }
}

TicketData RecordSnapshot::data(int index) const
{
    TicketData data;
    if (index < 0 || index >= size())
        return data;
    const Record &record = m_records[size_t(index)];
    // The constructor appended texts in the order of m_textFields, so one index serves both lists.
    for (int f = 0; f < m_textFields.size(); ++f)
        data.texts.insert(m_textFields[f], record.texts[f]);
    // With m_dataset null, a photo kept by key is left unset.
    if (!m_photosByKey)
        data.photo = record.photo;
    else if (m_dataset)
        data.photo = m_dataset->photoByKey(record.key);
    return data;
}

} // namespace tolvane::report
