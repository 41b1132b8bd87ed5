#include "photo/picturesize.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QtEndian>

using namespace tolvane::photo;

namespace {

/// An EMR_HEADER with the given bounds and frame, and the " EMF" signature.
QByteArray emfHeader(qint32 l, qint32 t, qint32 r, qint32 b, qint32 fl, qint32 ft, qint32 fr, qint32 fb)
{
    QByteArray h(88, '\0');
    const qint32 fields[] = {1, 88, l, t, r, b, fl, ft, fr, fb, 0x464D4520};
    for (int i = 0; i < 11; ++i)
        qToLittleEndian(fields[i], h.data() + 4 * i);
    return h;
}

/// A placeable metafile header with the given box and units per inch.
QByteArray placeable(qint16 l, qint16 t, qint16 r, qint16 b, quint16 perInch)
{
    QByteArray h(22, '\0');
    qToLittleEndian<quint32>(0x9AC6CDD7, h.data());
    const qint16 box[] = {l, t, r, b};
    for (int i = 0; i < 4; ++i)
        qToLittleEndian(box[i], h.data() + 6 + 2 * i);
    qToLittleEndian(perInch, h.data() + 14);
    return h;
}

QByteArray iconFile(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "ICO");
    return bytes;
}

QByteArray with32(QByteArray bytes, int at, qint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
    return bytes;
}

} // namespace

/// @brief Picture sizes read from headers, in 64-bit arithmetic, against the size bound.
class TestPictureSize : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enhancedMetafile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        constexpr qint32 lowest = std::numeric_limits<qint32>::min();
        constexpr qint32 highest = std::numeric_limits<qint32>::max();
        QTest::newRow("frame at 96 per inch") << emfHeader(0, 0, 99, 49, 0, 0, 2646, 1323) << QSize(100, 50);
        QTest::newRow("frame not at the origin") << emfHeader(0, 0, 0, 0, -1323, -2646, 1323, 0) << QSize(100, 100);
        QTest::newRow("empty frame: the bounds, inclusive") << emfHeader(10, 20, 109, 69, 0, 0, 0, 0) << QSize(100, 50);
        QTest::newRow("frame at the side bound") << emfHeader(0, 0, 0, 0, 0, 0, 216747, 2646) << QSize(8192, 100);
        QTest::newRow("frame a pixel over it") << emfHeader(0, 0, 0, 0, 0, 0, 216773, 2646) << QSize();
        QTest::newRow("frame over the pixel bound") << emfHeader(0, 0, 0, 0, 0, 0, 108400, 108400) << QSize();
        QTest::newRow("largest frame") << emfHeader(0, 0, 99, 99, lowest, lowest, highest, highest) << QSize();
        QTest::newRow("bounds whose difference overflows 32 bits")
            << emfHeader(lowest, lowest, highest, highest, 0, 0, 0, 0) << QSize();
        QTest::newRow("bounds that wrap to a small size in 32 bits")
            << emfHeader(highest - 5, 0, lowest + 5, 9, 0, 0, 0, 0) << QSize();
        QTest::newRow("empty bounds") << emfHeader(5, 5, 4, 4, 0, 0, 0, 0) << QSize();
        QTest::newRow("no signature") << with32(emfHeader(0, 0, 9, 9, 0, 0, 0, 0), 40, 0) << QSize();
        QTest::newRow("another record first") << with32(emfHeader(0, 0, 9, 9, 0, 0, 0, 0), 0, 2) << QSize();
        QTest::newRow("cut short") << emfHeader(0, 0, 9, 9, 0, 0, 0, 0).left(87) << QSize();
    }
    void enhancedMetafile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QCOMPARE(enhancedMetafileSize(bytes), size);
    }

    void placeableMetafile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::newRow("96 per inch") << placeable(0, 0, 100, 50, 96) << QSize(100, 50);
        QTest::newRow("1440 per inch, box turned round") << placeable(1440, 720, 0, 0, 1440) << QSize(96, 48);
        QTest::newRow("largest box at 96 per inch") << placeable(-32768, 0, 32767, 10, 96) << QSize();
        QTest::newRow("one unit per inch") << placeable(0, 0, 100, 100, 1) << QSize();
        QTest::newRow("no units per inch: the records decide") << placeable(0, 0, 100, 100, 0) << QSize(0, 0);
        QTest::newRow("empty box: the records decide") << placeable(0, 0, 0, 100, 96) << QSize(0, 0);
        QTest::newRow("no placeable header") << QByteArray::fromHex("010009000003") << QSize(0, 0);
        QTest::newRow("placeable header cut short") << placeable(0, 0, 100, 50, 96).left(21) << QSize(0, 0);
    }
    void placeableMetafile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QCOMPARE(placeableMetafileSize(bytes), size);
    }

    void iconEntries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("allowed");
        const QByteArray good = iconFile(QImage(30, 20, QImage::Format_ARGB32));
        const qint32 entryData = qFromLittleEndian<qint32>(good.constData() + 18);
        QTest::newRow("written by Qt") << good << true;
        QTest::newRow("bitmap wider than allowed") << with32(good, entryData + 4, 8193) << false;
        QTest::newRow("bitmap taller than allowed") << with32(good, entryData + 8, 2 * 8193) << false;
        QTest::newRow("bitmap of no width") << with32(good, entryData + 4, 0) << false;
        QTest::newRow("most negative height") << with32(good, entryData + 8, std::numeric_limits<qint32>::min()) << false;
        QTest::newRow("entry points past the end") << with32(good, 18, good.size()) << false;
        QTest::newRow("directory cut short") << good.left(21) << false;
        QTest::newRow("no entries") << QByteArray::fromHex("000001000000") << false;
        QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(8, '\0');
        qToBigEndian<quint32>(4096, png.data() + 16);
        qToBigEndian<quint32>(4097, png.data() + 20);
        QTest::newRow("PNG over the pixel bound") << QByteArray::fromHex("00000100010000000000010020000000000016000000") + png << false;
        qToBigEndian<quint32>(4096, png.data() + 20);
        QTest::newRow("PNG at the pixel bound") << QByteArray::fromHex("00000100010000000000010020000000000016000000") + png << true;
    }
    void iconEntries()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, allowed);
        QCOMPARE(iconSizesAllowed(bytes), allowed);
    }
};

QTEST_MAIN(TestPictureSize)
#include "test_picturesize.moc"
