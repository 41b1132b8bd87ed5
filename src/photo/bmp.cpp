#include "bmp.h"

#include "core/error.h"
#include "photo/picturesize.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace tolvane::photo {

namespace {

constexpr quint32 kBiRgb = 0;
constexpr quint32 kBiRle8 = 1;
constexpr quint32 kBiRle4 = 2;
constexpr quint32 kBiBitfields = 3;

[[noreturn]] void invalid()
{
    throw Error(QString::fromLatin1(kInvalidBitmap));
}

/// Bounds-checked little-endian reads over untrusted bytes.
class ByteReader
{
public:
    // Keeps a bare pointer, so the byte array must outlive the reader and stay unchanged.
    explicit ByteReader(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(bytes.size())
    {
    }

    qint64 size() const { return m_size; }
    bool has(qint64 offset, qint64 count) const
    {
        // Compares by subtraction because offset + count could overflow. With 100 bytes, offset 90
        // and count 10 pass, while count 11 fails.
        return offset >= 0 && count >= 0 && offset <= m_size && count <= m_size - offset;
    }
    const uchar *at(qint64 offset, qint64 count) const
    {
        if (!has(offset, count))
            invalid();
        return m_data + offset;
    }
    quint8 u8(qint64 offset) const { return *at(offset, 1); }
    quint16 u16(qint64 offset) const
    {
        const uchar *p = at(offset, 2);
        return quint16(p[0] | (p[1] << 8));
    }
    quint32 u32(qint64 offset) const
    {
        const uchar *p = at(offset, 4);
        // Each byte is widened before its shift; as a plain int, a top byte of 128 or more would
        // be shifted into the sign bit.
        return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    }
    qint32 s32(qint64 offset) const { return static_cast<qint32>(u32(offset)); }

private:
    const uchar *m_data;
    qint64 m_size;
};

/// One colour channel of a BI_BITFIELDS or 16/32-bit pixel, scaled to 0..255.
class Channel
{
public:
    Channel() = default;
    explicit Channel(quint32 mask)
        : m_mask(mask)
    {
        if (mask == 0)
            return;
        // For the mask 0x03e0 the shift is 5, the run of ones 0x1f and the maximum 31.
        m_shift = std::countr_zero(mask);
        const quint32 bits = mask >> m_shift;
        // Adding 1 to an unbroken run clears all its ones: 0x1f and 0x20 share no bit. A gap
        // leaves some: 5 and 6 share bit 2.
        if ((bits & (quint64(bits) + 1)) != 0) // not one contiguous run of ones
            invalid();
        // A 32-bit mask needs the shift by 32, which only the 64-bit operand allows.
        m_max = (quint64(1) << std::popcount(bits)) - 1;
    }
    int value(quint32 pixel) const
    {
        if (m_mask == 0)
            return 0;
        const quint64 v = (pixel & m_mask) >> m_shift;
        // Half the maximum is added to round to nearest: in a 5-bit channel 16 becomes 4095 / 31 =
        // 132, and 31 becomes 255.
        return int((v * 255 + m_max / 2) / m_max);
    }

private:
    quint32 m_mask = 0;
    int m_shift = 0;
    quint64 m_max = 1;
};

/// The most bytes between a bitmap's headers and its pixels (room for a colour profile).
constexpr qint64 kMaxPixelGap = qint64(16) << 20;

/// Where a bitmap's pixels are and how they are stored, as its headers say.
struct Layout
{
    qint64 width = 0;
    qint64 height = 0;
    int bpp = 0;
    bool topDown = false;
    bool runLength = false;
    Channel red;
    Channel green;
    Channel blue;
    QList<QRgb> palette;
    qint64 pixelOffset = 0;
    qint64 stride = 0;
    /// The most bytes the pixels may take: a compressed stream that needs more is refused.
    qint64 dataBytes = 0;
};

/// Expands a BI_RLE8 or BI_RLE4 stream starting at @p offset into @p image, whose rows it fills
/// bottom-up. Pixels the stream skips keep the table's first colour; pixels past a row's end are
/// dropped, as are rows past the top. A stream that ends before its end mark is not valid, nor is
/// one whose commands run on past @p limit: more than any picture of its size needs, they would
/// only cost time.
/// @p image holds every @p step-th pixel of every @p step-th row of the part @p part of the
/// picture (@p width × @p height), from its top-left corner on.
void expandRunLength(const ByteReader &in, qint64 offset, qint64 limit, int bpp, const QList<QRgb> &palette,
                     qint64 width, qint64 height, const QRect &part, int step, QImage &image)
{
    image.fill(palette.at(0));
    qint64 x = 0;
    qint64 y = 0; // counted from the bottom row
    // Puts @p count pixels from here, the i-th of colour index indexAt(i): only those that land in
    // the row and in a column and row the image holds cost anything, so a run past the row's end
    // or in a row left out is only counted.
    const qint64 left = part.left();
    const qint64 right = std::min<qint64>(width, qint64(part.left()) + part.width()); // past the part's last column
    const auto paint = [&](int count, const auto &indexAt) {
        const qint64 top = height - 1 - y - part.top(); // the row within the part
        if (top >= 0 && top < part.height() && top % step == 0) {
            const qint64 end = std::min<qint64>(right, x + count);
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(top / step)));
            // The first column at or after x that the image holds.
            const qint64 from = left + std::max<qint64>(0, (x - left + step - 1) / step) * step;
            for (qint64 at = from; at < end; at += step)
                line[(at - left) / step] = palette.at(indexAt(int(at - x)));
        }
        x += count;
    };
    // A 4-bit pixel run alternates the high and the low half of its bytes.
    const auto nibble = [](uchar byte, int i) { return i % 2 ? byte & 0x0f : byte >> 4; };
    qint64 at = offset;
    while (y < height) {
        if (at >= limit)
            invalid();
        const int count = in.u8(at);
        const int value = in.u8(at + 1);
        at += 2;
        if (count > 0) { // a run of one value (RLE8) or of two alternating values (RLE4)
            paint(count, [&](int i) { return bpp == 8 ? value : nibble(uchar(value), i); });
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return;
        case 2: // move right and up
            x += in.u8(at);
            y += in.u8(at + 1);
            at += 2;
            break;
        default: { // that many pixels as they stand, padded to a 16-bit boundary
            const qint64 bytes = bpp == 8 ? value : (value + 1) / 2;
            const uchar *p = in.at(at, bytes);
            paint(value, [&](int i) { return bpp == 8 ? int(p[i]) : nibble(p[i / 2], i); });
            at += (bytes + 1) & ~qint64(1);
            break;
        }
        }
    }
}

