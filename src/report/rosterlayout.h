#pragma once

#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace tolvane::report {

/// What a column of the sign-in sheet shows.
enum class RosterCell {
    Text,      ///< the display text of one field
    Photo,     ///< the candidate's photo as a thumbnail
    Signature, ///< an empty box the candidate signs in
};

/// @brief One column of the sign-in table: caption, content and width in millimetres.
struct RosterColumn
{
    QString caption;
    RosterCell cell = RosterCell::Text;
    QString field; ///< the field of a text column
    double width = 0;
};

/// @brief One candidate as the sheets order them: room and chair (none when unassigned) and exam time.
struct RosterEntry
{
    std::optional<int> room;
    std::optional<int> chair;
    QString examTime;
};

/// @brief One sheet: its room's heading and exam times, its number within the room, and the entries it lists.
struct RosterPage
{
    QString heading;   ///< "考场 N 签到表", or "未分配考场" for candidates without a room
    QString examTimes; ///< the room's distinct exam times joined by "；"
    int page = 1;      ///< 1-based, within the room
    int pages = 1;     ///< the room's pages
    int first = 0;     ///< index of the first entry in the ordered list
    int count = 0;     ///< entries on this page
};

/// @brief Geometry and pagination of the room sign-in sheets: A4 portrait, a heading block, a table of one row per candidate.
///
/// All lengths are millimetres from the paper's top-left corner. Each room starts on a new
/// page; its rows fill as many pages as they need, never split between two.
class RosterLayout
{
public:
    RosterLayout();

    QSizeF pageSize() const { return {m_pageWidth, m_pageHeight}; }
    QPageLayout pageLayout() const;

    const QList<RosterColumn> &columns() const { return m_columns; }
    QRectF headingRect() const;
    QRectF examTimesRect() const;
    QRectF pageNumberRect() const;
    /// The table's caption row.
    QRectF headerRect() const;
    double rowHeight() const { return m_rowHeight; }
    /// Rows of candidates one page holds.
    int rowsPerPage() const;
    /// Row @p row (0-based, on its page) of the table.
    QRectF rowRect(int row) const;
    /// Cell of column @p column in row @p row; row -1 is the caption row.
    QRectF cellRect(int row, int column) const;
    /// Where the photo's thumbnail goes in row @p row: the photo cell less its padding.
    QRectF photoBox(int row) const;

    /// Positions into @p entries in the sheets' order: by room, then by chair, then as given;
    /// entries without a room last, and within a room entries without a chair after the others.
    static std::vector<int> order(const std::vector<RosterEntry> &entries);
    /// The pages of @p ordered entries (already in the sheets' order): each room from a new page.
    /// No entries give one page headed "考场签到表" with no rows.
    std::vector<RosterPage> paginate(const std::vector<RosterEntry> &ordered) const;

    static QString heading(std::optional<int> room);
    static QString pageNumber(int page, int pages);
    static QString examTimesCaption();

private:
    double m_pageWidth = 210.0;
    double m_pageHeight = 297.0;
    double m_margin = 10.0;
    double m_headerHeight = 7.0;
    double m_rowHeight = 24.0;
    QList<RosterColumn> m_columns;
};

} // namespace tolvane::report
