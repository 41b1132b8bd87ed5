#pragma once

#include "sheet.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace tolvane::io {

/// How a CSV file's bytes are encoded.
enum class CsvEncoding { Utf8, Gb18030 };

/// UTF-8 when the file starts with the UTF-8 byte-order mark or all its bytes are valid UTF-8,
/// GB18030 otherwise. Reads the whole file in chunks; throws when it cannot be read.
CsvEncoding detectCsvEncoding(const QString &path);

/// A text cell as a CSV file holds it: a value that a spreadsheet would take for a formula
/// (first character "=", "+", "-", "@", tab or carriage return, possibly behind apostrophes)
/// gets one more apostrophe in front, so the spreadsheet shows it as text.
QString protectCsvText(const QString &value);
/// The reverse of protectCsvText: one leading apostrophe goes where a protected value has one.
QString unprotectCsvText(const QString &cell);

/// @brief Reads RFC 4180 records (comma-separated, fields quoted with doubled quotes inside, any
/// line end) from a UTF-8 or GB18030 file. Blank lines are skipped; line numbers count from 1.
class CsvReader : public SheetReader
{
public:
    explicit CsvReader(const QString &path);
    bool next(SheetRow &row) override;

private:
    /// Reads more of the file into the buffer; false at its end.
    bool fill();

    QFile m_file;
    QStringDecoder m_decoder;
    QString m_buffer;
    qsizetype m_pos = 0;
    qint64 m_line = 1;
    bool m_atEnd = false;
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
    QSaveFile m_file;
    QByteArray m_line;
};

} // namespace tolvane::io
