#include "listrows.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "core/textclean.h"

#include <algorithm>
#include <utility>

namespace tolvane::cli {

namespace {

QString fieldName(int index)
{
    return QString::fromLatin1(core::enrolFields()[index].name);
}

QString separatorName(QChar separator)
{
    switch (separator.unicode()) {
    case u',':
        return QStringLiteral("commas");
    case u';':
        return QStringLiteral("semicolons");
    case u'\t':
        return QStringLiteral("tabs");
    default:
        return u'"' + core::echoValue(QString(separator)) + u'"';
    }
}

/// The first value of @p row, for a notice that quotes it.
QString firstValue(const io::SheetRow &row)
{
    for (const QString &cell : row.cells) {
        if (!cell.trimmed().isEmpty())
            return cell.trimmed();
    }
    return {};
}

} // namespace

ListRows::ListRows(const io::SheetSource &source, const QString &file, const ListRequest &request, RowChecker &checker)
    : m_checker(checker)
    , m_file(file)
    , m_request(request)
{
    io::ReadOptions options = request.read;
    // The title rows above the heading are read too; the rows under it are bounded in next().
    options.maxRows = request.maxRows + kHeadingSearchRows;

    io::SheetRow heading;
    QList<io::SheetRow> above;
    io::SheetRow best;
    int bestKnown = -1;
    bool found = false;
    bool anyRow = false;
    QStringList tried; // the visible sheets looked at, for a refusal
    // Looks for the heading row in one sheet or with one separator; keeps the reader when found.
    const auto tryReader = [&](std::unique_ptr<io::SheetReader> reader) {
        above.clear();
        io::SheetRow candidate;
        int known = bestKnown;
        found = findHeading(*reader, candidate, known, above);
        anyRow = anyRow || known >= 0 || found;
        if (found) {
            heading = candidate;
            m_reader = std::move(reader);
        } else if (known > bestKnown) {
            bestKnown = known;
            best = candidate;
        }
        return found;
    };
    if (source.isWorkbook()) {
        options.sheet = 0;
        std::unique_ptr<io::SheetReader> first = source.open(options);
        const QList<io::SheetInfo> sheets = first->sheets();
        QStringList visible;
        QList<qsizetype> order;
        for (qsizetype i = 0; i < sheets.size(); ++i) {
            if (!sheets[i].hidden) {
                visible << sheets[i].name;
                order << i;
            }
        }
        if (!request.sheet.isEmpty()) {
            const auto named = std::find_if(sheets.begin(), sheets.end(), [&](const io::SheetInfo &s) { return s.name == request.sheet; });
            if (named == sheets.end())
                throw Error(QStringLiteral("%1 has no sheet \"%2\"; its visible sheets are: %3")
                                .arg(file, core::echoValue(request.sheet), visible.join(QStringLiteral(", "))));
            if (named->hidden)
                throw Error(QStringLiteral("%1: sheet %2 is hidden; unhide it or name a visible sheet (%3)")
                                .arg(file, core::echoValue(request.sheet), visible.join(QStringLiteral(", "))));
            order = {qsizetype(named - sheets.begin())};
        } else if (sheets.isEmpty()) {
            order = {0}; // a workbook without a list of sheets: its one sheet
        }
        if (order.isEmpty())
            throw Error(QStringLiteral("%1 has no visible sheet; unhide the sheet that holds the list").arg(file));
        for (const qsizetype index : order) {
            options.sheet = index;
            if (index < sheets.size())
                tried << sheets[index].name;
            if (tryReader(index == 0 && first ? std::move(first) : source.open(options))) {
                if (sheets.size() > 1)
                    m_notices << QStringLiteral("sheet %1").arg(core::echoValue(sheets[index].name));
                break;
            }
        }
    } else {
        if (!request.sheet.isEmpty())
            throw Error(QStringLiteral("%1 is CSV text, which has no sheets; leave out --sheet").arg(file));
        options.separator = u',';
        std::unique_ptr<io::SheetReader> reader = source.open(options);
        if (const QString encoding = reader->encodingName(); !encoding.isEmpty())
            m_notices << QStringLiteral("read as %1").arg(encoding);
        QList<QChar> separators{u',', u';', u'\t'};
        if (reader->separatorDeclared())
            separators = {reader->separator()};
        for (const QChar separator : separators) {
            if (!reader) {
                options.separator = separator;
                reader = source.open(options);
            }
            if (tryReader(std::move(reader))) {
                if (m_reader->separatorDeclared())
                    m_notices << QStringLiteral("cells separated by %1, as its sep= line says").arg(separatorName(m_reader->separator()));
                else if (m_reader->separator() != u',')
                    m_notices << QStringLiteral("cells separated by %1").arg(separatorName(m_reader->separator()));
                break;
            }
            reader.reset();
        }
    }
    if (!anyRow)
        throw Error(QStringLiteral("%1 has no heading row").arg(file));
    if (!found) {
        // The row that came closest is named, with what is wrong with it.
        m_headingLine = best.line;
        QStringList problems = checker.readHeading(best.cells);
        if (problems.isEmpty())
            problems << QStringLiteral("no column names the field Name (%1)").arg(core::fieldHeadings(core::fieldIndex(u"Name")).join(u'/'));
        m_headingProblems = QStringLiteral("line %1: %2").arg(best.line).arg(problems.join(QStringLiteral("; ")));
        if (tried.size() > 1)
            m_notices << QStringLiteral("no visible sheet has a heading row in its first %1 rows; the visible sheets are: %2")
                             .arg(kHeadingSearchRows)
                             .arg(tried.join(QStringLiteral(", ")));
        return;
    }
    m_headingLine = heading.line;
    for (const io::SheetRow &row : std::as_const(above))
        m_notices << QStringLiteral("line %1, above the heading row, was skipped: \"%2\"").arg(row.line).arg(core::echoValue(firstValue(row)));
    QStringList problems = checker.readHeading(heading.cells);
    takeMerges(m_reader->merges());
    if (!problems.isEmpty() || !m_headingProblems.isEmpty()) {
        if (!m_headingProblems.isEmpty())
            problems << m_headingProblems;
        m_headingProblems = QStringLiteral("line %1: %2").arg(heading.line).arg(problems.join(QStringLiteral("; ")));
    }
}

ListRows::~ListRows() = default;

bool ListRows::findHeading(io::SheetReader &reader, io::SheetRow &best, int &bestKnown, QList<io::SheetRow> &above)
{
    io::SheetRow row;
    while (reader.next(row)) {
        if (row.line > kHeadingSearchRows)
            break;
        if (RowChecker::isBlank(row.cells))
            continue;
        const RowChecker::HeadingScore score = RowChecker::scoreHeading(row.cells, m_request.ignoreUnknown);
        if (score.qualifies) {
            best = row;
            return true;
        }
        if (score.known > bestKnown) {
            bestKnown = score.known;
            best = row;
        }
        above << row;
    }
    return false;
}

void ListRows::takeMerges(const QList<io::MergedRange> &merges)
{
    QStringList spanning;
    for (const io::MergedRange &range : merges) {
        if (range.lastRow <= m_headingLine) {
            continue; // a title merged across the columns, or a heading merged with one above it
        }
        if (range.firstRow <= m_headingLine) {
            spanning << range.name();
            continue;
        }
        QList<int> fields;
        for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
            if (const int index = m_checker.columnField(c); index >= 0)
                fields << index;
        }
        if (fields.isEmpty())
            continue; // over the running number or columns without a field: nothing to take
        Merge merge;
        merge.range = range;
        if (fields.size() == 1) {
            for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
                if (m_checker.columnField(c) >= 0)
                    merge.fieldColumn = c;
            }
        } else {
            QStringList names;
            for (int index : std::as_const(fields))
                names << fieldName(index);
            merge.fields = names.join(QStringLiteral(", "));
        }
        m_merges << merge;
    }
    std::stable_sort(m_merges.begin(), m_merges.end(), [](const Merge &a, const Merge &b) { return a.range.firstRow < b.range.firstRow; });
    if (!spanning.isEmpty())
        m_headingProblems = QStringLiteral("cells %1 are merged over the heading row and the rows below it; unmerge them in the spreadsheet")
                                .arg(spanning.join(QStringLiteral(", ")));
}

