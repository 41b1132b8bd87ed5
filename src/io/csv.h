#pragma once

#include "pendingfile.h"
#include "sheet.h"
#include "textscan.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

namespace tolvane::io {

/// A text cell as a CSV file holds it: a value that a spreadsheet would take for a formula
/// (first character "=", "+", "-", "@", tab or carriage return, possibly behind apostrophes)
/// gets one more apostrophe in front, so the spreadsheet shows it as text.
QString protectCsvText(const QString &value);
/// The reverse of protectCsvText: one leading apostrophe goes where a protected value has one.
QString unprotectCsvText(const QString &cell);

/// The largest cell that is read, in bytes of UTF-8.
inline constexpr qsizetype kMaxCellBytes = 4 * 1024;

/// The bytes @p text takes in UTF-8.
qsizetype utf8Size(QStringView text);

/// @brief Reads RFC 4180 records (comma-separated unless told otherwise or a "sep=X" first line
/// says so, fields quoted with doubled quotes inside, any
/// line end) from a UTF-8, GB18030 or UTF-16 file. Blank lines are skipped; line numbers count from 1.
///
/// The whole file is first proven valid in its encoding (see TextScan), in flat memory; then its
/// records are read one at a time, each held to the bounds of a line, a cell and the row count.
class CsvReader : public SheetReader
{
public:
    explicit CsvReader(const QString &path, const ReadOptions &options = {});
    bool next(SheetRow &row) override;
    QString encodingName() const override { return io::encodingName(m_encoding); }
    QChar separator() const override { return m_separator; }
    bool separatorDeclared() const override { return m_declared; }

private:
    /// Takes a "sep=X" first line, if there is one; true when there was.
    bool readSeparatorLine();
    /// Reads more of the file into the buffer; false at its end.
    bool fill();
    [[noreturn]] void refuse(qint64 line, const QString &why) const;

    QString m_path;
    QFile m_file;
    ReadOptions m_options;
    ScannedEncoding m_encoding = ScannedEncoding::Utf8;
    QStringDecoder m_decoder;
    QString m_buffer;
    qsizetype m_pos = 0;
    qint64 m_line = 1;
    qint64 m_rows = 0;
    bool m_atEnd = false;
    QChar m_separator;
    bool m_declared = false;
    bool m_sepLineChecked = false;
};

/// @brief Writes CSV in UTF-8 with a byte-order mark (so spreadsheet programs show Chinese), CRLF
/// line ends, and quotes around fields that hold a comma, a quote or a line break.
class CsvWriter : public SheetWriter
{
public:
    explicit CsvWriter(const QString &path);
    void writeRow(const QVariantList &cells) override;
    void finish() override;

private:
    QString m_target;
    PendingFile m_pending;
    QFile m_file;
    QByteArray m_line;
};

} // namespace tolvane::io
