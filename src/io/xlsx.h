#pragma once

#include "pendingfile.h"
#include "sheet.h"

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <memory>

struct zip;
struct zip_file;
struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace tolvane::io {

/// The 0-based column of a cell reference such as "AB12" (27); -1 when it names none.
int xlsxColumn(QStringView reference);

/// The text a number cell stands for: an integral value below 10^15 in plain decimal digits
/// ("3" for "3.0" or "3E0"), any other value as the file holds it.
QString xlsxNumberText(const QString &value);

/// @brief Reads the first sheet of an XLSX workbook, streaming its XML out of the zip archive.
///
/// Text comes from the shared-string table (read once, whole) or from inline strings;
/// numbers as xlsxNumberText gives them; each row carries its row number.
class XlsxReader : public SheetReader
{
public:
    explicit XlsxReader(const QString &path);
    ~XlsxReader() override;
    bool next(SheetRow &row) override;

private:
    class EntryDevice;
    std::unique_ptr<EntryDevice> openEntry(const QString &name) const;
    QString firstSheetEntry(QString *sharedStrings) const;
    void readSharedStrings(const QString &entry);
    [[noreturn]] void fail(const QString &why) const;

    QString m_path;
    zip *m_archive = nullptr;
    QStringList m_shared;
    std::unique_ptr<EntryDevice> m_sheet;
    QXmlStreamReader m_xml;
    qint64 m_lastRow = 0;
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
