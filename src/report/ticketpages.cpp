#include "ticketpages.h"

#include "db/dataset.h"

#include <QPainter>

namespace tolvane::report {

TicketPages::TicketPages(const TicketLayout &layout, db::Dataset *dataset)
    : m_layout(layout)
    , m_dataset(dataset)
{
    for (const TicketElement &element : m_layout.elements()) {
        if (element.kind == ElementKind::DataText)
            m_fields << element.field;
    }
    if (!dataset || !dataset->isActive())
        return;
    m_photosByKey = dataset->photosByKey();
    const int count = dataset->recordCount();
    m_records.reserve(size_t(count));
    for (int position = 0; position < count; ++position) {
        Record record;
        record.key = dataset->keyAt(position);
        record.texts.reserve(m_fields.size());
        for (const QString &field : std::as_const(m_fields))
            record.texts << dataset->displayTextAt(position, field);
        if (!m_photosByKey)
            record.photo = dataset->photoAt(position); // shared with the row: no copy is made
        m_records.push_back(std::move(record));
    }
}

int TicketPages::pageCount() const
{
    return m_layout.pageCount(ticketCount());
}

QPageLayout TicketPages::pageLayout() const
{
    return m_layout.pageLayout();
}

TicketData TicketPages::ticket(int index) const
{
    TicketData data;
    if (index < 0 || index >= ticketCount())
        return data;
    const Record &record = m_records[size_t(index)];
    for (int f = 0; f < m_fields.size(); ++f)
        data.texts.insert(m_fields[f], record.texts[f]);
    if (!m_photosByKey)
        data.photo = record.photo;
    else if (m_dataset)
        data.photo = m_dataset->photoByKey(record.key);
    return data;
}

void TicketPages::paintPage(QPainter &painter, int page, double dotsPerInch)
{
    ++m_pagesPainted;
    const TicketPainter ticketPainter(m_layout, dotsPerInch);
    if (m_records.empty()) {
        if (page == 0)
            ticketPainter.paint(painter, 0, TicketData());
        return;
    }
    const int perPage = m_layout.ticketsPerPage();
    const int end = std::min(ticketCount(), (page + 1) * perPage);
    for (int index = page * perPage; index < end; ++index)
        ticketPainter.paint(painter, index, ticket(index));
}

} // namespace tolvane::report
