#pragma once

#include "sheet.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <functional>

struct zip;
struct zip_file;

namespace tolvane::io {

/// The most an archive entry may inflate to, in bytes.
inline constexpr qint64 kMaxEntryBytes = qint64(256) * 1024 * 1024;
/// The most an archive entry may inflate to, as a multiple of its compressed size.
inline constexpr qint64 kMaxEntryRatio = 100;
/// The deepest XML nesting read.
inline constexpr int kMaxXmlDepth = 64;
/// The longest single XML item (a tag, a text run) read, in bytes of the entry.
inline constexpr qint64 kMaxXmlItemBytes = 64 * 1024;

/// The most entries a workbook's archive may hold.
inline constexpr qint64 kMaxArchiveEntries = 10'000;
/// The largest central directory (the archive's list of entries) read, in bytes.
inline constexpr qint64 kMaxCentralDirectoryBytes = 4 * 1024 * 1024;

/// Refuses the zip archive @p path before it is opened when its end record says it holds more
/// than kMaxArchiveEntries entries or a central directory over kMaxCentralDirectoryBytes: the
/// library that opens it keeps the whole list in memory. An archive without an end record is left
/// to that library to refuse.
void checkArchiveSize(const QString &path);

/// @brief One entry of a zip archive, inflated as it is read, held to kMaxEntryBytes and
/// kMaxEntryRatio as the bytes come (not as the header claims), its CRC-32 checked against the
/// archive's central directory when its end is reached.
class ZipEntry
{
public:
    /// Opens @p name in @p archive; isOpen() is false when the archive has no such entry.
    /// @p fileName names the archive in messages.
    ZipEntry(zip *archive, const QString &name, const QString &fileName, const ReadOptions &options);
    ~ZipEntry();
    ZipEntry(const ZipEntry &) = delete;
    ZipEntry &operator=(const ZipEntry &) = delete;

    bool isOpen() const { return m_file != nullptr; }
    const QString &name() const { return m_name; }
    const QString &fileNameForMessages() const { return m_fileName; }
    /// The next bytes, at most @p size of them; empty at the end, once the CRC has proven them.
    /// Throws tolvane::Error for a damaged entry or a bound passed.
    QByteArray read(qint64 size);

private:
    [[noreturn]] void refuse(const QString &why) const;

    QString m_name;
    QString m_fileName;
    std::function<void()> m_checkInterrupt;
    zip_file *m_file = nullptr;
    qint64 m_limit = kMaxEntryBytes;
    bool m_ratioLimit = false;
    quint32 m_expectedCrc = 0;
    bool m_hasCrc = false;
    quint32 m_crc = 0;
    qint64 m_total = 0;
    bool m_atEnd = false;
};

/// @brief The XML of one archive entry as a stream of tokens, in flat memory: the entry is fed to
/// the parser in chunks, nesting is held to kMaxXmlDepth and each item to kMaxXmlItemBytes.
///
/// Refusals name the archive, the row set by setRow() (or the entry), and the bound.
class XmlEntryReader
{
public:
    explicit XmlEntryReader(ZipEntry &entry);

    /// The next token; EndDocument at the end, after the entry's CRC was proven.
    QXmlStreamReader::TokenType next();
    /// The current token's details (name, attributes, text).
    const QXmlStreamReader &xml() const { return m_xml; }
    bool isStart(QStringView name) const { return m_xml.isStartElement() && m_xml.name() == name; }
    bool isEnd(QStringView name) const { return m_xml.isEndElement() && m_xml.name() == name; }
    /// The text inside the element just started, up to its end; longer than @p maxBytes (UTF-8)
    /// refuses as "a cell over 4 KiB". Within `si` and `is`, only the `t` elements outside phonetic
    /// runs count.
    QString elementText(qsizetype maxBytes);
    /// Names @p row in refusals from here on (0: none), and @p column (0-based; -1: none).
    void setPlace(qint64 row, int column = -1)
    {
        m_row = row;
        m_column = column;
    }
    [[noreturn]] void refuse(const QString &why) const;

private:
    ZipEntry &m_entry;
    QXmlStreamReader m_xml;
    int m_depth = 0;
    qint64 m_row = 0;
    int m_column = -1;
    qint64 m_fedSinceToken = 0;
    bool m_fedAll = false;
    bool m_inText = false; ///< inside a `t` or `v` element: a long item there is a long cell
};

} // namespace tolvane::io
