#include "csv.h"

#include "core/error.h"
#include "core/systemerror.h"
#include "filenames.h"

#include <algorithm>
#include <cerrno>

namespace tolvane::io {

namespace {

constexpr qint64 kChunk = 64 * 1024;
const char kUtf8Bom[] = "\xEF\xBB\xBF";

/// Whether @p text, behind any leading apostrophes, starts like a formula to a spreadsheet.
bool looksLikeFormula(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u'\'')
        ++i;
    if (i == text.size())
        return false;
    const QChar c = text[i];
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

/// Line breaks in @p text: LF, CRLF and a lone CR each count once.
qint64 lineBreaks(QStringView text)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
            ++count;
    }
    return count;
}

Error readError(const QString &path, const QFile &file)
{
    return Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
}

/// @brief Outcome of one attempt to take a record from the buffer.
enum class Parse { Record, NeedMore, End };

/// Takes one record from @p text at @p pos into @p cells; @p pos moves past it. When the buffer
/// ends inside a record and more text may follow (@p atEnd false), nothing is taken.
Parse parseRecord(QStringView text, qsizetype &pos, bool atEnd, QChar separator, QStringList &cells)
{
    cells.clear();
    qsizetype i = pos;
    QString field;
    for (;;) {
        if (i < text.size() && text[i] == u'"') {
            ++i;
            for (;;) {
                const qsizetype quote = text.indexOf(u'"', i);
                if (quote < 0) {
                    if (!atEnd)
                        return Parse::NeedMore;
                    field += text.sliced(i); // an unterminated quote runs to the end of the file
                    i = text.size();
                    break;
                }
                field += text.sliced(i, quote - i);
                if (quote + 1 == text.size() && !atEnd)
                    return Parse::NeedMore; // a doubled quote may be split over two chunks
                if (quote + 1 < text.size() && text[quote + 1] == u'"') {
                    field += u'"';
                    i = quote + 2;
                    continue;
                }
                i = quote + 1;
                break;
            }
        }
        // Unquoted text, or anything after a closing quote, runs to the next separator or line end.
        qsizetype end = i;
        while (end < text.size() && text[end] != separator && !isLineEnd(text[end]))
            ++end;
        if (end == text.size() && !atEnd)
            return Parse::NeedMore;
        field += text.sliced(i, end - i);
        cells << field;
        field.clear();
        if (end == text.size()) {
            pos = end;
            return Parse::Record;
        }
        if (text[end] == separator) {
            i = end + 1;
            continue;
        }
        if (text[end] == u'\r') {
            if (end + 1 == text.size() && !atEnd)
                return Parse::NeedMore;
            if (end + 1 < text.size() && text[end + 1] == u'\n')
                ++end;
        }
        pos = end + 1;
        return Parse::Record;
    }
}

} // namespace

qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes: two for each half.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;
    }
    return bytes;
}

QString protectCsvText(const QString &value)
{
    return looksLikeFormula(value) ? u'\'' + value : value;
}

QString unprotectCsvText(const QString &cell)
{
    return cell.startsWith(u'\'') && looksLikeFormula(cell) ? cell.sliced(1) : cell;
}

CsvReader::CsvReader(const QString &path, const ReadOptions &options)
    : m_path(path)
    , m_options(options)
    , m_separator(options.separator)
{
    if (QString why; !openForReading(m_file, path, &why))
        throw Error(QStringLiteral("Cannot open %1: %2").arg(path, why));
    // The whole file is proven valid before any row is taken from it.
    TextScan scan(path, options.encoding);
    for (;;) {
        if (m_options.checkInterrupt)
            m_options.checkInterrupt();
        const QByteArray chunk = m_file.read(kChunk);
        if (chunk.isEmpty()) {
            if (m_file.error() != QFileDevice::NoError)
                throw readError(m_path, m_file);
            break;
        }
        scan.feed(chunk);
    }
    m_encoding = scan.finish();
    if (!m_file.seek(0))
        throw readError(m_path, m_file);
    // Each decoder drops a leading byte-order mark.
    switch (m_encoding) {
    case ScannedEncoding::Utf8:
        m_decoder = QStringDecoder(QStringConverter::Utf8);
        break;
    case ScannedEncoding::Gb18030:
        m_decoder = QStringDecoder("GB18030");
        break;
    case ScannedEncoding::Utf16Le:
        m_decoder = QStringDecoder(QStringConverter::Utf16LE);
        break;
    case ScannedEncoding::Utf16Be:
        m_decoder = QStringDecoder(QStringConverter::Utf16BE);
        break;
    }
    if (!m_decoder.isValid())
        throw Error(QStringLiteral("Cannot read %1: no decoder for %2").arg(path, encodingName()));
}

void CsvReader::refuse(qint64 line, const QString &why) const
{
    throw Error(QStringLiteral("%1, line %2: %3").arg(m_path).arg(line).arg(why));
}

