// The tickets' PDF writer: image samples, the file's cross-reference table, photos kept exact
// and texts readable through a PDF reader.

#include "report/pdfdocument.h"
#include "report/pdfpagecanvas.h"
#include "report/ticketpainter.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

using tolvane::report::encodePdfImage;
using tolvane::report::PdfDocument;
using tolvane::report::PdfImage;
using tolvane::report::PdfPageCanvas;
using tolvane::report::WrappedText;

namespace {

// Checks encoded image samples against known bytes, then builds small PDFs in memory and examines
// them both as raw bytes and through command-line PDF tools. The two-page document is drawn on a
// canvas, taken off page by page, added to the document and finished with the fonts the canvas
// gathered. Each test that needs it builds it afresh, which also sets the photo that the extracted
// pixels are compared with. Files for the tools share one temporary directory under different
// names, so the tests need no order among themselves. The size below is in points: 297 mm / 25.4 ×
// 72 = 841.89.
constexpr QSizeF kA4Landscape(841.89, 595.28);

// Undoes zlib compression. The size is the room offered, not the length expected: shorter output
// is cut to its true length, while a damaged stream or one needing more room gives an empty array.
QByteArray inflated(const QByteArray &data, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    // Goes in as the room available and comes back from uncompress as the number of bytes written.
    uLongf length = uLongf(size);
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &length, reinterpret_cast<const Bytef *>(data.constData()),
                   uLong(data.size()))
        != Z_OK)
        return {};
    out.truncate(qsizetype(length));
    return out;
}

// The fixed seed gives the same picture on every call, and noise has no smooth areas, so lossy
// storage would show up as changed pixels. The mask forces full opacity.
QImage noise(QSize size, QImage::Format format)
{
    QImage image(size, format);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    }
    return image;
}

// Returns what the program printed, or an empty string if it could not start, ran over 60 seconds
// or exited with an error. Tools that only write files may print nothing even on success, so their
// callers check the file instead.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Latin letters come from the first family and Chinese ones from the second, so one string can use
// two faces. The second family differs by weight, which gives the font test two Chinese faces to
// look for by name.
QFont textFont(bool bold)
{
    QFont font;
    font.setFamilies(bold ? QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans CJK SC")}
                          : QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(bold ? 22 : 12);
    font.setBold(bold);
    return font;
}

} // namespace

class TestPdfDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A failure here makes Qt Test skip every other test, so none runs without a directory to
    // write to.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void imageSamples_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("stencil");
        QTest::addColumn<QByteArray>("samples");

        QImage rgb(2, 2, QImage::Format_RGB32);
        rgb.setPixel(0, 0, qRgb(1, 2, 3));
        rgb.setPixel(1, 0, qRgb(4, 5, 6));
        rgb.setPixel(0, 1, qRgb(7, 8, 9));
        rgb.setPixel(1, 1, qRgb(10, 11, 12));
        // The escapes are octal, so \10 to \14 are 8 to 12. Three bytes a pixel and no padding
        // between rows make 2 × 2 × 3 = 12 bytes.
        QTest::newRow("RGB, rows from the top") << rgb << false << QByteArray("\1\2\3\4\5\6\7\10\11\12\13\14", 12);

        QImage clear(1, 2, QImage::Format_ARGB32);
        clear.setPixel(0, 0, qRgba(0, 0, 0, 0));
        clear.setPixel(0, 1, qRgba(200, 100, 50, 255));
        // The clear pixel is black underneath, so dropping its alpha would give 0, 0, 0 instead of
        // 255 three times. The opaque one keeps 200, 100, 50, in octal 310, 144, 62.
        QTest::newRow("transparent laid on white") << clear << false << QByteArray("\377\377\377\310\144\62", 6);

        // Ten pixels a row: two bytes a row in the file, where the image's rows are four bytes apart.
        QImage symbol(10, 2, QImage::Format_Mono);
        symbol.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        symbol.fill(1);
        symbol.setPixel(0, 0, 0);
        symbol.setPixel(9, 1, 0);
        // Black is bit 0, the leftmost pixel is the highest bit, and the six spare bits of each
        // row are expected as ones. Row 0 clears its first bit, giving 177 377; row 1 clears pixel
        // 9, the second bit of its second byte, giving 377 277.
        QTest::newRow("one-bit stencil, byte-aligned rows") << symbol << true << QByteArray("\177\377\377\277", 4);
    }

    void imageSamples()
    {
        QFETCH(QImage, image);
        QFETCH(bool, stencil);
        QFETCH(QByteArray, samples);
        const PdfImage encoded = encodePdfImage(image, 6);
        QCOMPARE(encoded.width, image.width());
        QCOMPARE(encoded.height, image.height());
        QCOMPARE(encoded.stencil, stencil);
        // The 16 spare bytes let a slightly overlong result inflate and appear in the comparison,
        // rather than come back as empty.
        QCOMPARE(inflated(encoded.data, samples.size() + 16), samples);
    }

    /// Every entry of the cross-reference table points at its object, as readers that do not
    /// rebuild a broken table need.
    void crossReferencePointsAtObjects()
    {
        const QByteArray pdf = twoPages();
        const qsizetype xref = pdf.lastIndexOf("startxref\n");
        QVERIFY(xref > 0);
        // Skips the ten bytes of "startxref" and its line feed; the next line is the table's byte
        // offset from the start of the file.
        const qsizetype tableAt = pdf.mid(xref + 10).split('\n').first().toLongLong();
        QVERIFY(pdf.mid(tableAt).startsWith("xref\n0 "));
        const QList<QByteArray> lines = pdf.mid(tableAt).split('\n');
        const int count = lines.at(1).split(' ').at(1).toInt();
        // Guards the loop below, which would pass without checking anything if the count failed to
        // parse and came out as 0.
        QVERIFY(count > 10);
        for (int object = 1; object < count; ++object) {
            const QByteArray entry = lines.at(2 + object);
            QCOMPARE(entry.size(), 19); // 20 bytes with its line feed
            const qsizetype offset = entry.left(10).toLongLong();
            QVERIFY2(pdf.mid(offset).startsWith(QByteArray::number(object) + " 0 obj\n"),
                     qPrintable(QStringLiteral("object %1").arg(object)));
        }
        // The count includes object 0, so it is one more than the highest object number, which is
        // what the trailer's size means.
        QVERIFY(pdf.contains("/Size " + QByteArray::number(count)));
    }

    /// A reader gets the photo's pixels back exactly, and the texts as the characters drawn.
    void readersGetPixelsAndTexts()
    {
        const QString path = m_dir.filePath(QStringLiteral("two.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(twoPages());
        // Closing writes out what is still buffered; the tools open the file by its path and could
        // otherwise see only part of it.
        file.close();

        const QString info = run(QStringLiteral("pdfinfo"), {path});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))), qPrintable(info));
        const QString fonts = run(QStringLiteral("pdffonts"), {path});
        // Each face once, a subset of it, embedded, with its map back to text.
        QVERIFY2(fonts.contains(QRegularExpression(QStringLiteral("[A-Z]{6}\\+WenQuanYiZenHei\\s.*yes\\s+yes\\s+yes"))),
                 qPrintable(fonts));
        QVERIFY2(fonts.contains(QRegularExpression(QStringLiteral("[A-Z]{6}\\+NotoSansCJKsc-Bold\\s.*yes\\s+yes\\s+yes"))),
                 qPrintable(fonts));
        // This face is used on both pages. One canvas gathers the glyphs of both, so a second
        // entry would mean a subset for each page.
        QCOMPARE(fonts.count(QStringLiteral("WenQuanYiZenHei")), 1);

        const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("准考证 Ticket 12")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("考生甲")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("国家英语")), qPrintable(text));

        const QString prefix = m_dir.filePath(QStringLiteral("image"));
        run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), path, prefix});
        const QImage extracted(prefix + QStringLiteral("-000.png"));
        QVERIFY(!extracted.isNull());
        // QImage equality also compares formats, and the loaded PNG may have another one than the
        // photo.
        QCOMPARE(extracted.convertToFormat(QImage::Format_RGB32), m_photo);
    }

    /// The trailer names the file by an identifier, and its information says when it was made.
    void fileIdentityAndDate()
    {
        const QByteArray pdf = twoPages();
        const QRegularExpression id(QStringLiteral("/ID \\[<([0-9A-F]{32})> <([0-9A-F]{32})>\\]"));
        // Latin-1 turns each byte into one character, so binary streams elsewhere in the file
        // cannot upset the search.
        const QRegularExpressionMatch match = id.match(QString::fromLatin1(pdf.mid(pdf.lastIndexOf("trailer"))));
        QVERIFY(match.hasMatch());
        QCOMPARE(match.captured(1), match.captured(2));
        QVERIFY(QString::fromLatin1(pdf).contains(
            QRegularExpression(QStringLiteral("/CreationDate \\(D:20\\d{12}\\+00'00'\\)"))));
    }

    /// A JPEG stream goes into the file as it is, for a reader to decode.
    void jpegImageKept()
    {
        QImage photo(24, 32, QImage::Format_RGB32);
        photo.fill(qRgb(200, 120, 40));
        QByteArray jpeg;
        QBuffer jpegBuffer(&jpeg);
        QVERIFY(jpegBuffer.open(QIODevice::WriteOnly));
        QVERIFY(photo.save(&jpegBuffer, "JPG", 90));

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        PdfDocument document(&buffer, kA4Landscape);
        // The JPEG bytes go in directly, without encodePdfImage. The name /I0 has to match the
        // first image in the list. The matrix spans x 1200 to 3600 and y 1200 to 4400, its
        // negative height keeping the photo upright on a page whose y runs downwards.
        document.addPage("q 2400 0 0 -3200 1200 4400 cm /I0 Do Q\n", {PdfImage{24, 32, false, true, jpeg}}, 6);
        document.finish(tolvane::report::PdfFonts());
        const QString path = m_dir.filePath(QStringLiteral("jpeg.pdf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(buffer.data());
        file.close();

        QVERIFY(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).contains(QStringLiteral("jpeg")));
        const QString prefix = m_dir.filePath(QStringLiteral("jpeg"));
        run(QStringLiteral("pdfimages"), {QStringLiteral("-j"), path, prefix});
        QFile extracted(prefix + QStringLiteral("-000.jpg"));
        QVERIFY(extracted.open(QIODevice::ReadOnly));
        // Compared byte for byte, since decoding and encoding again could look the same and still
        // lose quality.
        QCOMPARE(extracted.readAll(), jpeg);

        // Rendered, the photo's colour comes back within the JPEG's error.
        const QString rendered = m_dir.filePath(QStringLiteral("jpeg-page"));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-singlefile"),
                                         QStringLiteral("-png"), path, rendered});
        const QImage page(rendered + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        // At 72 dpi a pixel is a point. With 1200 units to the inch, the photo's centre at 2400,
        // 2800 falls on pixel 144, 168, so this sample lies well inside it.
        const QRgb middle = page.pixel(144, 170);
        QVERIFY2(std::abs(qRed(middle) - 200) < 8 && std::abs(qGreen(middle) - 120) < 8 && std::abs(qBlue(middle) - 40) < 8,
                 qPrintable(QString::number(middle, 16)));
    }

