// Photos in a PDF: the format's names, JPEG streams of camera-like photos and their error, and
// which images a page's photo setting turns into JPEG.

#include "photo/bmp.h"
#include "photos.h"
#include "report/pdfdocument.h"
#include "report/photoformat.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>

#include <random>

using tolvane::report::PdfImage;
using tolvane::report::PhotoFormat;

// Encodes images in memory and decodes the JPEG streams again with Qt's reader, so the encoder is
// judged by the picture that comes back and by its size, not by fixed bytes. Table rows settle the
// name parsing and the choice between JPEG, lossless and stencil. The optional format is declared
// as a metatype because names_data stores it in a test column; an empty optional stands for a name
// that is not accepted.
Q_DECLARE_METATYPE(std::optional<PhotoFormat>)

namespace {

QImage decodeJpeg(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

} // namespace

class TestPhotoFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<PhotoFormat>>("format");
        QTest::newRow("jpeg") << "jpeg" << std::optional(PhotoFormat::Jpeg);
        QTest::newRow("lossless") << "lossless" << std::optional(PhotoFormat::Lossless);
        QTest::newRow("capitals are another name") << "JPEG" << std::optional<PhotoFormat>();
        QTest::newRow("png") << "png" << std::optional<PhotoFormat>();
        QTest::newRow("empty") << "" << std::optional<PhotoFormat>();
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<PhotoFormat>, format);
        QCOMPARE(tolvane::report::parsePhotoFormat(name), format);
        // An empty optional has no format to turn back into a name, so only accepted names make
        // the round trip.
        if (format)
            QCOMPARE(tolvane::report::photoFormatName(*format), name);
    }

    // Each camera-like photo, as the program stores it (a BMP), comes back from its quality-90 JPEG
    // with a small error, in a baseline stream a tenth of its lossless size or less.
    void cameraPhotosAsJpeg()
    {
        // Without the reader each decode would give a null image, and the size check below would
        // fail for a reason that has nothing to do with the encoder.
        QVERIFY2(QImageReader::supportedImageFormats().contains("jpeg"), "Qt's JPEG reader is needed");
        // The fixed seed repeats the same random sequence in each run. The five photos draw on one
        // generator, so each depends on those before it.
        std::mt19937 random(1);
        for (int i = 0; i < 5; ++i) {
            const QImage stored = tolvane::photo::readBmp(tolvane::photo::writeBmp(tolvane::test::cameraPhoto(random), 24));
            const QByteArray jpeg = tolvane::report::encodeJpeg(stored);
            QVERIFY(jpeg.startsWith("\xFF\xD8"));
            // In JPEG scan data an FF byte is followed by 00 or a restart marker, so these frame
            // markers cannot turn up there by chance.
            QVERIFY(jpeg.contains("\xFF\xC0")); // baseline
            QVERIFY(!jpeg.contains("\xFF\xC2")); // not progressive
            const QImage decoded = decodeJpeg(jpeg);
            QCOMPARE(decoded.size(), stored.size());
            const double error = tolvane::test::psnr(decoded, stored);
            // With the usual peak of 255, 34 dB is a root mean square error of about 5 levels.
            QVERIFY2(error >= 34, qPrintable(QStringLiteral("photo %1: %2 dB").arg(i).arg(error)));
            const PdfImage lossless = tolvane::report::encodePdfImage(stored, 6);
            QVERIFY2(jpeg.size() * 10 <= lossless.data.size(),
                     qPrintable(QStringLiteral("%1 bytes against %2").arg(jpeg.size()).arg(lossless.data.size())));
        }
    }

    void whatBecomesJpeg_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<PhotoFormat>("format");
        QTest::addColumn<bool>("jpeg");
        QTest::addColumn<bool>("stencil");
        QImage photo(12, 16, QImage::Format_RGB32);
        photo.fill(QColor(40, 120, 200));
        QImage symbol(21, 21, QImage::Format_Mono);
        symbol.fill(1);
        QTest::newRow("photo, jpeg") << photo << PhotoFormat::Jpeg << true << false;
        QTest::newRow("photo, lossless") << photo << PhotoFormat::Lossless << false << false;
        // The one-bit symbol stays a stencil under both settings; the format only decides what
        // happens to the photo.
        QTest::newRow("check-in symbol, jpeg") << symbol << PhotoFormat::Jpeg << false << true;
        QTest::newRow("check-in symbol, lossless") << symbol << PhotoFormat::Lossless << false << true;
    }
    void whatBecomesJpeg()
    {
        QFETCH(QImage, image);
        QFETCH(PhotoFormat, format);
        QFETCH(bool, jpeg);
        QFETCH(bool, stencil);
        const PdfImage encoded = tolvane::report::encodePdfPhoto(image, format, 6);
        QCOMPARE(encoded.jpeg, jpeg);
        QCOMPARE(encoded.stencil, stencil);
        QCOMPARE(encoded.width, image.width());
        QCOMPARE(encoded.height, image.height());
        // Only the JPEG row holds a stream that decodeJpeg can read.
        if (jpeg)
            QVERIFY(tolvane::test::psnr(decodeJpeg(encoded.data), image.convertToFormat(QImage::Format_RGB32)) >= 34);
    }

    // What shows through a transparent pixel is the ticket's white ground.
    void transparentPixelsOnWhite()
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        // Qt::transparent is black with zero alpha, so an encoder that merely dropped the alpha
        // would give black, not white.
        image.fill(Qt::transparent);
        const QImage decoded = decodeJpeg(tolvane::report::encodeJpeg(image));
        // A limit of 250 instead of 255 leaves room for JPEG's rounding.
        QVERIFY(qGray(decoded.pixel(8, 8)) >= 250);
    }
};

QTEST_MAIN(TestPhotoFormat)
#include "test_photoformat.moc"
