#include "rosterpages.h"

#include "pdfdocument.h"
#include "pdfwriting.h"
#include "rosterpainter.h"

namespace tolvane::report {

namespace {

QStringList textFields(const RosterLayout &layout)
{
    QStringList fields;
    for (const RosterColumn &column : layout.columns()) {
        if (column.cell == RosterCell::Text)
            fields << column.field;
    }
    // Must stay last: the constructor finds the exam time at the list's final index, 5 with the
    // present five text columns.
    fields << QStringLiteral("ExamTime");
    return fields;
}

std::optional<int> number(const QVariant &value)
{
    // Null has to stay distinct from 0, which toInt() would return, so that unassigned candidates
    // sort after the numbered ones.
    if (value.isNull())
        return std::nullopt;
    return value.toInt();
}

} // namespace

RosterPages::RosterPages(const RosterLayout &layout, db::Dataset *dataset)
    : m_layout(layout)
    , m_records(dataset, textFields(layout), {QStringLiteral("ExamRoom"), QStringLiteral("ExamChair")})
{
    const int examTime = int(textFields(layout).size()) - 1;
    std::vector<RosterEntry> entries;
    entries.reserve(size_t(m_records.size()));
    for (int i = 0; i < m_records.size(); ++i)
        entries.push_back({number(m_records.value(i, 0)), number(m_records.value(i, 1)), m_records.text(i, examTime)});
    m_order = RosterLayout::order(entries);
    // The sheets ask for their photos in chair order: they are read a group at a time in it.
    m_records.setPhotoOrder(m_order);
    std::vector<RosterEntry> ordered;
    ordered.reserve(entries.size());
    for (int position : m_order)
        ordered.push_back(std::move(entries[size_t(position)]));
    m_pages = m_layout.paginate(ordered);
}

TicketData RosterPages::entry(int index) const
{
    if (index < 0 || index >= int(m_order.size()))
        return {};
    return m_records.data(m_order[size_t(index)]);
}

void RosterPages::paintPage(QPainter &painter, int page, double dotsPerInch)
{
    if (page < 0 || page >= pageCount())
        return;
    const RosterPainter rosterPainter(m_layout, dotsPerInch);
    rosterPainter.paint(painter, m_pages[size_t(page)], [this](int index) { return entry(index); });
}

bool RosterPages::writePdf(const QString &path, PageRange range, const std::function<bool(int, int)> &pageDone)
{
    m_unshown.clear();
    PdfFile file(path, pageLayout(), m_photoFormat);
    const RosterPainter rosterPainter(m_layout, PdfDocument::kUnitsPerInch);
    const int total = pageCount();
    for (int page = 0; page < total; ++page) {
        if (!range.contains(page))
            continue;
        rosterPainter.paint(file.canvas(), m_pages[size_t(page)], [this](int index) { return entry(index); },
                            &m_unshown);
        file.endPage();
        // Progress counts within the whole document, not the range: if only the third of five
        // pages is chosen, the one call is (3, 5). Stopping returns before finish().
        if (pageDone && !pageDone(page + 1, total))
            return false;
    }
    file.finish();
    return true;
}

} // namespace tolvane::report
