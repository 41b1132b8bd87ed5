#pragma once

#include "pageprinter.h"
#include "pagesource.h"
#include "photoformat.h"
#include "recordsnapshot.h"
#include "rosterlayout.h"
#include "unshowntexts.h"

#include <functional>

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

    /// Writes the pages in @p range as a PDF file at @p path through our own writer, photos as
    /// photoFormat() says. @p pageDone(done, total) runs after each page and says whether to go
    /// on. A stop or an error leaves no file; the error propagates. Returns whether every page
    /// was written. Afterwards unshown() lists the entries whose texts could not be shown in full.
    bool writePdf(const QString &path, PageRange range = {}, const std::function<bool(int, int)> &pageDone = {});
    /// How writePdf() stores photos; JPEG unless set.
    PhotoFormat photoFormat() const { return m_photoFormat; }
    void setPhotoFormat(PhotoFormat format) { m_photoFormat = format; }
    const UnshownTexts &unshown() const { return m_unshown; }

private:
    RosterLayout m_layout;
    RecordSnapshot m_records;
    std::vector<int> m_order; // snapshot index of each entry in the sheets' order
    std::vector<RosterPage> m_pages;
    PhotoFormat m_photoFormat = PhotoFormat::Jpeg;
    UnshownTexts m_unshown;
};

} // namespace tolvane::report