bool ListRows::next(io::SheetRow &row, QStringList &problems)
{
    problems.clear();
    while (m_reader->next(row)) {
        // An earlier walk found no record past here: the rest is rows styled down to the sheet's end.
        if (m_request.lastLine > 0 && row.line > m_request.lastLine)
            return false;
        if (RowChecker::isBlank(row.cells))
            continue; // empty, styled or not: no row at all
        if (++m_rows > m_request.maxRows)
            throw Error(QStringLiteral("%1, line %2: more than %3 rows, the limit for one file (--max-rows raises it)")
                            .arg(m_file)
                            .arg(row.line)
                            .arg(m_request.maxRows));
        while (m_nextMerge < m_merges.size() && m_merges[m_nextMerge].range.firstRow <= row.line)
            m_active << m_nextMerge++;
        m_active.removeIf([&](qsizetype i) { return m_merges[i].range.lastRow < row.line; });
        // Whether the row is a record is decided by its own cells, before merged values are spread.
        const bool record = m_checker.isRecord(row);
        for (const qsizetype i : std::as_const(m_active)) {
            Merge &merge = m_merges[i];
            if (merge.range.firstRow == row.line && merge.range.firstColumn < row.cells.size()) {
                merge.value = row.cells[merge.range.firstColumn];
                merge.kind = row.kind(merge.range.firstColumn);
            }
        }
        if (!record) {
            ++m_skipped;
            continue;
        }
        for (const qsizetype i : std::as_const(m_active)) {
            Merge &merge = m_merges[i];
            if (merge.fieldColumn < 0) {
                if (std::exchange(merge.told, true))
                    continue;
                problems << QStringLiteral("cells %1 are merged over the fields %2; unmerge them in the spreadsheet")
                                .arg(merge.range.name(), merge.fields);
                continue;
            }
            const int column = merge.fieldColumn;
            if (merge.value.isEmpty() || (row.line == merge.range.firstRow && column == merge.range.firstColumn))
                continue;
            while (row.kinds.size() < row.cells.size())
                row.kinds << io::CellKind::Text;
            while (row.cells.size() <= column) {
                row.cells << QString();
                row.kinds << io::CellKind::Text;
            }
            row.cells[column] = merge.value;
            row.kinds[column] = merge.kind;
            ++m_spread[m_checker.columnField(column)];
        }
        m_lastRecord = row.line;
        return true;
    }
    return false;
}

QStringList ListRows::closingNotices() const
{
    QStringList lines;
    for (int index = 0; index < core::kFieldCount; ++index) {
        if (const qint64 count = m_spread.value(index); count > 0)
            lines << QStringLiteral("%1: %2 value%3 taken from merged cells").arg(fieldName(index)).arg(count).arg(count == 1 ? "" : "s");
    }
    if (m_skipped > 0)
        lines << QStringLiteral("%1 row%2 held no field value and %3 skipped")
                     .arg(m_skipped)
                     .arg(m_skipped == 1 ? "" : "s")
                     .arg(m_skipped == 1 ? "was" : "were");
    return lines;
}

} // namespace tolvane::cli
