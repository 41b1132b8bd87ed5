/*
 * Serves pages and text checks from one snapshot of the records, taken at construction. Painting
 * passes each ticket's values to a painter made for the requested resolution, while checking
 * reuses a single painter kept for that. Both depend on the layout copied in the constructor.
 */
#include "ticketpages.h"

#include "pdfdocument.h"

#include <QPainter>

namespace tolvane::report {

// A field's position here is its column number in the snapshot, so checkTexts() rebuilds this list
// to find its columns.
QStringList TicketPages::dataFields(const TicketLayout &layout)
{
    QStringList fields;
    for (const TicketElement &element : layout.elements()) {
        if (element.kind == ElementKind::DataText)
            fields << element.field;
    }
    return fields;
}

TicketPages::TicketPages(const TicketLayout &layout, db::Dataset *dataset)
    : m_layout(layout)
    , m_records(dataset, dataFields(layout))
    , m_checker(layout, PdfDocument::kUnitsPerInch)
{
}

void TicketPages::checkTexts(int from, int to, UnshownTexts &unshown) const
{
    const QStringList fields = dataFields(m_layout);
    const qsizetype name = fields.indexOf(QStringLiteral("Name"));
    const qsizetype card = fields.indexOf(QStringLiteral("IDCard"));
    // Clamped to existing tickets: with 4 tickets, -1 to 9 checks 0 to 3.
    for (int index = std::max(0, from); index < std::min(to, ticketCount()); ++index) {
        QHash<QString, QString> texts;
        for (qsizetype f = 0; f < fields.size(); ++f)
            texts.insert(fields.at(f), m_records.text(index, int(f)));
        unshown.countRecord();
        unshown.add(m_records.text(index, int(name)), m_records.text(index, int(card)), m_checker.unshown(texts));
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
    return m_records.data(index);
}

void TicketPages::paintPage(QPainter &painter, int page, double dotsPerInch)
{
    ++m_pagesPainted;
    const TicketPainter ticketPainter(m_layout, dotsPerInch);
    if (ticketCount() == 0) {
        // Without records, only page 0 gets the blank ticket.
        if (page == 0)
            ticketPainter.paint(painter, 0, TicketData());
        return;
    }
    const int perPage = m_layout.ticketsPerPage();
    // With 3 tickets, two a page, page 1 ends at min(3, 4) and paints only ticket 2.
    const int end = std::min(ticketCount(), (page + 1) * perPage);
    for (int index = page * perPage; index < end; ++index)
        ticketPainter.paint(painter, index, ticket(index));
}

} // namespace tolvane::report
