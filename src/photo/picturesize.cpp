#include "photo/picturesize.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

namespace tolvane::photo {

namespace {

/// Resolution at which a metafile's physical size becomes its natural size in pixels.
constexpr qint64 kScreenDpi = 96;

/// Little-endian and big-endian reads that answer false instead of reading past the end.
class HeaderBytes
{
public:
    explicit HeaderBytes(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }
    bool has(qint64 offset, qint64 count) const
    {
        return offset >= 0 && count >= 0 && offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }
    const uchar *at(qint64 offset) const { return reinterpret_cast<const uchar *>(m_bytes.constData()) + offset; }
    // Callers check has() first; every read below is inside the bytes.
    quint16 u16(qint64 offset) const { return qFromLittleEndian<quint16>(at(offset)); }
    qint16 s16(qint64 offset) const { return qFromLittleEndian<qint16>(at(offset)); }
    quint32 u32(qint64 offset) const { return qFromLittleEndian<quint32>(at(offset)); }
    qint32 s32(qint64 offset) const { return qFromLittleEndian<qint32>(at(offset)); }
    quint32 u32be(qint64 offset) const { return qFromBigEndian<quint32>(at(offset)); }

private:
    const QByteArray &m_bytes;
};

/// @p length in units of which @p perInch make an inch, in pixels at 96 per inch, rounded.
/// All in 64 bits: a length from two 32-bit fields times 96 stays far inside the range.
qint64 toPixels(qint64 length, qint64 perInch)
{
    return (length * kScreenDpi * 2 + perInch) / (perInch * 2);
}

QSize allowedOrEmpty(qint64 width, qint64 height)
{
    return pictureSizeAllowed(width, height) ? QSize(int(width), int(height)) : QSize();
}

/// The size an icon entry's own header states, or {-1, -1} when it cannot be read.
QSize iconEntrySize(const HeaderBytes &in, qint64 offset)
{
    static constexpr uchar pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (in.has(offset, 24) && std::equal(std::begin(pngSignature), std::end(pngSignature), in.at(offset)))
        return QSize(int(qMin<quint32>(in.u32be(offset + 16), INT_MAX)), int(qMin<quint32>(in.u32be(offset + 20), INT_MAX)));
    if (!in.has(offset, 12))
        return QSize(-1, -1);
    if (in.u32(offset) == 12)
        return QSize(in.u16(offset + 4), in.u16(offset + 6) / 2);
    if (!in.has(offset, 16))
        return QSize(-1, -1);
    // The stored height covers the picture and its mask, one above the other.
    const qint64 width = std::abs(qint64(in.s32(offset + 4)));
    const qint64 height = std::abs(qint64(in.s32(offset + 8))) / 2;
    return QSize(int(qMin<qint64>(width, INT_MAX)), int(qMin<qint64>(height, INT_MAX)));
}

} // namespace

bool pictureSizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide
        && width * height <= kMaxPicturePixels;
}

QSize enhancedMetafileSize(const QByteArray &bytes)
{
    // EMR_HEADER: type 1, size, bounds (device units), frame (0.01 mm), signature " EMF".
    const HeaderBytes in(bytes);
    if (!in.has(0, 88) || in.u32(0) != 1 || in.u32(40) != 0x464D4520u)
        return {};
    // Differences of two 32-bit fields are taken in 64 bits, where they cannot overflow.
    const qint64 frameWidth = qint64(in.s32(32)) - in.s32(24);
    const qint64 frameHeight = qint64(in.s32(36)) - in.s32(28);
    if (frameWidth > 0 && frameHeight > 0) {
        const qint64 width = toPixels(frameWidth, 2540);
        const qint64 height = toPixels(frameHeight, 2540);
        if (width > 0 && height > 0)
            return allowedOrEmpty(width, height);
    }
    return allowedOrEmpty(qint64(in.s32(16)) - in.s32(8) + 1, qint64(in.s32(20)) - in.s32(12) + 1);
}

QSize placeableMetafileSize(const QByteArray &bytes)
{
    // Placeable header: key, handle, bounding box (four 16-bit values), units per inch.
    const HeaderBytes in(bytes);
    if (!in.has(0, 22) || in.u32(0) != 0x9AC6CDD7u)
        return QSize(0, 0);
    const qint64 perInch = in.u16(14);
    if (perInch == 0)
        return QSize(0, 0); // the renderer falls back to its own scale
    const qint64 width = toPixels(std::abs(qint64(in.s16(10)) - in.s16(6)), perInch);
    const qint64 height = toPixels(std::abs(qint64(in.s16(12)) - in.s16(8)), perInch);
    if (width == 0 || height == 0)
        return QSize(0, 0); // an empty box: the records decide
    return allowedOrEmpty(width, height);
}

bool iconSizesAllowed(const QByteArray &bytes)
{
    // ICONDIR: reserved, type, count; then 16-byte entries whose last field is the data offset.
    const HeaderBytes in(bytes);
    if (!in.has(0, 6))
        return false;
    const qint64 count = in.u16(4);
    if (count == 0 || !in.has(6, 16 * count))
        return false;
    for (qint64 i = 0; i < count; ++i) {
        const QSize size = iconEntrySize(in, in.u32(6 + 16 * i + 12));
        if (!pictureSizeAllowed(size.width(), size.height()))
            return false;
    }
    return true;
}

} // namespace tolvane::photo
