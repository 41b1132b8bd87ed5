#pragma once

#include "sheet.h"

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace tolvane::io {

/// What a file's first bytes say it holds.
enum class FileContent {
    Text, ///< anything else: read as CSV text
    Zip,  ///< a zip archive: an XLSX workbook
    Ole2, ///< an OLE2 compound file: an Excel 97–2003 workbook, or a workbook locked by a password
};

/// What the file @p path holds by its first bytes. Throws when it cannot be read.
FileContent fileContent(const QString &path);

/// Whether the OLE2 file @p path holds an `EncryptedPackage` stream: a workbook protected by a
/// password. Looks for the stream's entry in the file's directory (128-byte entries on 128-byte
/// bounds, the name in UTF-16 with its length beside it), reading the file in flat memory.
bool holdsEncryptedPackage(const QString &path);

/// The largest Excel 97–2003 file converted, in bytes.
inline constexpr qint64 kMaxXlsBytes = 64 * 1024 * 1024;
/// The longest a conversion may take, in milliseconds, unless TOLVANE_CONVERT_TIMEOUT says
/// otherwise (in seconds; the tests set it short).
inline constexpr int kConvertTimeoutMs = 120'000;
/// The most address space the converter may take, in bytes.
inline constexpr qint64 kConvertMemoryBytes = qint64(4) * 1024 * 1024 * 1024;

/// @brief A spreadsheet file made ready to be read: its kind taken from its bytes, not only its
/// name, and an Excel 97–2003 workbook converted into a private temporary XLSX.
///
/// The conversion is LibreOffice's (`soffice --headless --convert-to xlsx`), run as a child
/// process with a profile of its own in the temporary folder (so a LibreOffice the user has open
/// cannot take the request), bounded in time and address space, stopped by an interrupt. A
/// converter, not a reader of our own: BIFF8 is a large format, and LibreOffice reads it as
/// Excel, WPS and LibreOffice write it, merged cells, hidden sheets and number formats included.
/// What it writes is read by XlsxReader under the same bounds and value rules as any workbook.
class SheetSource
{
public:
    /// Throws tolvane::Error for a name that is not .csv, .xlsx or .xls, for a workbook locked by
    /// a password, and when a conversion is needed but fails or its converter is missing.
    SheetSource(const QString &path, const ReadOptions &options);
    ~SheetSource();
    SheetSource(const SheetSource &) = delete;
    SheetSource &operator=(const SheetSource &) = delete;

    /// Refuses a name that is not .csv, .xlsx or .xls (any case).
    static void checkName(const QString &path);

    /// Whether the file is a workbook (XLSX or Excel 97–2003), whatever its name.
    bool isWorkbook() const { return m_workbook; }
    /// What the reading made of the file: its kind when its name says another, a conversion.
    const QStringList &notices() const { return m_notices; }
    /// A reader of the file (the sheet and separator as @p options say).
    std::unique_ptr<SheetReader> open(const ReadOptions &options) const;

private:
    void convert(const ReadOptions &options);

    QString m_path;
    QString m_readPath;
    bool m_workbook = false;
    QStringList m_notices;
    std::unique_ptr<QTemporaryDir> m_temporary;
};

} // namespace tolvane::io