private:
    /// Two pages: texts in two faces and a noisy photo on the first, a text on the second.
    QByteArray twoPages()
    {
        m_photo = noise(QSize(120, 160), QImage::Format_RGB32);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        PdfDocument document(&buffer, kA4Landscape, QStringLiteral("准考证"));
        PdfPageCanvas canvas;
        // The texts are wrapped at the document's own resolution, so their boxes, such as 4000 ×
        // 400, are in the same units as the positions on the page.
        const double dpi = PdfDocument::kUnitsPerInch;
        canvas.save();
        canvas.text(WrappedText(QStringLiteral("准考证 Ticket 12"), textFont(false), QSizeF(4000, 400), Qt::AlignLeft, dpi),
                    QPointF(1000, 1000));
        canvas.text(WrappedText(QStringLiteral("国家英语"), textFont(true), QSizeF(4000, 600), Qt::AlignLeft, dpi),
                    QPointF(1000, 2000));
        canvas.image(QRectF(6000, 1000, 1500, 2000), m_photo, m_photo.rect());
        canvas.restore();
        // Taking the page leaves the canvas ready for the next one, while its fonts go on
        // collecting across pages.
        PdfPageCanvas::Page page = canvas.takePage();
        document.addPage(page.content, {encodePdfImage(page.images.first(), 6)}, 6);
        canvas.text(WrappedText(QStringLiteral("考生甲"), textFont(false), QSizeF(4000, 400), Qt::AlignLeft, dpi),
                    QPointF(1000, 1000));
        page = canvas.takePage();
        document.addPage(page.content, {}, 6);
        // Fonts are handed over last, once both pages have added their glyphs; the buffer is read
        // only after finishing, which completes the file.
        document.finish(canvas.fonts());
        return buffer.data();
    }

    QTemporaryDir m_dir;
    // Set by twoPages(); null until that has run.
    QImage m_photo;
};

// Laying out text needs a GUI application object, so the guiless main would not do here.
QTEST_MAIN(TestPdfDocument)
#include "test_pdfdocument.moc"
