#pragma once

#include "pagesource.h"
#include "recordsnapshot.h"
#include "rosterlayout.h"

#include <vector>

namespace tolvane::db {
class Dataset;
}

namespace tolvane::report {

/// @brief The room sign-in sheets over a snapshot of the result set: rooms in order, each from a new page, chairs in order.
///
/// The snapshot is taken at construction, so a search or a batch command run later changes
/// no page; photos are read by key when their page is drawn. A closed or empty dataset gives
/// one page with the table's caption row and no rows. The dataset's cursor is not moved.
class RosterPages : public PageSource
{
public:
    RosterPages(const RosterLayout &layout, db::Dataset *dataset);

    int entryCount() const { return m_records.size(); }
    int pageCount() const override { return int(m_pages.size()); }
    QPageLayout pageLayout() const override { return m_layout.pageLayout(); }
    void paintPage(QPainter &painter, int page, double dotsPerInch) override;

    /// The sheets' pages: heading, times, numbering and which entries each lists.
    const std::vector<RosterPage> &pages() const { return m_pages; }
    /// The texts and photo of entry @p index in the sheets' order.
    TicketData entry(int index) const;

private:
    RosterLayout m_layout;
    RecordSnapshot m_records;
    std::vector<int> m_order; // snapshot index of each entry in the sheets' order
    std::vector<RosterPage> m_pages;
};

} // namespace tolvane::report