bool CsvReader::fill()
{
    if (m_atEnd)
        return false;
    if (m_options.checkInterrupt)
        m_options.checkInterrupt();
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    const QByteArray chunk = m_file.read(kChunk);
    if (chunk.isEmpty()) {
        if (m_file.error() != QFileDevice::NoError)
            throw readError(m_path, m_file);
        m_atEnd = true;
    } else {
        m_buffer += m_decoder.decode(chunk);
    }
    // The scan proved every byte valid: a file that differs now was changed while it was read.
    if (m_decoder.hasError())
        refuse(m_line, QStringLiteral("the file is not %1 text here; it may have changed while it was read").arg(encodingName()));
    return true;
}

bool CsvReader::readSeparatorLine()
{
    // Excel's "sep=X" first line names the separator and is no row; it is looked for once.
    m_sepLineChecked = true;
    while (m_buffer.size() < 8 && fill()) {
    }
    const QStringView start(m_buffer);
    if (!start.startsWith(u"sep=", Qt::CaseInsensitive) || start.size() < 6 || !isLineEnd(start[5]))
        return false;
    m_separator = start[4];
    m_declared = true;
    m_pos = start[5] == u'\r' && start.size() > 6 && start[6] == u'\n' ? 7 : 6;
    m_line = 2;
    return true;
}

bool CsvReader::next(SheetRow &row)
{
    row.kinds.clear();
    if (!m_sepLineChecked)
        readSeparatorLine();
    for (;;) {
        // Blank lines hold no record.
        while (m_pos < m_buffer.size() && isLineEnd(m_buffer[m_pos])) {
            if (m_buffer[m_pos] == u'\r' && m_pos + 1 == m_buffer.size() && !m_atEnd)
                break;
            const qsizetype start = m_pos;
            m_pos += m_buffer[m_pos] == u'\r' && m_pos + 1 < m_buffer.size() && m_buffer[m_pos + 1] == u'\n' ? 2 : 1;
            m_line += lineBreaks(QStringView(m_buffer).sliced(start, m_pos - start));
        }
        if (m_pos == m_buffer.size()) {
            if (m_atEnd)
                return false;
            fill();
            continue;
        }
        const qsizetype start = m_pos;
        if (parseRecord(m_buffer, m_pos, m_atEnd, m_separator, row.cells) == Parse::NeedMore) {
            // A record is a line, or several when a quoted cell holds line breaks: bounded alike.
            if (m_buffer.size() - m_pos > kMaxLineBytes)
                refuse(m_line, QStringLiteral("a line over 64 KiB, the limit for one line"));
            if (!fill())
                m_atEnd = true;
            continue;
        }
        if (m_pos - start > kMaxLineBytes)
            refuse(m_line, QStringLiteral("a line over 64 KiB, the limit for one line"));
        row.line = m_line;
        m_line += lineBreaks(QStringView(m_buffer).sliced(start, m_pos - start));
        // The first row is the heading; the bound counts the rows under it. A line of separators
        // alone holds nothing and costs nothing.
        const bool empty = std::all_of(row.cells.cbegin(), row.cells.cend(), [](const QString &c) { return c.isEmpty(); });
        if (!empty && ++m_rows > m_options.maxRows + 1)
            refuse(row.line, QStringLiteral("more than %1 rows, the limit for one file (--max-rows raises it)")
                                 .arg(m_options.maxRows));
        for (QString &cell : row.cells) {
            if (utf8Size(cell) > kMaxCellBytes)
                refuse(row.line, QStringLiteral("a cell over 4 KiB, the limit for one cell"));
            cell = unprotectCsvText(cell);
        }
        return true;
    }
}

CsvWriter::CsvWriter(const QString &path)
    : m_target(path)
    , m_pending(path)
    , m_file(m_pending.path())
{
    if (!m_file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, m_file.errorString()));
    m_file.write(kUtf8Bom, 3);
}

void CsvWriter::writeRow(const QVariantList &cells)
{
    m_line.clear();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            m_line += ',';
        const QVariant &cell = cells[i];
        if (cell.isNull())
            continue;
        const bool text = cell.typeId() == QMetaType::QString;
        const QString value = text ? protectCsvText(cell.toString()) : cell.toString();
        const bool quote = value.contains(u',') || value.contains(u'"') || value.contains(u'\n')
            || value.contains(u'\r');
        if (quote) {
            QString escaped = value;
            escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            m_line += '"' + escaped.toUtf8() + '"';
        } else {
            m_line += value.toUtf8();
        }
    }
    m_line += "\r\n";
    errno = 0;
    if (m_file.write(m_line) != m_line.size())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(m_target, core::writeFailureReason(m_file, errno)));
}

void CsvWriter::finish()
{
    errno = 0;
    // Flushed and closed before it takes the target's place, so a full disk is told here.
    if (!m_file.flush() || (m_file.close(), m_file.error() != QFileDevice::NoError))
        throw Error(QStringLiteral("Cannot write %1: %2").arg(m_target, core::writeFailureReason(m_file, errno)));
    m_pending.commit();
}

} // namespace tolvane::io
