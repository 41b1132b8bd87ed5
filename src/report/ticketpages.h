#pragma once

#include "pagesource.h"
#include "recordsnapshot.h"
#include "ticketlayout.h"
#include "ticketpainter.h"
#include "unshowntexts.h"

namespace tolvane::db {
class Dataset;
}

namespace tolvane::report {

/// @brief The ticket report's pages over a snapshot of the result set: page k holds the records at 2k and 2k+1 of the walk order.
///
/// The snapshot, taken once at construction, holds each saved record's key and texts in walk
/// order, so that a search or a batch command run later changes no page. Photos are not
/// copied: each is asked of the dataset by key when its page is drawn, through its photo
/// cache (a keyless table's photos come with the snapshot). A closed or empty dataset gives
/// one page with one blank ticket. The dataset's cursor is not moved.
class TicketPages : public PageSource
{
public:
    TicketPages(const TicketLayout &layout, db::Dataset *dataset);

    int ticketCount() const { return m_records.size(); }
    int pageCount() const override;
    QPageLayout pageLayout() const override;
    void paintPage(QPainter &painter, int page, double dotsPerInch) override;

    /// The values ticket @p index prints; its photo read by key.
    TicketData ticket(int index) const;
    /// Pages drawn so far, each request counted.
    int pagesPainted() const { return m_pagesPainted; }
    /// Notes in @p unshown what the texts of tickets @p from to @p to - 1 cannot show in full,
    /// laid out as every page and file lays them out; photos are not read.
    void checkTexts(int from, int to, UnshownTexts &unshown) const;

private:
    /// The columns the data texts print.
    static QStringList dataFields(const TicketLayout &layout);

    TicketLayout m_layout;
    RecordSnapshot m_records;
    int m_pagesPainted = 0;
    TicketPainter m_checker; // lays texts out for checkTexts(), keeping the repeated ones
};

} // namespace tolvane::report
