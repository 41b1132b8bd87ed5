#pragma once

#include "importrows.h"
#include "io/sheet.h"
#include "io/sheetsource.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace tolvane::cli {

/// The rows the heading row is looked for in.
inline constexpr qint64 kHeadingSearchRows = 20;

/// @brief What the list's reading is asked for beyond the row checks.
struct ListRequest
{
    QString sheet;        ///< the sheet to read by its name; empty: the first visible one whose heading qualifies
    bool ignoreUnknown = false;
    qint64 maxRows = io::ReadOptions().maxRows;
    io::ReadOptions read; ///< how the file is read (encoding, interrupts); its sheet, separator and bound are set here
    qint64 lastLine = 0;  ///< when set, rows past this line are not read (the last record an earlier walk found)
};

/// @brief The records of an office's list as offices make it: the sheet and the heading row found
/// (not assumed), title rows above it skipped, merged values spread over the record rows they
/// cover, rows without a field value skipped, each with a notice.
class ListRows
{
public:
    /// Finds the sheet (of a workbook) or the separator (of CSV) and the heading row, and reads
    /// the heading into @p checker. Throws tolvane::Error for a sheet that cannot be read or
    /// chosen; a heading that does not qualify is told by headingProblems().
    ListRows(const io::SheetSource &source, const QString &file, const ListRequest &request, RowChecker &checker);
    ~ListRows();

    /// The line that lists the heading's problems; with any, no row can be read.
    const QString &headingProblems() const { return m_headingProblems; }
    /// The heading problems' row. 
    qint64 headingLine() const { return m_headingLine; }
    /// What the reading found before the first record: sheet, separator, rows above the heading.
    const QStringList &notices() const { return m_notices; }
    /// What the reading found in the rows so far: merged values taken, rows skipped.
    QStringList closingNotices() const;

    /// The next record row, merged values spread into it; false at the end. Throws for a file
    /// of more rows than the bound. A merge this program cannot spread is one of @p problems.
    bool next(io::SheetRow &row, QStringList &problems);
    /// The line of the last record row read.
    qint64 lastRecordLine() const { return m_lastRecord; }

private:
    /// @brief A merged range as the list takes it.
    struct Merge
    {
        io::MergedRange range;
        int fieldColumn = -1; ///< the one field column it covers; -1 for more than one
        QString fields;       ///< with more than one: their names, for the problem
        QString value;
        io::CellKind kind = io::CellKind::Text;
        bool told = false; ///< its problem was given once, on its first record row
    };
    bool findHeading(io::SheetReader &reader, io::SheetRow &best, int &bestKnown, QList<io::SheetRow> &above);
    void takeMerges(const QList<io::MergedRange> &merges);

    std::unique_ptr<io::SheetReader> m_reader;
    RowChecker &m_checker;
    QString m_file;
    ListRequest m_request;
    QString m_headingProblems;
    qint64 m_headingLine = 0;
    QStringList m_notices;
    QList<Merge> m_merges; ///< by first row
    qsizetype m_nextMerge = 0;
    QList<qsizetype> m_active;
    QHash<int, qint64> m_spread; ///< field → values taken from merged cells
    qint64 m_rows = 0;           ///< rows under the heading that hold anything
    qint64 m_skipped = 0;        ///< of them, rows with no field value
    qint64 m_lastRecord = 0;
};

} // namespace tolvane::cli
