// The PDF page canvas against Qt's own painter: glyphs land where the layout puts them, marks
// and stacked letters included, underlines run under the whole text whichever way it reads,
// and a reader copies the text back as typed.

#include "children.h"
#include "fontsetup.h"
#include "report/pdfdocument.h"
#include "report/pdfpagecanvas.h"
#include "report/ticketcanvas.h"
#include "report/ticketpainter.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::report;

namespace {

constexpr double kDpi = PdfDocument::kUnitsPerInch;
// A small page, 4 × 1 inches: rendered at the layout's own resolution, a pixel is a unit.
constexpr QSizeF kPagePoints(288, 72);
const QPointF kTopLeft(200, 100);
const QSizeF kBox(4400, 1000);

/// The pixels darker than middle grey.
QImage inkOf(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QImage ink(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *from = grey.constScanLine(y);
        uchar *to = ink.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            to[x] = from[x] < 128 ? 1 : 0;
    }
    return ink;
}

QRect boundsOf(const QImage &ink)
{
    QRect bounds;
    for (int y = 0; y < ink.height(); ++y) {
        const uchar *line = ink.constScanLine(y);
        for (int x = 0; x < ink.width(); ++x) {
            if (line[x])
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

/// The share of pixels inked in both images among those inked in either, above row @p bottom.
double overlap(const QImage &a, const QImage &b, int bottom)
{
    qint64 both = 0;
    qint64 either = 0;
    for (int y = 0; y < std::min({a.height(), b.height(), bottom}); ++y) {
        const uchar *lineA = a.constScanLine(y);
        const uchar *lineB = b.constScanLine(y);
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            both += lineA[x] && lineB[x];
            either += lineA[x] || lineB[x];
        }
    }
    return either > 0 ? double(both) / double(either) : 0;
}

} // namespace

class TestPdfPageCanvas : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    /// A roster's thumbnail keeps no more pixels than a portrait has across its box, so that a
    /// 4096 x 4096 photo costs a file what a captured one does; its colours survive the scaling.
    void thumbnailsArePortraitSized_data()
    {
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<QSize>("kept");
        const QSizeF box(170, 220); // a roster's 17 x 22 mm box at 254 units an inch
        QTest::newRow("a portrait as it is") << QSize(120, 160) << QSize(120, 160);
        QTest::newRow("smaller than a portrait") << QSize(60, 80) << QSize(60, 80);
        QTest::newRow("4096 x 4096") << QSize(4096, 4096) << QSize(120, 156);
        QTest::newRow("wide") << QSize(4096, 600) << QSize(120, 156);
    }
    void thumbnailsArePortraitSized()
    {
        QFETCH(QSize, photo);
        QFETCH(QSize, kept);
        QImage image(photo, QImage::Format_RGB32);
        image.fill(qRgb(200, 40, 10));
        PdfPageCanvas canvas;
        const QRectF box(QPointF(10, 10), QSizeF(170, 220));
        drawPhotoCovering(canvas, box, image);
        const PdfPageCanvas::Page page = canvas.takePage();
        QCOMPARE(page.images.size(), 1);
        const QImage placed = page.images.first();
        QVERIFY2(placed.width() <= kept.width() && placed.height() <= kept.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(placed.width()).arg(placed.height())));
        QVERIFY(placed.width() >= kept.width() * 2 / 3 || photo.width() < kept.width());
        QCOMPARE(placed.pixel(placed.width() / 2, placed.height() / 2), qRgb(200, 40, 10));
    }

