#include "core/error.h"
#include "photo/bmp.h"

#include <QtEndian>
#include <QTest>

using tolvane::Error;
using namespace tolvane::photo;

namespace {

// These helpers read and write little-endian fields at any offset, aligned or not, whatever the
// host's byte order. They do not check bounds, so the whole field must lie inside the array.
quint16 u16(const QByteArray &b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
qint32 s32(const QByteArray &b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }
void set16(QByteArray &b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void set32(QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }

/// A picture whose every pixel differs from its neighbours, so that order and flips show.
QImage gradient(int w, int h)
{
    // Pixel (1, 0) is (7, 0, 1) and (0, 1) is (0, 5, 3), so swapped axes or channels show up.
    // RGB32 matters too, because comparing two QImages also compares their formats.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 5) & 0xff, (x + y * 3) & 0xff));
    return image;
}

/// Hand-built BMP with a 40-byte header and the given colour table and rows (as stored).
QByteArray handBuilt(int width, int height, int bpp, const QList<QRgb> &palette, const QByteArray &rows,
                     quint32 compression = 0, const QList<quint32> &masks = {})
{
    // 14 bytes of file header and 40 of picture header; fields not set below stay zero.
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    set32(b, 14, 40);
    set32(b, 18, quint32(width));
    // The cast keeps the bits of a negative height, which is how a file says that its rows run
    // from top to bottom.
    set32(b, 22, quint32(height));
    set16(b, 26, 1);
    set16(b, 28, quint16(bpp));
    set32(b, 30, compression);
    set32(b, 46, quint32(palette.size())); // colours used; 0 means the full table
    // With a 40-byte header the masks follow it directly and come before the colour table.
    for (quint32 m : masks) {
        QByteArray m4(4, '\0');
        qToLittleEndian(m, m4.data());
        b += m4;
    }
    // A table entry is stored as blue, green, red and one unused byte.
    for (QRgb c : palette) {
        b += char(qBlue(c));
        b += char(qGreen(c));
        b += char(qRed(c));
        b += char(0);
    }
    // The size at this moment is where the pixels begin, so this must run before the rows are
    // added: with two colours, 54 + 8 = 62. The total size at offset 2 can only be filled in after
    // them.
    set32(b, 10, quint32(b.size()));
    b += rows;
    set32(b, 2, quint32(b.size()));
    return b;
}

// Passes only if readBmp throws an Error with exactly this message, so each kind of damage must be
// reported in the same words.
void expectInvalid(const QByteArray &bytes)
{
    try {
        readBmp(bytes);
        QFAIL("readBmp accepted bytes that are not a valid bitmap");
    } catch (const Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Bitmap image is not valid"));
    }
}

} // namespace

class TestBmp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("fileSize");
        // Rows are padded to a multiple of four bytes, and 120 * 4 = 480 already is one. 480 * 160
        // + 54 gives 76854.
        QTest::newRow("crop frame at 32 bpp") << 120 << 160 << 32 << 480 << 76854;
        QTest::newRow("crop frame at 24 bpp") << 120 << 160 << 24 << 360 << 57654;
        // 5 * 3 = 15 bytes are padded to 16, and three rows make 48.
        QTest::newRow("odd width at 24 bpp is padded") << 5 << 3 << 24 << 16 << 54 + 48;
        QTest::newRow("one pixel at 24 bpp") << 1 << 1 << 24 << 4 << 58;
        QTest::newRow("odd width at 16 bpp is padded") << 3 << 2 << 16 << 8 << 54 + 16;
    }
    void layout()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bpp);
        QFETCH(int, stride);
        QFETCH(int, fileSize);

        const QByteArray b = writeBmp(gradient(width, height), bpp);
        QCOMPARE(b.size(), fileSize);
        QCOMPARE(b.left(2), QByteArray("BM"));
        QCOMPARE(u32(b, 2), quint32(fileSize));
        QCOMPARE(u16(b, 6), quint16(0));
        QCOMPARE(u16(b, 8), quint16(0));
        QCOMPARE(u32(b, 10), quint32(54));
        QCOMPARE(u32(b, 14), quint32(40));
        QCOMPARE(s32(b, 18), width);
        QCOMPARE(s32(b, 22), height); // positive: bottom-up
        QCOMPARE(u16(b, 26), quint16(1));
        QCOMPARE(u16(b, 28), quint16(bpp));
        QCOMPARE(u32(b, 30), quint32(0)); // BI_RGB
        // The stored picture size counts the padding, so it is the stride times the height and not
        // the bare pixel bytes.
        QCOMPARE(u32(b, 34), quint32(stride * height));
        for (int at = 38; at < 54; at += 4)
            QCOMPARE(u32(b, at), quint32(0)); // resolution, colours used, colours important
    }

    void rowsAreBottomUpAndPadded()
    {
        // The channel values run from 1 to 18, so each byte in the output tells which pixel and
        // channel it came from.
        QImage image(3, 2, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(1, 2, 3));
        image.setPixel(1, 0, qRgb(4, 5, 6));
        image.setPixel(2, 0, qRgb(7, 8, 9));
        image.setPixel(0, 1, qRgb(10, 11, 12));
        image.setPixel(1, 1, qRgb(13, 14, 15));
        image.setPixel(2, 1, qRgb(16, 17, 18));

        const QByteArray b24 = writeBmp(image, 24);
        // First stored row is the image's last row, blue-green-red, padded from 9 to 12 bytes.
        QCOMPARE(b24.mid(54, 12), QByteArray::fromHex("0c0b0a" "0f0e0d" "121110" "000000"));
        QCOMPARE(b24.mid(66, 12), QByteArray::fromHex("030201" "060504" "090807" "000000"));

        // Four bytes per pixel need no padding: 3 * 4 = 12. The fourth byte must be 0, although
        // the image itself keeps 255 there.
        const QByteArray b32 = writeBmp(image, 32);
        QCOMPARE(b32.mid(54, 12), QByteArray::fromHex("0c0b0a00" "0f0e0d00" "12111000"));
        QCOMPARE(b32.mid(66, 12), QByteArray::fromHex("03020100" "06050400" "09080700"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bpp");
        QTest::newRow("32 bpp") << 120 << 160 << 32;
        QTest::newRow("24 bpp odd width") << 7 << 5 << 24;
        QTest::newRow("24 bpp single column") << 1 << 9 << 24;
    }
    void roundTrip()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bpp);
        const QImage image = gradient(width, height);
        const QByteArray bytes = writeBmp(image, bpp);
        QCOMPARE(readBmp(bytes), image);
        // An independent reader sees the same picture.
        QCOMPARE(QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB32), image);
    }

    void sixteenBitsKeepFiveBitsPerChannel()
    {
        // Only full and empty channels are used because five bits keep these exactly. 255 is
        // stored as 31 and must widen to 255 again; a plain shift by three would give 248.
        QImage image(2, 1, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(255, 0, 0));
        image.setPixel(1, 0, qRgb(0, 255, 255));
        const QImage back = readBmp(writeBmp(image, 16));
        QCOMPARE(back.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(back.pixel(1, 0), qRgb(0, 255, 255));
    }

    void unsupportedWriteDepthIsRefused()
    {
        // Eight bits can be read but not written, and a null image has no size to write.
        QVERIFY_THROWS_EXCEPTION(Error, writeBmp(gradient(2, 2), 8));
        QVERIFY_THROWS_EXCEPTION(Error, writeBmp(QImage(), 32));
    }

    void readsOtherForms_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QImage>("expected");

        const QRgb red = qRgb(255, 0, 0);
        const QRgb blue = qRgb(0, 0, 255);
        QImage two(2, 2, QImage::Format_RGB32); // top row red-blue, bottom row blue-red
        two.setPixel(0, 0, red);
        two.setPixel(1, 0, blue);
        two.setPixel(0, 1, blue);
        two.setPixel(1, 1, red);

        // 1 bpp: index 0 = red, 1 = blue; rows bottom-up, each padded to 4 bytes.
        QTest::newRow("1 bpp with palette")
            << handBuilt(2, 2, 1, {red, blue}, QByteArray::fromHex("80000000" "40000000")) << two;
        // Each byte holds two pixels, the left one in the high half: 10 is blue, red for the
        // bottom row and 01 is red, blue for the top.
        QTest::newRow("4 bpp with palette")
            << handBuilt(2, 2, 4, {red, blue}, QByteArray::fromHex("10000000" "01000000")) << two;
        QTest::newRow("8 bpp with palette")
            << handBuilt(2, 2, 8, {red, blue}, QByteArray::fromHex("01000000" "00010000")) << two;
        // The height of -2 makes the first stored row the top one. Red is 0000ff in blue-green-red
        // order, and two bytes pad each row from 6 to 8.
        QTest::newRow("24 bpp top-down")
            << handBuilt(2, -2, 24, {}, QByteArray::fromHex("0000ffff0000" "0000" "ff00000000ff" "0000")) << two;
        // These masks put red in the lowest byte, the reverse of the usual order. The bytes
        // 0000ff00 read as 0x00ff0000 and so mean blue.
        QTest::newRow("32 bpp bitfields")
            << handBuilt(2, 2, 32, {}, QByteArray::fromHex("0000ff00" "ff000000" "ff000000" "0000ff00"), 3,
                         {0x000000ff, 0x0000ff00, 0x00ff0000}) << two;
        // The bytes 1f00 read as 0x001f, all five blue bits, and 00f8 as 0xf800, all five red
        // bits.
        QTest::newRow("16 bpp bitfields 5-6-5")
            << handBuilt(2, 2, 16, {}, QByteArray::fromHex("1f00" "00f8" "00f8" "1f00"), 3,
                         {0xf800, 0x07e0, 0x001f}) << two;

        // 12-byte core header, 24 bpp.
        QByteArray core(26, '\0');
        core[0] = 'B';
        core[1] = 'M';
        set32(core, 10, 26);
        // This header stores width and height as 16-bit values at 18 and 20, and the pixels begin
        // at 14 + 12 = 26.
        set32(core, 14, 12);
        set16(core, 18, 2);
        set16(core, 20, 2);
        set16(core, 22, 1);
        set16(core, 24, 24);
        core += QByteArray::fromHex("ff00000000ff" "0000" "0000ffff0000" "0000");
        QTest::newRow("core header") << core << two;

        // Run-length streams: rows bottom-up; skipped pixels take the table's first colour.
        const QRgb green = qRgb(0, 255, 0);
        const QList<QRgb> table{red, blue, green};
        // Takes the lines from top to bottom, as the picture is seen, although the streams store
        // them bottom first. It needs at least one line, and the first one sets the width for all.
        auto rows = [](std::initializer_list<std::initializer_list<QRgb>> lines) {
            QImage image(int(lines.begin()->size()), int(lines.size()), QImage::Format_RGB32);
            int y = 0;
            for (const auto &line : lines) {
                int x = 0;
                for (QRgb c : line)
                    image.setPixel(x++, y, c);
                ++y;
            }
            return image;
        };
        // Bottom row: a run of two, then an absolute run of three padded to an even length,
        // whose last pixel falls past the row and is dropped; end of line. Top row: a move
        // two to the right, one pixel, end of bitmap.
        QTest::newRow("RLE8 runs, absolute run, end of line, move")
            << handBuilt(4, 2, 8, table, QByteArray::fromHex("0201" "0003020001" "00" "0000" "00020200" "0102" "0001"), 1)
            << rows({{red, red, green, red}, {blue, blue, green, red}});
        // 0101 writes one blue pixel, and the move 00020001 goes 0 to the right and 1 up, so the
        // column stays 1. 0102 then puts green at the right of the top row, and the two pixels
        // passed over stay red.
        QTest::newRow("RLE8 move up a row")
            << handBuilt(2, 2, 8, table, QByteArray::fromHex("0101" "00020001" "0102" "0001"), 1)
            << rows({{red, green}, {blue, red}});
        // Odd width: a run alternates two values; an absolute run of three nibbles fills two bytes.
        QTest::newRow("RLE4 runs and absolute run")
            << handBuilt(3, 2, 4, table, QByteArray::fromHex("0312" "0000" "00032100" "0001"), 2)
            << rows({{green, blue, red}, {blue, green, blue}});
        // After the end of line the green run would land in a second row that the picture does not
        // have. It is ignored and not treated as an error.
        QTest::newRow("RLE8 rows past the top are dropped")
            << handBuilt(1, 1, 8, table, QByteArray::fromHex("0101" "0000" "0102" "0000" "0001"), 1)
            << rows({{blue}});
    }
    void readsOtherForms()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QImage, expected);
        QCOMPARE(readBmp(bytes), expected);
    }

    void refusesInvalid_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = writeBmp(gradient(4, 4), 24);
        auto with32 = [&](int at, quint32 v) { QByteArray b = good; set32(b, at, v); return b; };
        auto with16 = [&](int at, quint16 v) { QByteArray b = good; set16(b, at, v); return b; };

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not BM") << QByteArray("GIF89a....................................................");
        QTest::newRow("file header only") << good.left(14);
        QTest::newRow("header cut short") << good.left(30);
        QTest::newRow("pixels cut short") << good.left(good.size() - 1);
        QTest::newRow("unknown header size") << with32(14, 41);
        QTest::newRow("header size past the end") << with32(14, 124);
        QTest::newRow("zero width") << with32(18, 0);
        QTest::newRow("negative width") << with32(18, quint32(-4));
        QTest::newRow("zero height") << with32(22, 0);
        QTest::newRow("most negative height") << with32(22, 0x80000000u);
        QTest::newRow("huge width") << with32(18, 0x7fffffff);
        QTest::newRow("huge height") << with32(22, 100000);
        QTest::newRow("two planes") << with16(26, 2);
        QTest::newRow("bits per pixel 7") << with16(28, 7);
        QTest::newRow("RLE8 at 24 bpp") << with32(30, 1);
        QTest::newRow("RLE4 at 8 bpp") << handBuilt(2, 2, 8, {qRgb(0, 0, 0)}, QByteArray::fromHex("0001"), 2);
        QTest::newRow("RLE8 at 4 bpp") << handBuilt(2, 2, 4, {qRgb(0, 0, 0)}, QByteArray::fromHex("0001"), 1);
        QTest::newRow("RLE rows top-down") << handBuilt(2, -2, 8, {qRgb(0, 0, 0)}, QByteArray::fromHex("0001"), 1);
        QTest::newRow("RLE8 with no stream") << handBuilt(2, 2, 8, {qRgb(0, 0, 0)}, {}, 1);
        QTest::newRow("RLE8 with no end mark") << handBuilt(2, 2, 8, {qRgb(0, 0, 0)}, QByteArray::fromHex("0200"), 1);
        QTest::newRow("RLE8 absolute run cut short")
            << handBuilt(4, 2, 8, {qRgb(0, 0, 0)}, QByteArray::fromHex("000400"), 1);
        QTest::newRow("RLE4 absolute run cut short")
            << handBuilt(8, 2, 4, {qRgb(0, 0, 0)}, QByteArray::fromHex("00081111"), 2);
        QTest::newRow("RLE8 move cut short") << handBuilt(4, 2, 8, {qRgb(0, 0, 0)}, QByteArray::fromHex("000201"), 1);
        QTest::newRow("bitfields at 24 bpp") << with32(30, 3);
        QTest::newRow("pixel offset past the end") << with32(10, 0x10000);
        QTest::newRow("pixel offset inside the header") << with32(10, 20);
        QTest::newRow("palette past the end") << handBuilt(2, 2, 8, {}, QByteArray(8, '\0'));
        QTest::newRow("palette larger than 256") << [] {
            QByteArray b = handBuilt(2, 2, 8, {qRgb(0, 0, 0)}, QByteArray(8, '\0'));
            set32(b, 46, 100000);
            return b;
        }();
        QTest::newRow("broken bit mask")
            << handBuilt(1, 1, 32, {}, QByteArray(4, '\0'), 3, {0x00ff00ff, 0x0000ff00, 0x000000ff});
        QTest::newRow("masks missing") << good.left(54).replace(28, 2, QByteArray::fromHex("2000")).replace(30, 4, QByteArray::fromHex("03000000"));
        QTest::newRow("text file") << QByteArray("BM this is only some text that claims to be a bitmap file");
        // A picture bomb: one pixel drawn by a megabyte of runs; any decode of it would cost time
        // by the runs, not the pixels.
        QTest::newRow("RLE8 runs past what its pixels need")
            << handBuilt(1, 1, 8, {qRgb(0, 0, 0)}, QByteArray::fromHex("ff00").repeated(512 * 1024) + QByteArray::fromHex("0001"), 1);
        QTest::newRow("RLE4 runs past what its pixels need")
            << handBuilt(2, 2, 4, {qRgb(0, 0, 0)}, QByteArray::fromHex("0200").repeated(64) + QByteArray::fromHex("0001"), 2);
        QTest::newRow("pixels far past the headers") << [&] {
            QByteArray b = good;
            const qint64 offset = 54 + (qint64(16) << 20) + 1;
            b.resize(offset + good.size() - 54);
            set32(b, 10, quint32(offset));
            return b;
        }();
    }

    /// The longest valid compressed stream, every pixel a run of one, is read.
    void longestValidStreamIsRead_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::newRow("RLE8") << 8;
        QTest::newRow("RLE4") << 4;
    }
    void longestValidStreamIsRead()
    {
        QFETCH(int, bpp);
        const QList<QRgb> table{qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)};
        const int width = 33;
        const int height = 17;
        QByteArray stream;
        QImage expected(width, height, QImage::Format_RGB32);
        for (int row = 0; row < height; ++row) { // bottom-up
            for (int x = 0; x < width; ++x) {
                const int index = (x + row) % 3;
                stream += char(1);
                stream += char(bpp == 8 ? index : index << 4);
                expected.setPixel(x, height - 1 - row, table.at(index));
            }
            stream += QByteArray::fromHex(row + 1 < height ? "0000" : "0001");
        }
        const QByteArray bytes = handBuilt(width, height, bpp, table, stream, bpp == 8 ? 1 : 2);
        QCOMPARE(readBmp(bytes), expected);
        QCOMPARE(bmpFileLengthBound(bytes.left(64 * 1024)), qint64(bytes.size() - stream.size() + 2 * width * height + 4 * height + 16));
    }

    /// A reduced read holds every n-th pixel of every n-th row of the full one, for each kind of
    /// storage, and never fewer pixels than asked.
    void reducedReadSamplesTheFullOne_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("least");
        QTest::addColumn<int>("step");
        const QByteArray plain24 = writeBmp(gradient(100, 70), 24);
        QTest::newRow("24 bits, a third") << plain24 << QSize(30, 20) << 3;
        QTest::newRow("32 bits, a half") << writeBmp(gradient(101, 71), 32) << QSize(40, 30) << 2;
        QTest::newRow("no smaller than asked") << plain24 << QSize(60, 10) << 1;
        QTest::newRow("an empty size reads all") << plain24 << QSize() << 1;
        QByteArray stream;
        for (int row = 0; row < 40; ++row) {
            stream += QByteArray::fromHex("0500") + char(3) + char(row % 3) + QByteArray::fromHex("0003010201000000");
        }
        QTest::newRow("RLE8, a quarter")
            << handBuilt(20, 40, 8, {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)}, stream + QByteArray::fromHex("0001"), 1)
            << QSize(5, 10) << 4;
    }
    void reducedReadSamplesTheFullOne()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, least);
        QFETCH(int, step);
        const QImage full = readBmp(bytes);
        const QImage reduced = readBmpReduced(bytes, least);
        QCOMPARE(reduced.size(), QSize((full.width() + step - 1) / step, (full.height() + step - 1) / step));
        for (int y = 0; y < reduced.height(); ++y)
            for (int x = 0; x < reduced.width(); ++x)
                QCOMPARE(reduced.pixel(x, y), full.pixel(x * step, y * step));
    }

    /// A part read holds the part of the full read, for plain and compressed storage alike.
    void partReadIsTheFullOnesPart_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QRect>("part");
        const QByteArray plain = writeBmp(gradient(100, 70), 24);
        QTest::newRow("24 bits, inside") << plain << QRect(10, 20, 30, 15);
        QTest::newRow("32 bits, at the corner") << writeBmp(gradient(50, 40), 32) << QRect(40, 30, 10, 10);
        QTest::newRow("cut to the picture") << plain << QRect(90, 60, 40, 40);
        QByteArray stream;
        for (int row = 0; row < 40; ++row)
            stream += QByteArray::fromHex("0500") + char(3) + char(row % 3) + QByteArray::fromHex("0003010201000000");
        QTest::newRow("RLE8, inside")
            << handBuilt(20, 40, 8, {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)}, stream + QByteArray::fromHex("0001"), 1)
            << QRect(3, 5, 8, 20);
    }
    void partReadIsTheFullOnesPart()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QRect, part);
        const QImage full = readBmp(bytes);
        QSize size;
        QCOMPARE(readBmpPart(bytes, part, &size), full.copy(part.intersected(full.rect())));
        QCOMPARE(size, full.size());
        QCOMPARE(bmpSize(bytes), full.size());
    }

    void fileLengthBound_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("bound");
        const QByteArray plain = writeBmp(gradient(5, 3), 24);
        QTest::newRow("uncompressed: the file itself") << plain << qint64(plain.size());
        QTest::newRow("uncompressed, only the headers at hand") << plain.left(54) << qint64(plain.size());
        QTest::newRow("uncompressed with bytes after it") << plain + QByteArray(100, 'x') << qint64(plain.size());
        const QByteArray rle = handBuilt(4096, 4096, 8, {qRgb(1, 2, 3)}, QByteArray::fromHex("0001"), 1);
        QTest::newRow("compressed: two bytes a pixel and four a row")
            << rle << qint64(rle.size() - 2 + 2 * 4096 * 4096 + 4 * 4096 + 16);
        QTest::newRow("not a bitmap") << QByteArray("GIF89a") << qint64(-1);
        QTest::newRow("header cut short") << plain.left(30) << qint64(-1);
        QTest::newRow("too large") << handBuilt(8193, 1, 8, {qRgb(1, 2, 3)}, QByteArray::fromHex("0001"), 1) << qint64(-1);
    }
    void fileLengthBound()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, bound);
        QCOMPARE(bmpFileLengthBound(head), bound);
    }
    void refusesInvalid()
    {
        QFETCH(QByteArray, bytes);
        expectInvalid(bytes);
    }

    /// At most 8,192 on a side and 16 Mi pixels, checked before the picture is made: a two-byte
    /// run-length stream stands for a picture of any size.
    void sizeBound_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("read");
        // 8192 * 2048 = 16,777,216 is exactly 16 Mi, so this row meets the side limit and the
        // pixel limit at once.
        QTest::newRow("widest") << 8192 << 2048 << true;
        QTest::newRow("tallest") << 2048 << 8192 << true;
        QTest::newRow("square at the pixel bound") << 4096 << 4096 << true;
        QTest::newRow("one column too wide") << 8193 << 1 << false;
        QTest::newRow("one row too tall") << 1 << 8193 << false;
        QTest::newRow("one row over the pixel bound") << 4096 << 4097 << false;
        QTest::newRow("both sides at their bound") << 8192 << 8192 << false;
        // 65536 * 65536 is 2 to the power of 32, which wraps to 0 in 32 bits and would then pass a
        // check on the product.
        QTest::newRow("product beyond 32 bits") << 0x10000 << 0x10000 << false;
    }
    void sizeBound()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, read);
        // The stream holds only the end mark, so the file has 54 + 4 + 2 = 60 bytes whatever the
        // picture size, and each pixel takes the table's first colour.
        const QByteArray bytes = handBuilt(width, height, 8, {qRgb(1, 2, 3)}, QByteArray::fromHex("0001"), 1);
        if (!read)
            return expectInvalid(bytes);
        const QImage image = readBmp(bytes);
        QCOMPARE(image.size(), QSize(width, height));
        // The far corner shows that the fill reaches the last pixel of the last row.
        QCOMPARE(image.pixel(width - 1, height - 1), qRgb(1, 2, 3));
    }

    void prefix_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray body("BMxyzw");
        // Builds the eight bytes: a 16-bit count, a 16-bit type and the 32-bit number of bytes
        // that follow.
        auto prefix = [](quint16 count, quint16 type, quint32 length) {
            QByteArray p(8, '\0');
            set16(p, 0, count);
            set16(p, 2, type);
            set32(p, 4, length);
            return p;
        };
        QTest::newRow("valid prefix is skipped") << prefix(1, 0x0100, 6) + body << body;
        QTest::newRow("prefix with nothing after it") << prefix(1, 0x0100, 0) << QByteArray();
        // A prefix that is wrong in any field is not an error: the value comes back unchanged,
        // prefix included.
        QTest::newRow("wrong count") << prefix(2, 0x0100, 6) + body << prefix(2, 0x0100, 6) + body;
        QTest::newRow("wrong type") << prefix(1, 0x0101, 6) + body << prefix(1, 0x0101, 6) + body;
        QTest::newRow("wrong length") << prefix(1, 0x0100, 7) + body << prefix(1, 0x0100, 7) + body;
        QTest::newRow("too short") << prefix(1, 0x0100, 0).left(7) << prefix(1, 0x0100, 0).left(7);
        // Longer than eight bytes, but the first two read as 0x4d42 and not as a count of 1, so a
        // bare bitmap keeps its beginning.
        QTest::newRow("plain bitmap") << QByteArray("BM123456789") << QByteArray("BM123456789");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void prefix()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(stripPhotoPrefix(value), expected);
    }

    void prefixedBitmapDecodes()
    {
        const QImage image = gradient(3, 3);
        const QByteArray bmp = writeBmp(image, 24);
        QByteArray value(8, '\0');
        set16(value, 0, 1);
        set16(value, 2, 0x0100);
        // The length counts the bitmap alone, without the prefix's own eight bytes; one that does
        // not match would leave the prefix in place, and readBmp would not find BM at the start.
        set32(value, 4, quint32(bmp.size()));
        QCOMPARE(readBmp(stripPhotoPrefix(value + bmp)), image);
    }
};

// QImage works without a display, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestBmp)
#include "test_bmp.moc"
