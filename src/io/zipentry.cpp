#include "zipentry.h"

#include "filenames.h"

#include "core/error.h"
#include "csv.h"
#include "xlsxcells.h"

#include <QFile>

#include <zip.h>
#include <zlib.h>

namespace tolvane::io {

namespace {

// A chunk fed to the parser: small enough that an interrupt is seen at once.
constexpr qint64 kFeedBytes = 16 * 1024;

} // namespace

namespace {

// Starts at the highest byte and shifts down, so the bytes 10 27 (hex) give 0x2710, or 10000. The
// caller must make sure that width bytes exist at that offset.
quint64 littleEndian(QByteArrayView bytes, qsizetype at, int width)
{
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

void checkArchiveSize(const QString &path)
{
    QFile file;
    if (!openForReading(file, path))
        return; // the library says why
    // The end record is the last 22 bytes, behind a comment of at most 65,535 bytes.
    constexpr qint64 kEndRecord = 22;
    const qint64 tail = qMin(file.size(), kEndRecord + 65535);
    if (!file.seek(file.size() - tail))
        return;
    const QByteArray bytes = file.read(tail);
    const qsizetype end = bytes.lastIndexOf(QByteArrayView("PK\x05\x06", 4));
    if (end < 0 || end + kEndRecord > bytes.size())
        return;
    quint64 entries = littleEndian(bytes, end + 10, 2);
    quint64 directory = littleEndian(bytes, end + 12, 4);
    // A 64-bit archive keeps its counts in a second end record, named by a locator just before.
    if ((entries == 0xFFFF || directory == 0xFFFFFFFF) && end >= 20 && bytes.mid(end - 20, 4) == QByteArrayView("PK\x06\x07", 4)) {
        const quint64 at = littleEndian(bytes, end - 20 + 8, 8);
        if (at < quint64(file.size()) && file.seek(qint64(at))) {
            const QByteArray record = file.read(56);
            if (record.size() == 56 && record.startsWith(QByteArrayView("PK\x06\x06", 4))) {
                entries = littleEndian(record, 32, 8);
                directory = littleEndian(record, 40, 8);
            }
        }
    }
    if (entries > quint64(kMaxArchiveEntries))
        throw Error(QStringLiteral("%1: more than 10000 entries in the archive, the limit for a workbook").arg(path));
    if (directory > quint64(kMaxCentralDirectoryBytes))
        throw Error(QStringLiteral("%1: a list of entries over 4 MiB in the archive, the limit for a workbook").arg(path));
}

ZipEntry::ZipEntry(zip *archive, const QString &name, const QString &fileName, const ReadOptions &options)
    : m_name(name)
    , m_fileName(fileName)
    , m_checkInterrupt(options.checkInterrupt)
{
    const QByteArray utf8 = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A missing entry is no error here: m_file stays null and isOpen() reports it.
    if (zip_stat(archive, utf8.constData(), 0, &stat) != 0)
        return;
    // Opened plainly, so that libzip inflates the entry and checks it; never read raw.
    m_file = zip_fopen(archive, utf8.constData(), 0);
    if (!m_file)
        refuse(QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(zip_strerror(archive))));
    if (stat.valid & ZIP_STAT_CRC) {
        m_expectedCrc = stat.crc;
        m_hasCrc = true;
    }
    // The ratio counts only below 2,684,354 compressed bytes; from there the flat 256 MiB is the
    // tighter bound. An entry of 1,000 compressed bytes may inflate to 100,000.
    if ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size < zip_uint64_t(kMaxEntryBytes / kMaxEntryRatio)) {
        m_limit = qint64(stat.comp_size) * kMaxEntryRatio;
        m_ratioLimit = true;
    }
    m_crc = quint32(crc32(0, nullptr, 0));
}

ZipEntry::~ZipEntry()
{
    if (m_file)
        zip_fclose(m_file);
}

void ZipEntry::refuse(const QString &why) const
{
    throw Error(QStringLiteral("%1: the entry %2 %3").arg(m_fileName, m_name, why));
}

QByteArray ZipEntry::read(qint64 size)
{
    // Further calls after the end stay harmless and empty, which next() relies on when it drains
    // the entry.
    if (m_atEnd || !m_file)
        return {};
    if (m_checkInterrupt)
        m_checkInterrupt();
    QByteArray bytes(size, Qt::Uninitialized);
    const zip_int64_t got = zip_fread(m_file, bytes.data(), zip_uint64_t(size));
    if (got < 0) {
        // libzip may find the mismatch itself; it then gets the same wording as the comparison
        // below.
        zip_error_t *error = zip_file_get_error(m_file);
        if (zip_error_code_zip(error) == ZIP_ER_CRC)
            refuse(QStringLiteral("fails its CRC check: the file is damaged"));
        refuse(QStringLiteral("is damaged: %1").arg(QString::fromLocal8Bit(zip_error_strerror(error))));
    }
    if (got == 0) {
        m_atEnd = true;
        // The running CRC covers the whole entry only now, so it cannot be compared sooner.
        if (m_hasCrc && m_crc != m_expectedCrc)
            refuse(QStringLiteral("fails its CRC check: the file is damaged"));
        return {};
    }
    // Counted before the bytes are handed out, so the caller does not receive a chunk that passes
    // the limit.
    m_total += got;
    if (m_total > m_limit) {
        refuse(m_ratioLimit ? QStringLiteral("inflates past 100 times its compressed size, the limit for one entry")
                            : QStringLiteral("inflates past 256 MiB, the limit for one entry"));
    }
    m_crc = quint32(crc32(m_crc, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(got)));
    // zip_fread may deliver less than asked, and the rest of the buffer is uninitialised.
    bytes.truncate(qsizetype(got));
    return bytes;
}

// Holds only a reference: the entry must outlive the reader, and a read() from elsewhere would
// take bytes out of the XML.
XmlEntryReader::XmlEntryReader(ZipEntry &entry)
    : m_entry(entry)
{
    // Entities declared in the file itself are no way to grow a cell.
    m_xml.setEntityExpansionLimit(0);
}

void XmlEntryReader::refuse(const QString &why) const
{
    // The column is named only along with a row: setPlace(5, 27) gives "row 5, column AB".
    QString where = m_row > 0 ? QStringLiteral("row %1").arg(m_row) : QStringLiteral("the entry %1").arg(m_entry.name());
    if (m_row > 0 && m_column >= 0)
        where += QStringLiteral(", column %1").arg(xlsxColumnName(m_column));
    throw Error(QStringLiteral("%1, %2: %3").arg(m_entry.fileNameForMessages(), where, why));
}

QXmlStreamReader::TokenType XmlEntryReader::next()
{
    for (;;) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        // This error means only that the parser wants more input, and readNext() resumes after
        // addData(). Once the entry is used up, the same error falls through and is refused as
        // damaged XML.
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_fedAll) {
            const QByteArray chunk = m_entry.read(kFeedBytes);
            if (chunk.isEmpty()) {
                m_fedAll = true;
            } else {
                m_fedSinceToken += chunk.size();
                // One chunk of slack, as bytes arrive 16 KiB at a time: with full chunks, the
                // sixth without a finished token passes 81,920 and is refused.
                if (m_fedSinceToken > kMaxXmlItemBytes + kFeedBytes) {
                    refuse(m_inText ? QStringLiteral("a cell over 4 KiB, the limit for one cell")
                                    : QStringLiteral("an XML item over 64 KiB, the limit for one item"));
                }
                m_xml.addData(chunk);
            }
            continue;
        }
        if (m_xml.hasError())
            refuse(QStringLiteral("the XML is damaged: %1").arg(m_xml.errorString()));
        m_fedSinceToken = 0;
        switch (token) {
        case QXmlStreamReader::StartElement:
            if (++m_depth > kMaxXmlDepth)
                refuse(QStringLiteral("XML nested deeper than 64, the limit for a workbook"));
            m_inText = m_xml.name() == u"t" || m_xml.name() == u"v";
            break;
        case QXmlStreamReader::EndElement:
            // Lowered before the end token is returned; elementText() recognises its closing tag
            // by this.
            --m_depth;
            m_inText = false;
            break;
        case QXmlStreamReader::EndDocument:
            // Read to the entry's end, so that its CRC is checked even where the XML ends early.
            while (!m_entry.read(kFeedBytes).isEmpty()) {
            }
            break;
        default:
            break;
        }
        return token;
    }
}

