/*
 * Checks a text file's bytes as they arrive and settles which encoding they are in. feed() holds
 * back the start until decideUtf16() can judge it, then passes bytes to feedUnits() for UTF-16 or
 * to feedBytes(), which under Auto runs the UTF-8 and GB18030 checks side by side. Half-read
 * characters and line state live in members, so a character or a CRLF may be split over two calls.
 * finish() must follow the last feed(): it judges short files, reports characters cut off at the
 * end and makes the final choice.
 */
#include "textscan.h"

#include "core/error.h"

#include <utility>

namespace tolvane::io {

namespace {

// How much of the start shows UTF-16 by its zero bytes.
constexpr qsizetype kUtf16Window = 64 * 1024;

// Pads to two digits, and upper-cases only the digits: 10 gives "0x0A".
QString hexByte(unsigned char value)
{
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(2, u'0').toUpper();
}

} // namespace

QString encodingName(ScannedEncoding encoding)
{
    switch (encoding) {
    case ScannedEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case ScannedEncoding::Gb18030:
        return QStringLiteral("GB18030");
    // Both byte orders share one name, so the UTF-16 refusals can pass Utf16Le for either.
    case ScannedEncoding::Utf16Le:
    case ScannedEncoding::Utf16Be:
        return QStringLiteral("UTF-16");
    }
    return {};
}

TextScan::TextScan(const QString &fileName, TextEncoding forced)
    : m_fileName(fileName)
    , m_forced(forced)
{
}

void TextScan::refuse(const Place &place, const QString &why) const
{
    throw Error(QStringLiteral("%1, line %2: %3").arg(m_fileName).arg(place.line).arg(why));
}

void TextScan::refuseInvalid(const Place &place, ScannedEncoding encoding) const
{
    refuse(place, QStringLiteral("byte %1 (%2) is not valid %3 text; save the file again as %3, or name its encoding")
                      .arg(place.byte)
                      .arg(hexByte(place.value), encodingName(encoding)));
}

void TextScan::decideUtf16(QByteArrayView start)
{
    m_started = true;
    // Past the end this gives 0x100, which equals no byte, so a file shorter than a mark cannot
    // match one.
    const auto at = [&](qsizetype i) { return i < start.size() ? static_cast<unsigned char>(start[i]) : 0x100; };
    if (m_forced == TextEncoding::Auto && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        // From here on the scan acts as if UTF-8 had been named: the first bad byte throws and
        // GB18030 is not tried.
        m_forced = TextEncoding::Utf8; // the mark decides
        return;
    }
    const bool markLe = at(0) == 0xFF && at(1) == 0xFE;
    const bool markBe = at(0) == 0xFE && at(1) == 0xFF;
    // A named 8-bit encoding outranks even a UTF-16 mark.
    if (m_forced == TextEncoding::Utf8 || m_forced == TextEncoding::Gb18030)
        return;
    if (markLe || markBe) {
        if (m_forced == TextEncoding::Auto || m_forced == TextEncoding::Utf16) {
            m_utf16 = true;
            m_bigEndian = markBe;
        }
        return;
    }
    qint64 zeroEven = 0;
    qint64 zeroOdd = 0;
    const qsizetype window = qMin(start.size(), kUtf16Window);
    for (qsizetype i = 0; i < window; ++i) {
        // ASCII "1" is 31 00 in little-endian order, with the zero at an odd index, and 00 31 in
        // big-endian order, with it at an even one.
        if (start[i] == '\0')
            ++(i % 2 ? zeroOdd : zeroEven);
    }
    // In a full window of 65536 bytes the dominant side needs at least 2048 zeros, one in 16
    // pairs, and the other side at most a quarter as many.
    const qint64 dominant = qMax(zeroEven, zeroOdd);
    const qint64 other = qMin(zeroEven, zeroOdd);
    // Text in UTF-16 has a zero byte in most ASCII characters (digits, commas, line ends), all on one
    // side of each pair; a stray NUL in 8-bit text does not look like that.
    const bool looksUtf16 = dominant > 0 && dominant >= 4 * other && dominant * 16 >= window / 2;
    // A tie, including no zeros at all, reads as little-endian; it gets here only when UTF-16 was
    // named.
    if (m_forced == TextEncoding::Utf16 || looksUtf16) {
        m_utf16 = true;
        m_bigEndian = zeroEven > zeroOdd;
    }
}

void TextScan::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (!m_started) {
        // The start is held back until it is long enough to show UTF-16 by its zero bytes.
        m_head += bytes;
        if (m_head.size() < kUtf16Window)
            return;
        decideUtf16(m_head);
        feedDecided(std::exchange(m_head, {}));
        return;
    }
    feedDecided(bytes);
}

void TextScan::feedDecided(QByteArrayView bytes)
{
    if (m_utf16)
        feedUnits(bytes);
    else
        feedBytes(bytes);
}