void put16(QByteArray &out, int offset, quint16 value)
{
    out[offset] = char(value & 0xff);
    out[offset + 1] = char(value >> 8);
}

void put32(QByteArray &out, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = char((value >> (8 * i)) & 0xff);
}

} // namespace

int displayBitsPerPixel()
{
    // Without a screen the depth counts as 32.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 32;
    return depth <= 16 ? 16 : 32;
}

QByteArray writeBmp(const QImage &image, int bitsPerPixel)
{
    if (image.isNull() || (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
        throw Error(QStringLiteral("Invalid pixel format"));

    // In this format a scan line can be read as an array of QRgb.
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    const qint64 width = src.width();
    const qint64 height = src.height();
    // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so the row takes
    // 16 bytes, 15 of pixels and 1 of padding.
    const qint64 stride = (width * bitsPerPixel + 31) / 32 * 4;
    const qint64 imageSize = stride * height;
    const qint64 offset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
    const qint64 fileSize = offset + imageSize;
    // The size must fit the int used to allocate the buffer; larger pictures get the same error
    // text as a wrong depth.
    if (fileSize > std::numeric_limits<qint32>::max())
        throw Error(QStringLiteral("Invalid pixel format"));

    // The zero fill also supplies the row padding and the header fields not written below.
    QByteArray out(int(fileSize), '\0');
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, quint32(fileSize));
    // bytes 6..9: the two reserved words stay 0
    put32(out, 10, quint32(offset));

    put32(out, 14, kBmpInfoHeaderSize);
    put32(out, 18, quint32(width));
    put32(out, 22, quint32(height)); // positive: rows bottom-up
    put16(out, 26, 1);
    put16(out, 28, quint16(bitsPerPixel));
    put32(out, 30, kBiRgb);
    put32(out, 34, quint32(imageSize));
    // 38..53: pels per metre x/y, colours used, colours important all 0

    for (qint64 y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(src.constScanLine(int(y)));
        // Row 0 of the image is the top one and lands last in the file.
        char *row = out.data() + offset + (height - 1 - y) * stride;
        for (qint64 x = 0; x < width; ++x) {
            const QRgb px = line[x];
            switch (bitsPerPixel) {
            case 32:
                row[4 * x] = char(qBlue(px));
                row[4 * x + 1] = char(qGreen(px));
                row[4 * x + 2] = char(qRed(px));
                row[4 * x + 3] = 0;
                break;
            case 24:
                row[3 * x] = char(qBlue(px));
                row[3 * x + 1] = char(qGreen(px));
                row[3 * x + 2] = char(qRed(px));
                break;
            default: {
                // Keeps the upper 5 bits of each colour: pure red is 31 << 10 = 0x7c00, the red
                // mask readBmp() assumes for 16 bits without masks.
                const quint16 v = quint16(((qRed(px) >> 3) << 10) | ((qGreen(px) >> 3) << 5) | (qBlue(px) >> 3));
                row[2 * x] = char(v & 0xff);
                row[2 * x + 1] = char(v >> 8);
                break;
            }
            }
        }
    }
    return out;
}

/// Reads the headers and colour table of @p in and says where the pixels are and how many bytes
/// they may take. Throws the refusal for a header that is not valid or asks for too much.
Layout readLayout(const ByteReader &in)
{
    if (!in.has(0, kBmpFileHeaderSize + 4) || in.u8(0) != 'B' || in.u8(1) != 'M')
        invalid();
    const quint32 pixelOffsetField = in.u32(10);
    const quint32 headerSize = in.u32(14);
    constexpr qint64 h0 = kBmpFileHeaderSize;

    qint64 width = 0;
    qint64 height = 0;
    int planes = 0;
    int bpp = 0;
    quint32 compression = kBiRgb;
    quint32 coloursUsed = 0;
    int paletteEntrySize = 4;
    qint64 afterHeader = h0 + headerSize;

    if (headerSize == 12) {
        width = in.u16(h0 + 4);
        height = in.u16(h0 + 6);
        planes = in.u16(h0 + 8);
        bpp = in.u16(h0 + 10);
        paletteEntrySize = 3;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)
            invalid();
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
        if (!in.has(h0, headerSize))
            invalid();
        width = in.s32(h0 + 4);
        height = in.s32(h0 + 8);
        planes = in.u16(h0 + 12);
        bpp = in.u16(h0 + 14);
        compression = in.u32(h0 + 16);
        coloursUsed = in.u32(h0 + 32);
    } else {
        invalid();
    }

    const bool topDown = height < 0;
    height = topDown ? -height : height;
    // Checked before any buffer is made, so that a lying header cannot ask for gigabytes.
    if (!pictureSizeAllowed(width, height))
        invalid();
    if (planes != 1)
        invalid();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        invalid();
    const bool runLength = (compression == kBiRle8 && bpp == 8) || (compression == kBiRle4 && bpp == 4);
    if (compression != kBiRgb && !runLength && !(compression == kBiBitfields && (bpp == 16 || bpp == 32)))
        invalid();
    if (runLength && topDown) // compressed rows are always stored bottom-up
        invalid();

    Channel red;
    Channel green;
    Channel blue;
    if (compression == kBiBitfields) {
        // A plain info header is followed by the three masks; the longer ones hold them.
        const qint64 masks = h0 + 40;
        red = Channel(in.u32(masks));
        green = Channel(in.u32(masks + 4));
        blue = Channel(in.u32(masks + 8));
        if (headerSize == 40)
            afterHeader += 12;
    } else if (bpp == 16) {
        red = Channel(0x7c00);
        green = Channel(0x03e0);
        blue = Channel(0x001f);
    } else if (bpp == 32) {
        red = Channel(0x00ff0000);
        green = Channel(0x0000ff00);
        blue = Channel(0x000000ff);
    }

    QList<QRgb> palette;
    if (bpp <= 8) {
        const quint32 maxColours = 1u << bpp;
        const quint32 count = coloursUsed == 0 ? maxColours : coloursUsed;
        if (count > 256)
            invalid();
        const uchar *p = in.at(afterHeader, qint64(count) * paletteEntrySize);
        palette.reserve(int(maxColours));
        for (quint32 i = 0; i < count; ++i, p += paletteEntrySize)
            palette.append(qRgb(p[2], p[1], p[0]));
        while (palette.size() < qsizetype(maxColours))
            palette.append(qRgb(0, 0, 0)); // indices past the table read as black
        afterHeader += qint64(count) * paletteEntrySize;
    }

    const qint64 pixelOffset = pixelOffsetField == 0 ? afterHeader : qint64(pixelOffsetField);
    if (pixelOffset < h0 + qint64(headerSize))
        invalid();
    // Nothing but an optional colour profile lies between the headers and the pixels.
    if (pixelOffset - afterHeader > kMaxPixelGap)
        invalid();
    const qint64 stride = (width * bpp + 31) / 32 * 4;
    // A valid compressed stream spends at most two bytes a pixel (runs of one) and two a row (its
    // end mark), and two for the end of the bitmap.
    const qint64 dataBytes = runLength ? 2 * width * height + 4 * height + 16 : stride * height;
    return {.width = width, .height = height, .bpp = bpp, .topDown = topDown, .runLength = runLength,
            .red = red, .green = green, .blue = blue, .palette = palette, .pixelOffset = pixelOffset,
            .stride = stride, .dataBytes = dataBytes};
}

