#pragma once

#include "pendingfile.h"
#include "sharedstrings.h"
#include "sheet.h"
#include "xlsxcells.h"
#include "zipentry.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct zip;
struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace tolvane::io {

/// The 0-based column of a cell reference such as "AB12" (27); -1 when it names none.
int xlsxColumn(QStringView reference);

/// The text a number cell stands for: an integral value below 10^15 in plain decimal digits
/// ("3" for "3.0" or "3E0"), any other value as the file holds it.
QString xlsxNumberText(const QString &value);

/// @brief Reads one sheet of an XLSX workbook (ReadOptions::sheet, the first by default), streaming its XML out of the zip archive.
///
/// Text cells come from the shared-string table (read once, kept compact and bounded), from
/// inline strings or from formulas, with a protecting apostrophe taken off as in CSV; numbers come
/// as xlsxNumberText gives them, and numbers in a date or time style as xlsxDateText gives them.
/// Each row carries its row number. Every entry read is bounded and CRC-checked (ZipEntry), and
/// a cell over 4 KiB, more rows than ReadOptions::maxRows, an error cell or a date that names no
/// day refuses the file.
class XlsxReader : public SheetReader
{
public:
    /// Reads @p path; or, when @p file is given, reads @p file and names @p path in messages
    /// (a workbook converted from another format).
    explicit XlsxReader(const QString &path, const ReadOptions &options = {}, const QString &file = {});
    ~XlsxReader() override;
    bool next(SheetRow &row) override;
    QList<MergedRange> merges() const override { return m_merges; }
    QList<SheetInfo> sheets() const override { return m_sheets; }

private:
    /// @brief The workbook's parts that the sheet read needs, as archive entries.
    struct Parts
    {
        QString sheet;
        QString sharedStrings;
        QString styles;
    };
    Parts findParts();
    void readStyles(const QString &entry);
    void readSharedStrings(const QString &entry);
    /// Collects the sheet's merged ranges, which a workbook lists after its rows.
    void readMerges(const QString &entry);
    /// Reads one cell, its `c` element just started, into @p text and @p kind.
    void readCell(const QString &type, qsizetype style, QString &text, CellKind &kind);
    [[noreturn]] void fail(const QString &why) const;

    /// @brief Closes an archive that was only read.
    struct Discard
    {
        void operator()(zip *archive) const;
    };

    QString m_path;
    ReadOptions m_options;
    std::unique_ptr<zip, Discard> m_archive; ///< outlives the entries below, declared after it
    bool m_date1904 = false;
    std::vector<NumberFormat> m_styles; ///< per cell style: how its number format shows a number
    QList<SheetInfo> m_sheets;
    QList<MergedRange> m_merges;
    SharedStrings m_shared;
    std::unique_ptr<ZipEntry> m_sheetEntry;
    std::unique_ptr<XmlEntryReader> m_xml;
    qint64 m_lastRow = 0;
    qint64 m_rows = 0;
};

/// @brief Writes one sheet of an XLSX workbook through libxlsxwriter in its constant-memory mode.
///
/// The first row is the heading: bold, and frozen so it stays in view. Each column is made as
/// wide as its widest cell; text columns are in the text format "@".
class XlsxWriter : public SheetWriter
{
public:
    explicit XlsxWriter(const QString &path);
    ~XlsxWriter() override;
    void writeRow(const QVariantList &cells) override;
    void setTextColumns(const QList<qsizetype> &columns) override;
    void finish() override;

    /// The width a column of cells up to @p widest GB18030 bytes is given, in characters.
    static double columnWidth(int widest);

private:
    lxw_format *cellFormat(qsizetype column) const;

    QString m_target;
    PendingFile m_file;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr;
    lxw_format *m_text = nullptr;
    QList<qsizetype> m_textColumns;
    QList<int> m_widest; ///< per column, the widest cell in GB18030 bytes (a Chinese character is two, as wide as it shows)
    unsigned m_row = 0;
};

} // namespace tolvane::io