// Counts a line at CR, or at LF not preceded by CR, so CRLF counts once even across two chunks.
// The width is the bytes the character unit takes in the file, which keeps the limit in file bytes
// for UTF-16 too.
void TextScan::lineByte(unsigned char b, qint64 width)
{
    if (b == '\r' || (b == '\n' && !m_afterCr)) {
        ++m_line;
        m_lineBytes = 0;
    } else if (b != '\n') {
        m_lineBytes += width;
        if (m_lineBytes > kMaxLineBytes)
            refuse(here(b), QStringLiteral("a line over 64 KiB, the limit for one line"));
    }
    m_afterCr = b == '\r';
}

void TextScan::feedBytes(QByteArrayView bytes)
{
    const bool utf8 = m_forced == TextEncoding::Utf8 || m_forced == TextEncoding::Auto;
    const bool gb = m_forced == TextEncoding::Gb18030 || m_forced == TextEncoding::Auto;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        // The shortcut needs both checks to be between characters: an ASCII byte may be the second
        // byte of a GB18030 character, and it breaks a UTF-8 sequence under way.
        const auto b = static_cast<unsigned char>(bytes[i]);
        // ASCII between characters, the bulk of any file, is valid in both: only lines are counted.
        if (b < 0x80 && m_utf8Need == 0 && m_gbHave == 0) {
            if (b == '\r' || (b == '\n' && !m_afterCr)) {
                ++m_line;
                m_lineBytes = 0;
            } else if (b != '\n' && ++m_lineBytes > kMaxLineBytes) {
                refuse(here(b), QStringLiteral("a line over 64 KiB, the limit for one line"));
            }
            m_afterCr = b == '\r';
            ++m_offset;
            continue;
        }
        if (utf8)
            utf8Byte(b);
        // One bad place rules GB18030 out, so its check stops there. The UTF-8 check goes on,
        // because finish() weighs how much of the text was good.
        if (gb && !m_gbBad.found())
            gbByte(b);
        // A line end is never part of a UTF-8 or GB18030 character: count it after both.
        lineByte(b, 1);
        ++m_offset;
    }
}

void TextScan::utf8Byte(unsigned char b)
{
    if (b >= 0x80)
        ++m_nonAscii;
    // The low and high bounds apply to the next byte only; once one is accepted they widen to the
    // plain continuation range 80 to BF.
    if (m_utf8Need > 0) {
        if (b >= m_utf8Low && b <= m_utf8High) {
            ++m_utf8Have;
            m_utf8Low = 0x80;
            m_utf8High = 0xBF;
            if (--m_utf8Need == 0) {
                // Bytes count as good only when their character is complete: E4 BD A0 adds 3 at
                // its last byte. m_nonAscii counts bytes too, so the two can be compared.
                m_utf8Good += m_utf8Have;
                m_utf8Have = 0;
            }
            return;
        }
        // The sequence under way is broken: its first byte is where the damage shows.
        if (m_forced == TextEncoding::Utf8)
            refuseInvalid(m_utf8Start, ScannedEncoding::Utf8);
        if (!m_utf8Bad.found())
            m_utf8Bad = m_utf8Start;
        // The byte that broke the sequence is not dropped but judged below as a possible start: in
        // E4 C3 A9, E4 is bad and C3 A9 is still a good character.
        m_utf8Need = 0;
        m_utf8Have = 0;
        m_utf8Low = 0x80;
        m_utf8High = 0xBF;
    }
    if (b < 0x80)
        return;
    const Place place = here(b);
    int need = 0;
    // C0 and C1 could only begin overlong forms, and 80 to BF cannot begin a character, so these
    // keep need at 0 and are refused below, as are F5 and above.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        // The narrowed second byte shuts out overlong forms after E0 and F0, surrogates after ED,
        // and values above U+10FFFF after F4.
        m_utf8Low = b == 0xE0 ? 0xA0 : 0x80;
        m_utf8High = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        m_utf8Low = b == 0xF0 ? 0x90 : 0x80;
        m_utf8High = b == 0xF4 ? 0x8F : 0xBF;
    }
    if (need == 0) {
        if (!m_utf8Bad.found())
            m_utf8Bad = place;
        if (m_forced == TextEncoding::Utf8)
            refuseInvalid(place, ScannedEncoding::Utf8);
        return;
    }
    m_utf8Need = need;
    m_utf8Have = 1;
    m_utf8Start = place;
}

