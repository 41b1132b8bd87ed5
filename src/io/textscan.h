#pragma once

#include "sheet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tolvane::io {

/// The longest line of a text file that is read, in bytes.
inline constexpr qint64 kMaxLineBytes = 64 * 1024;

/// The encodings a text file can be read in, with the byte order of UTF-16.
enum class ScannedEncoding { Utf8, Gb18030, Utf16Le, Utf16Be };

/// The name a notice shows for @p encoding: "UTF-8", "GB18030" or "UTF-16".
QString encodingName(ScannedEncoding encoding);

/// @brief One pass over a text file's bytes, fed in chunks of any size, that decides how the file
/// is encoded and proves every byte valid in it, in flat memory.
///
/// A UTF-8 or UTF-16 byte-order mark decides; UTF-16 without one shows by its zero bytes; a file
/// valid UTF-8 throughout is UTF-8; one whose non-ASCII bytes are at least 90 % valid UTF-8, but
/// not all, is damaged UTF-8 and refused; any other that is valid GB18030 is GB18030. A forced
/// encoding is taken as given, and its first invalid byte refuses the file. A line over
/// kMaxLineBytes refuses it too. Refusals throw tolvane::Error naming the line and the byte.
class TextScan
{
public:
    /// @p fileName only names the file in messages.
    TextScan(const QString &fileName, TextEncoding forced);

    /// Takes the next bytes of the file.
    void feed(QByteArrayView bytes);
    /// Ends the file; the encoding it is read in.
    ScannedEncoding finish();

private:
    /// @brief Where a byte stands: its line and its 1-based place in the file.
    struct Place
    {
        qint64 line = 0;
        qint64 byte = 0;
        unsigned char value = 0;
        bool found() const { return byte > 0; }
    };

    void decideUtf16(QByteArrayView start);
    void feedDecided(QByteArrayView bytes);
    void feedBytes(QByteArrayView bytes);
    void feedUnits(QByteArrayView bytes);
    void utf8Byte(unsigned char b);
    void gbByte(unsigned char b);
    void lineByte(unsigned char b, qint64 width);
    [[noreturn]] void refuse(const Place &place, const QString &why) const;
    [[noreturn]] void refuseInvalid(const Place &place, ScannedEncoding encoding) const;
    Place here(unsigned char value) const { return {m_line, m_offset + 1, value}; }

    QString m_fileName;
    TextEncoding m_forced;
    bool m_started = false;
    QByteArray m_head; ///< the start, until it decides whether the file is UTF-16
    bool m_utf16 = false;
    bool m_bigEndian = false;
    qint64 m_offset = 0; ///< bytes taken so far
    qint64 m_line = 1;
    qint64 m_lineBytes = 0;
    bool m_afterCr = false;

    // UTF-8: the sequence under way, and how the file's non-ASCII bytes fare.
    int m_utf8Need = 0;
    int m_utf8Have = 0;
    unsigned char m_utf8Low = 0x80;
    unsigned char m_utf8High = 0xBF;
    qint64 m_nonAscii = 0;
    qint64 m_utf8Good = 0;
    Place m_utf8Start;
    Place m_utf8Bad;

    // GB18030: the bytes of the character under way.
    unsigned char m_gb[4] = {};
    int m_gbHave = 0;
    Place m_gbStart;
    Place m_gbBad;

    // UTF-16: an odd byte waiting for its pair, and a high surrogate waiting for its low one.
    int m_pendingByte = -1;
    bool m_highPending = false;
    Place m_unitStart;
};

} // namespace tolvane::io