    void glyphsWhereQtPutsThem_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("underline");
        QTest::newRow("decomposed marks") << "Noto Sans" << QStringLiteral("Nguye\u0302\u0303n") << false;
        // No composed form: the marks stack by the font's own positions, the second above the first.
        QTest::newRow("marks stacked on a bare letter") << "Noto Sans" << QStringLiteral("q\u0302\u0303 x\u0323\u0302")
                                                         << false;
        QTest::newRow("Arabic vowel marks") << "Noto Naskh Arabic" << QStringLiteral("بِسْمِ ٱللَّهِ") << false;
        QTest::newRow("Tibetan stacks") << "Noto Serif Tibetan" << QStringLiteral("བསྒྲུབས་") << false;
        QTest::newRow("right-to-left underlined") << "Noto Naskh Arabic" << QStringLiteral("ئابدۇرەھىم") << true;
        QTest::newRow("left-to-right underlined") << "Noto Sans" << QStringLiteral("Ticket 12") << true;
        QTest::newRow("ligatures") << "Noto Serif" << QStringLiteral("official affix") << false;
    }

    /// The page a reader renders has the ink Qt's painter puts down for the same layout, and
    /// the text copies back as typed.
    void glyphsWhereQtPutsThem()
    {
        QFETCH(QString, family);
        QFETCH(QString, text);
        QFETCH(bool, underline);
        if (!QFontDatabase::families().contains(family))
            QSKIP(qPrintable(family + QStringLiteral(" is not installed")));
        QFont font(family);
        font.setPointSizeF(15);
        font.setUnderline(underline);
        const WrappedText wrapped(text, font, kBox, Qt::AlignLeft | Qt::AlignTop, kDpi);

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        PdfDocument document(&buffer, kPagePoints);
        PdfPageCanvas canvas;
        canvas.text(wrapped, kTopLeft);
        const PdfPageCanvas::Page page = canvas.takePage();
        QVERIFY(page.images.isEmpty());
        document.addPage(page.content, {}, 6);
        document.finish(canvas.fonts());
        const QString pdf = m_dir.filePath(QStringLiteral("text.pdf"));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(buffer.data());
        file.close();

        const QString prefix = m_dir.filePath(QStringLiteral("text"));
        QCOMPARE(runChild(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-gray"),
                                                       QStringLiteral("-singlefile"), pdf, prefix})
                     .status,
                 0);
        const QImage rendered(prefix + QStringLiteral(".pgm"));
        QVERIFY(!rendered.isNull());

        QImage painted(rendered.size(), QImage::Format_RGB32);
        painted.fill(Qt::white);
        {
            QPainter painter(&painted);
            PainterCanvas(painter).text(wrapped, kTopLeft);
        }

        const QImage pdfInk = inkOf(rendered);
        const QImage qtInk = inkOf(painted);
        const QRect pdfBounds = boundsOf(pdfInk);
        const QRect qtBounds = boundsOf(qtInk);
        QVERIFY(!qtBounds.isEmpty());
        // A few units apart at most: a mark placed by x alone would sit a tenth of the size off,
        // and an underline short of a right-to-left run's width would end inside the text. An
        // underline may lie a little lower than Qt's (a sixth of a millimetre).
        const auto near = [](int a, int b, int by) { return std::abs(a - b) <= by; };
        QVERIFY2(near(pdfBounds.left(), qtBounds.left(), 4) && near(pdfBounds.right(), qtBounds.right(), 4)
                     && near(pdfBounds.top(), qtBounds.top(), 4)
                     && near(pdfBounds.bottom(), qtBounds.bottom(), underline ? 10 : 4),
                 qPrintable(QStringLiteral("PDF %1,%2 %3x%4, Qt %5,%6 %7x%8")
                                .arg(pdfBounds.x())
                                .arg(pdfBounds.y())
                                .arg(pdfBounds.width())
                                .arg(pdfBounds.height())
                                .arg(qtBounds.x())
                                .arg(qtBounds.y())
                                .arg(qtBounds.width())
                                .arg(qtBounds.height())));
        // The glyphs' ink, above the baseline where an underline would run, is the same ink.
        const QTextLine line = wrapped.layout()->lineAt(0);
        const int baseline = int(kTopLeft.y() + line.y() + line.ascent());
        const double shared = overlap(pdfInk, qtInk, underline ? baseline : qtBounds.bottom() + 1);
        QVERIFY2(shared > 0.85, qPrintable(QString::number(shared)));

        const QString copied = QString::fromUtf8(runChild(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out);
        QCOMPARE(comparableText(copied), comparableText(text));
    }

private:
    QTemporaryDir m_dir;
};

// The scripts' faces come from the tests' font cache, as a desk with Noto installed has them;
// without the cache the machine's own fonts serve and the rows whose face is missing skip.
int main(int argc, char **argv)
{
    QTemporaryDir fonts;
    const tolvane::test::FontConfig config =
        tolvane::test::writeFontConfig(tolvane::test::FontSetup::Noto, fonts.path());
    if (!config.file.isEmpty())
        qputenv("FONTCONFIG_FILE", config.file.toLocal8Bit());
    QGuiApplication app(argc, argv);
    TestPdfPageCanvas test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pdfpagecanvas.moc"