QString XmlEntryReader::elementText(qsizetype maxBytes)
{
    const QString element = m_xml.name().toString();
    const bool whole = element == u"t" || element == u"v";
    // Counts the element itself, so children that open and close inside never bring m_depth below
    // it.
    const int depth = m_depth;
    QString text;
    qsizetype bytes = 0;
    int phonetic = 0;
    bool inRun = whole;
    while (next() != QXmlStreamReader::EndDocument) {
        if (m_xml.isEndElement() && m_depth < depth)
            break;
        if (whole) {
            // A value holds text only.
        } else if (isStart(u"rPh")) {
            // While this is above 0, a t element belongs to a phonetic run and its text is
            // skipped.
            ++phonetic;
        } else if (isEnd(u"rPh")) {
            --phonetic;
        } else if (isStart(u"t")) {
            inRun = phonetic == 0;
            continue;
        } else if (isEnd(u"t")) {
            inRun = false;
        }
        if (inRun && m_xml.isCharacters()) {
            // Added up over all runs of the cell and checked before the text grows.
            bytes += utf8Size(m_xml.text());
            if (bytes > maxBytes)
                refuse(QStringLiteral("a cell over 4 KiB, the limit for one cell"));
            text += m_xml.text();
        }
    }
    return text;
}

} // namespace tolvane::io