qint64 bmpFileLengthBound(const QByteArray &head)
{
    try {
        const Layout layout = readLayout(ByteReader(head));
        return layout.pixelOffset + layout.dataBytes;
    } catch (const Error &) {
        return -1;
    }
}

namespace {

/// Every @p step-th pixel of every @p step-th row of the part of the picture that @p part asks for
/// (the whole picture for an empty one), with the picture's size in @p size when given.
QImage decodeBmp(const QByteArray &bytes, QRect part, int step, QSize *size)
{
    const ByteReader in(bytes);
    const Layout layout = readLayout(in);
    const auto &[width, height, bpp, topDown, runLength, red, green, blue, palette, pixelOffset, stride, dataBytes] = layout;
    if (runLength && !in.has(pixelOffset, 0))
        invalid();
    const uchar *pixels = runLength ? nullptr : in.at(pixelOffset, stride * height);
    if (size)
        *size = QSize(int(width), int(height));
    const QRect whole(0, 0, int(width), int(height));
    part = part.isEmpty() ? whole : part.intersected(whole);
    if (part.isEmpty())
        part = whole;
    const qint64 shownWidth = (part.width() + step - 1) / step;
    const qint64 shownHeight = (part.height() + step - 1) / step;

    QImage image(int(shownWidth), int(shownHeight), QImage::Format_RGB32);
    if (image.isNull())
        invalid();
    if (runLength) {
        expandRunLength(in, pixelOffset, pixelOffset + dataBytes, bpp, palette, width, height, part, step, image);
        return image;
    }

    for (qint64 shownY = 0; shownY < shownHeight; ++shownY) {
        const qint64 y = part.top() + shownY * step;
        const uchar *src = pixels + (topDown ? y : height - 1 - y) * stride;
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(int(shownY)));
        if (bpp == 24 && step == 1 && part == whole) {
            // The common photo: a loop of its own, without a choice per pixel.
            for (qint64 x = 0; x < width; ++x, src += 3)
                dst[x] = qRgb(src[2], src[1], src[0]);
            continue;
        }
        for (qint64 shownX = 0; shownX < shownWidth; ++shownX) {
            const qint64 x = part.left() + shownX * step;
            QRgb *const out = dst + shownX;
            switch (bpp) {
            case 1:
                *out = palette.at((src[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                *out = palette.at((src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0f);
                break;
            case 8:
                *out = palette.at(src[x]);
                break;
            case 16: {
                const quint32 v = quint32(src[2 * x]) | (quint32(src[2 * x + 1]) << 8);
                *out = qRgb(red.value(v), green.value(v), blue.value(v));
                break;
            }
            case 24:
                *out = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
                break;
            default: {
                const uchar *p = src + 4 * x;
                const quint32 v = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
                *out = qRgb(red.value(v), green.value(v), blue.value(v));
                break;
            }
            }
        }
    }
    return image;
}

} // namespace

QImage readBmp(const QByteArray &bytes)
{
    return decodeBmp(bytes, QRect(), 1, nullptr);
}

QImage readBmpReduced(const QByteArray &bytes, QSize least)
{
    QSize size;
    {
        // The size first, from the headers alone, to choose the step.
        const Layout layout = readLayout(ByteReader(bytes));
        size = QSize(int(layout.width), int(layout.height));
    }
    const int step = least.isValid() && !least.isEmpty()
        ? std::max(1, std::min(size.width() / least.width(), size.height() / least.height()))
        : 1;
    return decodeBmp(bytes, QRect(), step, nullptr);
}

QImage readBmpPart(const QByteArray &bytes, const QRect &part, QSize *size)
{
    return decodeBmp(bytes, part, 1, size);
}

QSize bmpSize(const QByteArray &bytes)
{
    const Layout layout = readLayout(ByteReader(bytes));
    return {int(layout.width), int(layout.height)};
}

QByteArray stripPhotoPrefix(const QByteArray &value)
{
    constexpr int kPrefix = 8;
    if (value.size() < kPrefix)
        return value;
    const ByteReader in(value);
    // All three fields must agree, the length included: a 108-byte value is cut only if the prefix
    // states 100. The size test above keeps these reads in range, so a short value comes back
    // unchanged instead of throwing.
    const bool prefixed = in.u16(0) == 1 && in.u16(2) == 0x0100 && qint64(in.u32(4)) == value.size() - kPrefix;
    return prefixed ? value.mid(kPrefix) : value;
}

} // namespace tolvane::photo