void TextScan::gbByte(unsigned char b)
{
    // With GB18030 named this throws; under Auto it only records the place and leaves the verdict
    // to finish().
    const auto bad = [&](const Place &place) {
        m_gbHave = 0;
        if (m_forced == TextEncoding::Gb18030)
            refuseInvalid(place, ScannedEncoding::Gb18030);
        m_gbBad = place;
    };
    switch (m_gbHave) {
    case 0:
        if (b < 0x80)
            return;
        if (b == 0x80 || b == 0xFF)
            return bad(here(b));
        m_gb[0] = b;
        m_gbHave = 1;
        m_gbStart = here(b);
        return;
    case 1:
        // A second byte in these ranges completes a two-byte character, while a digit 30 to 39
        // announces a four-byte one. Only ranges are checked, not whether the pair is assigned.
        if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE)) {
            m_gbHave = 0;
        } else if (b >= 0x30 && b <= 0x39) {
            m_gb[1] = b;
            m_gbHave = 2;
        } else {
            bad(m_gbStart);
        }
        return;
    case 2:
        if (b >= 0x81 && b <= 0xFE) {
            m_gb[2] = b;
            m_gbHave = 3;
        } else {
            bad(m_gbStart);
        }
        return;
    default:
        if (b < 0x30 || b > 0x39)
            return bad(m_gbStart);
        m_gbHave = 0;
        // Four-byte characters: the Basic Multilingual Plane's rest, then the supplementary planes.
        const long linear = ((m_gb[0] - 0x81L) * 10 + (m_gb[1] - 0x30)) * 1260 + (m_gb[2] - 0x81) * 10 + (b - 0x30);
        // Bytes 90 30 81 30 give (15 * 10 + 0) * 1260 + 0 + 0 = 189000, the first value of the
        // upper range; the gap below it, down to 39420, is refused.
        if (linear > 39419 && (linear < 189000 || linear > 1237575))
            bad(m_gbStart);
        return;
    }
}

void TextScan::feedUnits(QByteArrayView bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // A negative value means no byte is waiting; otherwise it is the first half of a unit,
        // perhaps from the previous chunk.
        if (m_pendingByte < 0) {
            m_pendingByte = b;
            ++m_offset;
            continue;
        }
        const unsigned unit = m_bigEndian ? (unsigned(m_pendingByte) << 8) | b : (unsigned(b) << 8) | unsigned(m_pendingByte);
        const Place place{m_line, m_offset, static_cast<unsigned char>(m_pendingByte)};
        m_pendingByte = -1;
        ++m_offset;
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A high surrogate must be followed at once by a low one: D83D DE00 passes, while D83D
        // 0041 is refused at the place of D83D.
        if (m_highPending && !low)
            refuseInvalid(m_unitStart, ScannedEncoding::Utf16Le);
        if (!m_highPending && low)
            refuseInvalid(place, ScannedEncoding::Utf16Le);
        m_highPending = high;
        if (high)
            m_unitStart = place;
        // Units beyond ASCII are passed as 80, since cutting them to one byte could fake a line
        // end: U+010A would become 0A.
        lineByte(unit < 0x80 ? static_cast<unsigned char>(unit) : 0x80, 2);
    }
}

ScannedEncoding TextScan::finish()
{
    // A file shorter than the window is still wholly held back, so it is judged and scanned only
    // now. An empty one comes out as UTF-8 under Auto.
    if (!m_started) {
        decideUtf16(m_head);
        feedDecided(std::exchange(m_head, {}));
    }
    if (m_utf16) {
        if (m_pendingByte >= 0)
            refuseInvalid(Place{m_line, m_offset, static_cast<unsigned char>(m_pendingByte)}, ScannedEncoding::Utf16Le);
        if (m_highPending)
            refuseInvalid(m_unitStart, ScannedEncoding::Utf16Le);
        return m_bigEndian ? ScannedEncoding::Utf16Be : ScannedEncoding::Utf16Le;
    }
    // A character cut off by the end of the file is bad at its first byte, unless an earlier bad
    // place is already recorded.
    if (m_utf8Need > 0 && !m_utf8Bad.found())
        m_utf8Bad = m_utf8Start;
    if (m_gbHave > 0 && !m_gbBad.found())
        m_gbBad = m_gbStart;
    switch (m_forced) {
    case TextEncoding::Utf8:
        if (m_utf8Bad.found())
            refuseInvalid(m_utf8Bad, ScannedEncoding::Utf8);
        return ScannedEncoding::Utf8;
    case TextEncoding::Gb18030:
        if (m_gbBad.found())
            refuseInvalid(m_gbBad, ScannedEncoding::Gb18030);
        return ScannedEncoding::Gb18030;
    case TextEncoding::Utf16:
    case TextEncoding::Auto:
        break;
    }
    // UTF-8 is asked first, so text valid in both, such as pure ASCII, is reported as UTF-8.
    if (!m_utf8Bad.found())
        return ScannedEncoding::Utf8;
    // Mostly valid UTF-8 is a UTF-8 file with a few bad bytes: as GB18030 it would read as mojibake.
    if (m_utf8Good * 10 >= m_nonAscii * 9)
        refuse(m_utf8Bad, QStringLiteral("byte %1 (%2) is not valid UTF-8 in a file that is otherwise UTF-8: the file "
                                         "is damaged; save it again as UTF-8")
                              .arg(m_utf8Bad.byte)
                              .arg(hexByte(m_utf8Bad.value)));
    // Reached only when less than nine tenths of the non-ASCII bytes form complete UTF-8
    // characters: 89 of 100 gets here, 90 of 100 was refused above.
    if (!m_gbBad.found())
        return ScannedEncoding::Gb18030;
    // Both checks failed by now; the place named is where UTF-8 first failed.
    refuse(m_utf8Bad, QStringLiteral("byte %1 (%2) is neither UTF-8 nor GB18030 text; save the file as UTF-8")
                          .arg(m_utf8Bad.byte)
                          .arg(hexByte(m_utf8Bad.value)));
}

} // namespace tolvane::io
