#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

namespace tolvane::io {

/// The spreadsheet formats the program reads and writes, chosen by the file's extension.
enum class SheetFormat { Csv, Xlsx };

/// The format of @p path by its extension (".csv" or ".xlsx", any case); throws for any other.
SheetFormat sheetFormat(const QString &path);

/// What a cell held in the file, beyond its text.
enum class CellKind {
    Text,   ///< a text cell (every CSV cell)
    Number, ///< a number cell of a spreadsheet: its text is the number as its format shows it
            ///< (General: integers in full digits, never the scientific form)
    Date,   ///< a number cell styled as a date or time: its text is "yyyy-MM-dd HH:mm" (":ss" added
            ///< when it has seconds), "yyyy-MM-dd" when it has no time, "HH:mm" for a time of day alone;
            ///< a format that shows only the year gives the year as the format shows it ("2026", "2026年")
    PaddedNumber, ///< a number cell whose format pads it with zeros ("0000000000"): its text has the zeros
    LongNumber,   ///< a number of more than 15 significant digits, already cut by the spreadsheet:
                  ///< its text is as the file holds it
    OddNumber,    ///< a number cell in a format this program does not write out (scientific, fractions):
                  ///< its text is the number in its General form
};

/// @brief Cells a spreadsheet merged into one: the value of the first (top left) stands for all.
struct MergedRange
{
    qint64 firstRow = 0; ///< the row numbers the rows carry (SheetRow::line)
    qint64 lastRow = 0;
    int firstColumn = 0; ///< 0-based
    int lastColumn = 0;
    /// The range as a spreadsheet names it ("E4:E5").
    QString name() const;
};

/// @brief One row as read: the texts of its cells, what kind each cell was, and the line (CSV)
/// or row number (XLSX) it starts on.
struct SheetRow
{
    qint64 line = 0;
    QStringList cells;
    QList<CellKind> kinds; ///< one per cell; empty when every cell is text (CSV)

    /// The kind of cell @p column.
    CellKind kind(qsizetype column) const { return column < kinds.size() ? kinds[column] : CellKind::Text; }
};

/// @brief A sheet of a workbook as its list names it.
struct SheetInfo
{
    QString name;
    bool hidden = false; ///< hidden or very hidden: never read
};

/// How a text file's bytes are encoded: detected (Auto) or as the user says.
enum class TextEncoding { Auto, Utf8, Gb18030, Utf16 };

/// @brief How a file is to be read, and the bounds any input is held to.
struct ReadOptions
{
    TextEncoding encoding = TextEncoding::Auto; ///< CSV only
    qint64 maxRows = 200'000;                   ///< more rows than this refuse the file
    QChar separator = u',';                     ///< CSV only; a "sep=X" first line overrides it
    qsizetype sheet = 0;                        ///< workbook only: the sheet read, in the workbook's order
    /// Called often, even inside one large cell or zip entry, so an interrupt stops a read at once:
    /// it throws to stop the read, and what it throws passes through the reader. Unset: never called.
    std::function<void()> checkInterrupt;
};

/// @brief Reads the rows of a spreadsheet file one at a time, so a file of any length takes flat memory.
class SheetReader
{
public:
    virtual ~SheetReader() = default;
    /// Reads the next row into @p row; false at the end. Throws tolvane::Error for unreadable input.
    virtual bool next(SheetRow &row) = 0;
    /// The encoding the text was read as ("UTF-8", "GB18030", "UTF-16"); empty for a workbook.
    virtual QString encodingName() const { return {}; }
    /// CSV: the separator the cells are split by, and whether a "sep=X" first line named it.
    virtual QChar separator() const { return {}; }
    virtual bool separatorDeclared() const { return false; }
    /// Workbook: the merged ranges of the sheet read, in the order the file lists them.
    virtual QList<MergedRange> merges() const { return {}; }
    /// Workbook: every sheet, in the workbook's order; empty for CSV.
    virtual QList<SheetInfo> sheets() const { return {}; }
};

/// A reader for @p path: a CSV file or the first sheet of an XLSX workbook. Throws when it cannot be opened.
std::unique_ptr<SheetReader> openSheetReader(const QString &path, const ReadOptions &options = {});

/// @brief Writes rows into a new spreadsheet file that replaces its target only once finished.
///
/// Until finish() the rows go to a temporary file beside the target; a writer destroyed
/// unfinished removes it and leaves the target as it was.
class SheetWriter
{
public:
    virtual ~SheetWriter() = default;
    /// Writes one row: a QString cell as text, an integer cell as a number, a null cell empty.
    virtual void writeRow(const QVariantList &cells) = 0;
    /// Marks @p columns (0-based) as text that a spreadsheet must keep as text even when it is
    /// typed anew, such as numbers with leading zeros. Call it before the first row; a format
    /// without cell formats (CSV) ignores it.
    virtual void setTextColumns(const QList<qsizetype> &columns) { Q_UNUSED(columns); }
    /// Completes the file and puts it in the target's place. Throws when that fails.
    virtual void finish() = 0;
};

/// A writer for @p path in the format its extension names. Throws when it cannot be created.
std::unique_ptr<SheetWriter> createSheetWriter(const QString &path);

} // namespace tolvane::io
