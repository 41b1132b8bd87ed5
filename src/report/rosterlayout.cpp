/*
 * Works out where the parts of a sign-in sheet sit and which entries go on which page; nothing is
 * drawn here. The rectangles hang in a chain from the top margin (heading, exam times beside page
 * number, caption row, rows), so changing one height moves what lies below it and can change how
 * many rows fit. Entries must be arranged by the positions from order() before paginate() sees
 * them, since it only groups neighbours of the same room.
 */
#include "rosterlayout.h"

#include <QPageSize>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tolvane::report {

namespace {

// The heading block above the table: the room's heading, then the exam times and the page number.
constexpr double kHeadingHeight = 10.0;
constexpr double kInfoHeight = 10.0;
constexpr double kPageNumberWidth = 40.0;
// Room round the photo in its cell.
constexpr double kPhotoPadding = 1.0;

RosterColumn textColumn(const QString &caption, const char *field, double width)
{
    return {caption, RosterCell::Text, QString::fromLatin1(field), width};
}

} // namespace

// The widths have to add up to the space between the margins (14 + 34 + 26 + 12 + 44 + 19 + 41 =
// 190), because headerRect() and rowRect() take their width from the page, not from the columns.
RosterLayout::RosterLayout()
{
    // 190 mm across; the photo cell is 19 x 24 mm so the thumbnail is 17 x 22 mm.
    m_columns = {
        textColumn(QStringLiteral("座位"), "ExamChair", 14),
        textColumn(QStringLiteral("准考证号"), "ExamNumber", 34),
        textColumn(QStringLiteral("姓名"), "Name", 26),
        textColumn(QStringLiteral("性别"), "Sex", 12),
        textColumn(QStringLiteral("身份证号"), "IDCard", 44),
        {QStringLiteral("照片"), RosterCell::Photo, QString(), 19},
        {QStringLiteral("签名"), RosterCell::Signature, QString(), 41},
    };
}

QPageLayout RosterLayout::pageLayout() const
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(m_margin, m_margin, m_margin, m_margin), QPageLayout::Millimeter);
}

QRectF RosterLayout::headingRect() const
{
    return {m_margin, m_margin, m_pageWidth - 2 * m_margin, kHeadingHeight};
}

QRectF RosterLayout::examTimesRect() const
{
    const QRectF heading = headingRect();
    return {heading.left(), heading.bottom(), heading.width() - kPageNumberWidth, kInfoHeight};
}

QRectF RosterLayout::pageNumberRect() const
{
    const QRectF times = examTimesRect();
    return {times.right(), times.top(), kPageNumberWidth, kInfoHeight};
}

QRectF RosterLayout::headerRect() const
{
    return {m_margin, examTimesRect().bottom(), m_pageWidth - 2 * m_margin, m_headerHeight};
}

int RosterLayout::rowsPerPage() const
{
    // The caption row ends at 10 + 10 + 10 + 7 = 37 mm, leaving 297 - 10 - 37 = 250 mm, so ten
    // rows of 24 mm fit. The result is at least 1 because paginate() divides by it.
    const double room = m_pageHeight - m_margin - headerRect().bottom();
    return std::max(1, int(std::floor(room / m_rowHeight)));
}

QRectF RosterLayout::rowRect(int row) const
{
    const QRectF header = headerRect();
    return {header.left(), header.bottom() + row * m_rowHeight, header.width(), m_rowHeight};
}

// The left edge is the sum of the widths before the column, so @p column must be a valid index; it
// is not checked.
QRectF RosterLayout::cellRect(int row, int column) const
{
    const QRectF line = row < 0 ? headerRect() : rowRect(row);
    double left = line.left();
    for (int c = 0; c < column; ++c)
        left += m_columns[c].width;
    return {left, line.top(), m_columns[column].width, line.height()};
}

QRectF RosterLayout::photoBox(int row) const
{
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].cell == RosterCell::Photo)
            return cellRect(row, c).adjusted(kPhotoPadding, kPhotoPadding, -kPhotoPadding, -kPhotoPadding);
    }
    return {};
}

std::vector<int> RosterLayout::order(const std::vector<RosterEntry> &entries)
{
    std::vector<int> positions(entries.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = int(i);
    // A missing room or chair sorts after every number; equal keys keep the given order.
    const auto key = [&entries](int i) {
        // False sorts before true, so the flag decides ahead of its number: chair 12 gives (false,
        // 12), a missing chair (true, 0), which comes later despite its 0.
        const RosterEntry &e = entries[size_t(i)];
        return std::make_tuple(!e.room, e.room.value_or(0), !e.chair, e.chair.value_or(0));
    };
    std::stable_sort(positions.begin(), positions.end(), [&key](int a, int b) { return key(a) < key(b); });
    return positions;
}

std::vector<RosterPage> RosterLayout::paginate(const std::vector<RosterEntry> &ordered) const
{
    std::vector<RosterPage> pages;
    if (ordered.empty()) {
        pages.push_back({QStringLiteral("考场签到表"), QString(), 1, 1, 0, 0});
        return pages;
    }
    const int perPage = rowsPerPage();
    const int total = int(ordered.size());
    for (int start = 0; start < total;) {
        const std::optional<int> room = ordered[size_t(start)].room;
        int end = start;
        QStringList times;
        // Empty rooms compare equal, so entries without one form a single group. The first entry
        // matches its own room, so end always moves past start and the outer loop finishes.
        while (end < total && ordered[size_t(end)].room == room) {
            const QString &time = ordered[size_t(end)].examTime;
            if (!time.isEmpty() && !times.contains(time))
                times << time;
            ++end;
        }
        const int count = end - start;
        // Rounds up: 23 entries at 10 a page give (23 + 9) / 10 = 3 pages, holding 10, 10 and 3.
        const int roomPages = (count + perPage - 1) / perPage;
        const QString joined = times.join(QStringLiteral("；"));
        for (int p = 0; p < roomPages; ++p) {
            const int first = start + p * perPage;
            pages.push_back({heading(room), joined, p + 1, roomPages, first, std::min(perPage, end - first)});
        }
        start = end;
    }
    return pages;
}

QString RosterLayout::heading(std::optional<int> room)
{
    if (!room)
        return QStringLiteral("未分配考场");
    return QStringLiteral("考场 %1 签到表").arg(*room);
}

QString RosterLayout::pageNumber(int page, int pages)
{
    return QStringLiteral("第 %1 / %2 页").arg(page).arg(pages);
}

QString RosterLayout::examTimesCaption()
{
    return QStringLiteral("考试时间：");
}

} // namespace tolvane::report
