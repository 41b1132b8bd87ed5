// Painting one ticket onto a page image at 96 dpi: element anchors, photo placement and clipping, texts.

#include "photos.h"
#include "photo/bmp.h"
#include "report/ticketlayout.h"
#include "report/ticketpainter.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::report;

Q_DECLARE_METATYPE(TicketData)


namespace {

constexpr int kDpi = 96;
constexpr double kPxPerMm = kDpi / 25.4;

QImage blankPage(int dpi = kDpi)
{
    const TicketLayout layout;
    const double pxPerMm = dpi / 25.4;
    QImage page(qRound(layout.pageSize().width() * pxPerMm), qRound(layout.pageSize().height() * pxPerMm),
                QImage::Format_RGB32);
    const int dpm = qRound(dpi / 0.0254);
    page.setDotsPerMeterX(dpm);
    page.setDotsPerMeterY(dpm);
    page.fill(Qt::white);
    return page;
}

QImage pageWith(const QList<TicketData> &tickets, int dpi = kDpi)
{
    QImage page = blankPage(dpi);
    QPainter painter(&page);
    const TicketPainter ticketPainter(TicketLayout(), dpi);
    for (int i = 0; i < tickets.size(); ++i)
        ticketPainter.paint(painter, i, tickets.at(i));
    return page;
}

TicketData ticketOf(std::initializer_list<std::pair<const char *, QString>> values)
{
    TicketData data;
    for (const auto &[field, text] : values)
        data.texts.insert(QString::fromLatin1(field), text);
    return data;
}

/// What zbar reads in @p image: one line per symbol found, empty when it finds none.
QString decodeWithZbar(const QImage &image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("code.png"));
    if (!image.save(file))
        return QStringLiteral("<cannot save>");
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    if (!zbar.waitForFinished(30000))
        return QStringLiteral("<zbarimg did not finish>");
    // zbarimg exits with 4 when the picture holds no symbol.
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

QRect toPixels(const QRectF &mm)
{
    return QRectF(mm.x() * kPxPerMm, mm.y() * kPxPerMm, mm.width() * kPxPerMm, mm.height() * kPxPerMm).toRect();
}

int countPixels(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &match)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            n += match(image.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

bool isInk(QRgb c)
{
    return qGray(c) < 128;
}

/// Dark pixels within @p radius pixels of the point @p mm.
int inkNear(const QImage &image, QPointF mm, int radius = 2)
{
    const QPoint p(qRound(mm.x() * kPxPerMm), qRound(mm.y() * kPxPerMm));
    return countPixels(image, QRect(p - QPoint(radius, radius), QSize(2 * radius + 1, 2 * radius + 1)), isInk);
}

/// Bounding box of the pixels of exactly @p colour.
QRect boundsOf(const QImage &image, QRgb colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

/// The longest value every text field holds: 50 bytes, as wide as text gets.
TicketData longestTexts()
{
    TicketData data;
    const TicketLayout layout;
    for (const TicketElement &element : layout.elements()) {
        if (element.kind == tolvane::report::ElementKind::DataText)
            data.texts.insert(element.field, QStringLiteral("W").repeated(50));
    }
    return data;
}

} // namespace

class TestTicketPainter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void frameCorners_data();
    void frameCorners();
    void captionsHaveInk_data();
    void captionsHaveInk();
    void photo_data();
    void photo();
    void largePhotoReadInPartPrintsTheSame_data();
    void largePhotoReadInPartPrintsTheSame();
    void dataTexts_data();
    void dataTexts();
    void chineseCaptionsUseGlyphs_data();
    void chineseCaptionsUseGlyphs();
    void textsAreNotClipped();
    void longTextsStayInTheirTicket_data();
    void longTextsStayInTheirTicket();
    void checkInCode_data();
    void checkInCode();
    void textsStayOffTheCode_data();
    void textsStayOffTheCode();
    void examNumberWrapsBeforeTheCode();
    void linesBreakAlikeAtEveryResolution_data();
    void linesBreakAlikeAtEveryResolution();
    void overflowingTextsShrink_data();
    void overflowingTextsShrink();
    void unshownTexts_data();
    void unshownTexts();
};

void TestTicketPainter::frameCorners_data()
{
    QTest::addColumn<int>("tickets");
    QTest::addColumn<QPointF>("corner"); // mm from the page's top-left
    QTest::addColumn<bool>("ink");
    // Frame at (8.47, 21.17), 118.80 x 148.43 mm inside a band whose origin is (10, 10) on the
    // left and (151, 10) on the right.
    QTest::newRow("left ticket, top-left corner") << 1 << QPointF(10 + 8.47, 10 + 21.17) << true;
    QTest::newRow("left ticket, bottom-right corner")
        << 1 << QPointF(10 + 8.47 + 118.80, 10 + 21.17 + 148.43) << true;
    QTest::newRow("right ticket, top-left corner") << 2 << QPointF(151 + 8.47, 10 + 21.17) << true;
    QTest::newRow("right ticket, bottom-right corner")
        << 2 << QPointF(151 + 8.47 + 118.80, 10 + 21.17 + 148.43) << true;
    QTest::newRow("no right ticket with one record") << 1 << QPointF(151 + 8.47, 10 + 21.17) << false;
    // 5 mm inside the frame's corner is the white fill.
    QTest::newRow("inside the frame is white") << 1 << QPointF(10 + 8.47 + 5, 10 + 21.17 + 5) << false;
}

void TestTicketPainter::frameCorners()
{
    QFETCH(int, tickets);
    QFETCH(QPointF, corner);
    QFETCH(bool, ink);
    const QImage page = pageWith(QList<TicketData>(tickets));
    QCOMPARE(inkNear(page, corner) > 0, ink);
}

void TestTicketPainter::captionsHaveInk_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"QRLabel1", "QRLabel2", "QRLabel3", "QRLabel5", "QRLabel11", "QRLabel12"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTicketPainter::captionsHaveInk()
{
    QFETCH(QString, name);
    // A blank ticket still carries every caption, at the element's place.
    const QImage page = pageWith({TicketData()});
    const QRectF rect = TicketLayout().element(name)->rect.translated(10, 10);
    QVERIFY(countPixels(page, toPixels(rect), isInk) > 20);
}

void TestTicketPainter::photo_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QSize>("visible"); // pixels of the photo on the page
    const QByteArray portrait = solidPhoto(Qt::red, {120, 160});
    // 31.75 x 42.33 mm at 96 dpi is exactly 120 x 160 pixels: the portrait fills the box.
    QTest::newRow("portrait fills the box") << portrait << QSize(120, 160);
    // Centred and clipped to the box: only the box's 120 x 160 pixels show.
    QTest::newRow("large photo clipped to the box") << solidPhoto(Qt::red, {240, 320}) << QSize(120, 160);
    QTest::newRow("wide photo clipped at the sides") << solidPhoto(Qt::red, {200, 100}) << QSize(120, 100);
    // Natural size, never stretched.
    QTest::newRow("small photo keeps its size") << solidPhoto(Qt::red, {60, 80}) << QSize(60, 80);
    // The stored value may carry an 8-byte prefix: count 1, type 0x0100, length of the rest.
    QByteArray prefixed;
    QDataStream out(&prefixed, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(1) << quint16(0x0100) << quint32(portrait.size());
    prefixed += portrait;
    QTest::newRow("stored prefix") << prefixed << QSize(120, 160);
    QTest::newRow("unreadable bytes print nothing") << QByteArray("not a bitmap at all") << QSize();
    QTest::newRow("no photo") << QByteArray() << QSize();
}

void TestTicketPainter::photo()
{
    QFETCH(QByteArray, value);
    QFETCH(QSize, visible);
    TicketData data;
    data.photo = value;
    const QImage page = pageWith({data});
    const QRgb red = qRgb(255, 0, 0);
    const QRect bounds = boundsOf(page, red);
    if (visible.isEmpty()) {
        QVERIFY(bounds.isNull());
        return;
    }
    QCOMPARE(bounds.size(), visible);
    QCOMPARE(countPixels(page, bounds, [red](QRgb c) { return c == red; }), visible.width() * visible.height());
    // Centred in the photo box (80.70, 51.06, 31.75 x 42.33 mm) of the left band at (10, 10).
    const QPointF centre = QRectF(10 + 80.70, 10 + 51.06, 31.75, 42.33).center() * kPxPerMm;
    QVERIFY2(qAbs(QRectF(bounds).center().x() - centre.x()) <= 1.0, qPrintable(QString::number(bounds.x())));
    QVERIFY2(qAbs(QRectF(bounds).center().y() - centre.y()) <= 1.0, qPrintable(QString::number(bounds.y())));
}

void TestTicketPainter::largePhotoReadInPartPrintsTheSame_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("2500 x 2100") << QSize(2500, 2100);
    QTest::newRow("odd sides, 1501 x 3001") << QSize(1501, 3001);
    QTest::newRow("one side over the part") << QSize(300, 1500);
}

/// A photo larger than a box can show is read only in its centred part; the ticket prints the
/// same pixels as from the whole photo, on a screen's resolution and a printer's.
void TestTicketPainter::largePhotoReadInPartPrintsTheSame()
{
    QFETCH(QSize, size);
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 7 & 0xff, y * 5 & 0xff, (x + y) & 0xff));
    TicketData data;
    data.photo = photo::writeBmp(picture, 24);
    const PreparedTicket part = prepareTicket(data);
    QVERIFY(part.photo.width() <= kTicketPhotoPart && part.photo.height() <= kTicketPhotoPart);
    QCOMPARE(part.photoSize, size);
    PreparedTicket whole = part;
    whole.photo = photo::readBmp(data.photo);
    whole.photoSize = QSize();
    whole.photoOrigin = QPoint();
    for (const int dpi : {kDpi, 300}) {
        QImage fromPart = blankPage(dpi);
        QImage fromWhole = blankPage(dpi);
        {
            const TicketPainter painter(TicketLayout(), dpi);
            QPainter onPart(&fromPart);
            painter.paint(onPart, 0, part);
            QPainter onWhole(&fromWhole);
            painter.paint(onWhole, 0, whole);
        }
        QVERIFY2(fromPart == fromWhole, qPrintable(QString::number(dpi)));
    }
}

void TestTicketPainter::dataTexts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // Each value prints at its data text's place; an empty one (null) prints nothing.
    QTest::newRow("name") << "Name" << "QRDBText2" << QStringLiteral("张三");
    QTest::newRow("room") << "ExamRoom" << "QRDBText9" << QStringLiteral("3");
    QTest::newRow("exam number") << "ExamNumber" << "QRDBText1" << QStringLiteral("2024010307");
    QTest::newRow("null prints nothing") << "Phone" << "QRDBText5" << QString();
}

void TestTicketPainter::dataTexts()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, text);
    TicketData data;
    data.texts.insert(field, text);
    const QImage page = pageWith({data});
    const QRectF rect = TicketLayout().element(name)->rect.translated(10, 10);
    const int ink = countPixels(page, toPixels(rect), isInk);
    QCOMPARE(ink > 0, !text.isEmpty());
}

void TestTicketPainter::chineseCaptionsUseGlyphs_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("heading") << "QRLabel1";
    QTest::newRow("spaced caption") << "QRLabel3";
    QTest::newRow("exam time caption") << "QRLabel11";
}

void TestTicketPainter::chineseCaptionsUseGlyphs()
{
    QFETCH(QString, name);
    // The Arial face list falls back to a face that has the Chinese characters: every
    // character gets a real glyph (index 0 would be the missing-glyph box).
    const TicketLayout ticket;
    const auto &element = *ticket.element(name);
    QTextLayout layout(element.text, TicketPainter::fontFor(element));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    bool cjkFace = false;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes())
            QVERIFY(glyph != 0);
        const QString family = run.rawFont().familyName();
        cjkFace = cjkFace || family.contains(QStringLiteral("CJK")) || family.contains(QStringLiteral("WenQuanYi"));
    }
    QVERIFY(cjkFace);
}

void TestTicketPainter::textsAreNotClipped()
{
    // The design width of the name is 13.76 mm; a longer name runs on past it.
    TicketData data;
    data.texts.insert(QStringLiteral("Name"), QStringLiteral("欧阳诸葛司马长名字"));
    const QImage page = pageWith({data});
    const QRectF design = TicketLayout().element(u"QRDBText2")->rect.translated(10, 10);
    const QRectF beyond(design.right() + 1, design.top(), 20, design.height());
    QVERIFY(countPixels(page, toPixels(beyond), isInk) > 0);
}

void TestTicketPainter::linesBreakAlikeAtEveryResolution_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("screen, 96 dpi") << 96;
    QTest::newRow("screen zoomed to 125 %, 120 dpi") << 120;
    QTest::newRow("printer, 300 dpi") << 300;
    QTest::newRow("printer, 600 dpi") << 600;
}

// A screen rounds a 22-point font to whole pixels (29 at 96 dpi, against 29.33 on paper): a text
// laid out for the screen itself would fit eleven of the heading's characters in a box where the
// printer fits ten. The lines break where the printer breaks them, at every resolution.
void TestTicketPainter::linesBreakAlikeAtEveryResolution()
{
    QFETCH(int, dpi);
    const QString text = QStringLiteral("国家英语四级考试准考证").repeated(2);
    QFont font;
    font.setFamilies(TicketLayout::fontFamilies(true));
    font.setPointSizeF(22);
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QSizeF boxMm(84.9, 60);
    // Ink bands (lines) and the first line's right end, in millimetres, at a resolution.
    const auto measure = [&](int at) {
        const double perMm = at / 25.4;
        QImage image(qRound(boxMm.width() * perMm) + 2, qRound(boxMm.height() * perMm), QImage::Format_RGB32);
        const int dpm = qRound(at / 0.0254);
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            tolvane::report::drawWrappedText(painter, text, font,
                                             QRectF(0, 0, boxMm.width() * perMm, boxMm.height() * perMm));
        }
        int lines = 0;
        bool inLine = false;
        int firstLineEnd = -1;
        for (int y = 0; y < image.height(); ++y) {
            int right = -1;
            for (int x = 0; x < image.width(); ++x) {
                if (isInk(image.pixel(x, y)))
                    right = x;
            }
            if (right >= 0 && !inLine)
                ++lines;
            if (right >= 0 && lines == 1)
                firstLineEnd = std::max(firstLineEnd, right);
            inLine = right >= 0;
        }
        return std::pair<int, double>(lines, firstLineEnd / perMm);
    };
    const auto printed = measure(1200);
    const auto shown = measure(dpi);
    QCOMPARE(printed.first, 3); // ten characters, ten more, two
    QCOMPARE(shown.first, printed.first);
    QVERIFY2(qAbs(shown.second - printed.second) < 0.5,
             qPrintable(QStringLiteral("first line ends at %1 mm, printed at %2 mm").arg(shown.second).arg(printed.second)));
}

void TestTicketPainter::longTextsStayInTheirTicket_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("below"); // the caption of the row under the text; empty for the last row
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reachesTheFrame");
    QTest::newRow("exam time of 25 characters") << "ExamTime" << "QRDBText11" << QString()
                                                << QStringLiteral("2024年6月15日上午9:00至11:20笔试考试") << true;
    QTest::newRow("college of 30 Chinese characters")
        << "College" << "QRDBText6" << "QRLabel7" << QStringLiteral("国").repeated(30) << true;
    QTest::newRow("name of 6 bytes") << "Name" << "QRDBText2" << "QRLabel4" << QStringLiteral("王小明") << false;
}

void TestTicketPainter::longTextsStayInTheirTicket()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(QString, below);
    QFETCH(QString, text);
    QFETCH(bool, reachesTheFrame);
    const TicketLayout layout;
    const QPointF origin = layout.bandOrigin(0);
    TicketData data;
    data.texts.insert(field, text);
    const QImage page = pageWith({data});
    const QImage blank = pageWith({TicketData()});
    const TicketElement &element = *layout.element(name);
    // The text's own room: from its place to the frame's right edge, down to the row below.
    const QRect room = toPixels(layout.textBox(element).translated(origin)).adjusted(-1, -1, 1, 1);
    const QRect frame = toPixels(layout.frame().translated(origin)).adjusted(-1, -1, 1, 1);
    int strayInk = 0;
    int ownInk = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            if (!isInk(page.pixel(x, y)) || isInk(blank.pixel(x, y)))
                continue;
            ++(room.contains(x, y) && frame.contains(x, y) ? ownInk : strayInk);
        }
    }
    QCOMPARE(strayInk, 0);
    QVERIFY(ownInk > 0);
    if (!below.isEmpty()) {
        // Nothing lands on the row below: its caption and its value's place stay as blank.
        const TicketElement &next = *layout.element(below);
        const QRect row = toPixels(QRectF(layout.frame().left(), next.rect.top(), layout.frame().width(),
                                          next.rect.height())
                                       .translated(origin))
                              .adjusted(1, 0, -1, 0);
        QCOMPARE(page.copy(row), blank.copy(row));
    }
    // A long text runs up to the frame's right edge before it wraps.
    const QRect edge = toPixels(QRectF(layout.frame().right() - 8, element.rect.top(), 7, element.rect.height())
                                    .translated(origin));
    QCOMPARE(countPixels(page, edge, isInk) > 0, reachesTheFrame);
}

void TestTicketPainter::checkInCode_data()
{
    QTest::addColumn<TicketData>("left");
    QTest::addColumn<TicketData>("right");
    QTest::addColumn<QString>("leftCode"); // empty: no code
    QTest::addColumn<QString>("rightCode");
    const QString exam = QStringLiteral("2024010307");
    const QString card = QStringLiteral("11010519491231002X");
    QTest::newRow("two tickets")
        << ticketOf({{"ExamNumber", exam}, {"IDCard", card}, {"Name", QStringLiteral("张三")}})
        << ticketOf({{"ExamNumber", QStringLiteral("2024010308")}, {"IDCard", QStringLiteral("110105194912310037")}})
        << exam + u';' + card << QStringLiteral("2024010308;110105194912310037");
    QTest::newRow("no identity card") << ticketOf({{"ExamNumber", exam}}) << TicketData() << exam + u';'
                                      << QString();
    QTest::newRow("no exam number, no code") << ticketOf({{"IDCard", card}, {"Name", QStringLiteral("张三")}})
                                             << TicketData() << QString() << QString();
    QTest::newRow("longest values") << longestTexts() << TicketData()
                                    << QStringLiteral("W").repeated(50) + u';' + QStringLiteral("W").repeated(50)
                                    << QString();
}

void TestTicketPainter::checkInCode()
{
    QFETCH(TicketData, left);
    QFETCH(TicketData, right);
    QFETCH(QString, leftCode);
    QFETCH(QString, rightCode);
    constexpr int dpi = 300;
    const double pxPerMm = dpi / 25.4;
    const TicketLayout layout;
    const QImage page = pageWith({left, right}, dpi);
    const QStringList expected{leftCode, rightCode};
    for (int index = 0; index < 2; ++index) {
        const QRectF boxMm = layout.checkInCodeBox().translated(layout.bandOrigin(index));
        const QRect box = QRectF(boxMm.topLeft() * pxPerMm, boxMm.size() * pxPerMm).toRect();
        const QImage code = page.copy(box);
        QCOMPARE(decodeWithZbar(code), expected[index]);
        const QRect symbol = boundsOf(code, qRgb(0, 0, 0));
        if (expected[index].isEmpty()) {
            QVERIFY(symbol.isNull());
            continue;
        }
        // At least 14 mm square, with a clear margin round it inside the box: the quiet zone.
        QVERIFY2(symbol.width() >= 14 * pxPerMm, qPrintable(QString::number(symbol.width() / pxPerMm)));
        // Square, give or take the rounding of a module's edge to a pixel.
        QVERIFY(qAbs(symbol.width() - symbol.height()) <= 1);
        QCOMPARE(countPixels(code, code.rect(), isInk), countPixels(code, symbol, isInk));
        const int quiet = qMin(qMin(symbol.left(), symbol.top()),
                               qMin(code.width() - 1 - symbol.right(), code.height() - 1 - symbol.bottom()));
        QVERIFY(quiet >= 1);
    }
}

void TestTicketPainter::textsStayOffTheCode_data()
{
    QTest::addColumn<TicketData>("data");
    QTest::newRow("blank ticket: the captions") << TicketData();
    TicketData longest = longestTexts();
    longest.texts.remove(QStringLiteral("ExamNumber"));
    QTest::newRow("longest values") << longest;
    TicketData wide;
    wide.texts.insert(QStringLiteral("IDCard"), QStringLiteral("国").repeated(25));
    wide.texts.insert(QStringLiteral("ExamTime"), QStringLiteral("2024年6月15日上午9:00至11:20笔试考试"));
    wide.texts.insert(QStringLiteral("College"), QStringLiteral("国").repeated(30));
    QTest::newRow("long Chinese texts") << wide;
}

void TestTicketPainter::textsStayOffTheCode()
{
    // Without an exam number there is no code: whatever ink the code's square gets is a text's.
    QFETCH(TicketData, data);
    const TicketLayout layout;
    const QImage page = pageWith({data});
    const QRectF box = layout.checkInCodeBox().translated(layout.bandOrigin(0));
    // The square stands 0.3 mm clear of the frame's line, about one pixel here.
    QCOMPARE(countPixels(page, toPixels(box), isInk), 0);
}

void TestTicketPainter::examNumberWrapsBeforeTheCode()
{
    // The exam number runs up to the code's left edge and wraps there (its next line is cut by
    // the heading below), and the code beside it still reads.
    const TicketLayout layout;
    TicketData data;
    data.texts.insert(QStringLiteral("ExamNumber"), QStringLiteral("8").repeated(50));
    constexpr int dpi = 300;
    const double pxPerMm = dpi / 25.4;
    const QImage page = pageWith({data}, dpi);
    const QRectF codeMm = layout.checkInCodeBox().translated(layout.bandOrigin(0));
    const TicketElement &exam = *layout.element(u"QRDBText1");
    const QRectF beforeMm(codeMm.left() - 4, exam.rect.top() + layout.bandOrigin(0).y(), 4, exam.rect.height());
    const auto pixels = [pxPerMm](const QRectF &mm) {
        return QRectF(mm.topLeft() * pxPerMm, mm.size() * pxPerMm).toRect();
    };
    QVERIFY(countPixels(page, pixels(beforeMm), isInk) > 0);
    QCOMPARE(decodeWithZbar(page.copy(pixels(codeMm))), QStringLiteral("8").repeated(50) + u';');
}

// A text that fits keeps its 15 points; one whose wrapped lines overflow its box shrinks as a whole in
// half-point steps until every line fits; at 5 points it stops, and what still overflows is cut.
void TestTicketPainter::overflowingTextsShrink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSizeF>("boxMm");
    QTest::addColumn<double>("points"); // the size laid out at; 0: smaller than 15 and at least 5
    QTest::addColumn<bool>("cut");
    QTest::newRow("fits at 15 pt") << QStringLiteral("王小明") << QSizeF(60, 10.58) << 15.0 << false;
    QTest::newRow("wraps and fits at 15 pt") << QStringLiteral("国").repeated(12) << QSizeF(40, 20) << 15.0 << false;
    QTest::newRow("two lines in a one-line box") << QStringLiteral("国").repeated(12) << QSizeF(40, 10.58) << 0.0 << false;
    QTest::newRow("too long even at 5 pt") << QStringLiteral("国").repeated(200) << QSizeF(20, 10.58) << 5.0 << true;
}

void TestTicketPainter::overflowingTextsShrink()
{
    QFETCH(QString, text);
    QFETCH(QSizeF, boxMm);
    QFETCH(double, points);
    QFETCH(bool, cut);
    TicketElement element;
    element.pointSize = 15;
    element.underline = true;
    const double dpi = 1200;
    const QSizeF box = boxMm * dpi / 25.4;
    const WrappedText wrapped(text, TicketPainter::fontFor(element), box, Qt::AlignLeft | Qt::AlignTop, dpi,
                              tolvane::report::kFloorPoints);
    QCOMPARE(wrapped.cut(), cut);
    if (points > 0) {
        QCOMPARE(wrapped.pointSize(), points);
    } else {
        QVERIFY(wrapped.pointSize() < 15 && wrapped.pointSize() >= 5);
        // Half-point steps from 15.
        QCOMPARE(std::fmod(15 - wrapped.pointSize(), 0.5), 0.0);
    }
    // Every line drawn starts inside the box; unless cut, every line drawn ends inside it too.
    int drawn = 0;
    double bottom = 0;
    wrapped.forEachLine(QPointF(), [&](const QTextLine &line, QPointF) {
        ++drawn;
        QVERIFY(line.y() < box.height());
        bottom = std::max(bottom, line.y() + line.height());
    });
    QVERIFY(drawn > 0);
    if (!cut) {
        QCOMPARE(drawn, wrapped.layout()->lineCount());
        QVERIFY(bottom <= box.height() + 0.5);
    } else {
        QVERIFY(drawn < wrapped.layout()->lineCount());
    }
    // Without a floor, the same text keeps its size and leaves out what does not fit, as sign-in
    // sheets' captions do.
    const WrappedText fixed(text, TicketPainter::fontFor(element), box, Qt::AlignLeft | Qt::AlignTop, dpi);
    QCOMPARE(fixed.pointSize(), 15.0);
    QVERIFY(!fixed.cut());
}

// The painter tells which data texts it cannot show: characters no installed font covers, or a text
// cut at the smallest size. Captions and texts that show are not listed.
void TestTicketPainter::unshownTexts_data()
{
    QTest::addColumn<TicketData>("ticket");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QList<QList<uint>>>("missing");
    QTest::addColumn<QList<bool>>("cut");
    QTest::newRow("every character shows")
        << ticketOf({{"Name", QStringLiteral("王小明")}, {"IDCard", QStringLiteral("11010519491231002X")}})
        << QStringList() << QList<QList<uint>>() << QList<bool>();
    // No font of the machine has Tibetan; U+0378 is no character at all.
    QTest::newRow("tibetan name") << ticketOf({{"Name", QStringLiteral("ཀཀ ཁ")}, {"Sex", QStringLiteral("男")}})
                                  << QStringList{QStringLiteral("Name")} << QList<QList<uint>>{{0x0F40, 0x0F41}}
                                  << QList<bool>{false};
    QTest::newRow("unassigned code point in the major")
        << ticketOf({{"Major", QStringLiteral("英语\u0378")}}) << QStringList{QStringLiteral("Major")}
        << QList<QList<uint>>{{0x0378}} << QList<bool>{false};
    QTest::newRow("college cut at 5 pt") << ticketOf({{"College", QStringLiteral("国").repeated(400)}})
                                         << QStringList{QStringLiteral("College")} << QList<QList<uint>>{{}}
                                         << QList<bool>{true};
}

void TestTicketPainter::unshownTexts()
{
    QFETCH(TicketData, ticket);
    QFETCH(QStringList, fields);
    QFETCH(QList<QList<uint>>, missing);
    QFETCH(QList<bool>, cut);
    for (const int dpi : {kDpi, 1200}) {
        const TicketPainter painter(TicketLayout(), dpi);
        const QList<UnshownText> found = painter.unshown(ticket.texts);
        QStringList foundFields;
        QList<QList<uint>> foundMissing;
        QList<bool> foundCut;
        for (const UnshownText &text : found) {
            foundFields << text.field;
            foundMissing << QList<uint>(text.missing.cbegin(), text.missing.cend());
            foundCut << text.cut;
        }
        QCOMPARE(foundFields, fields);
        QCOMPARE(foundMissing, missing);
        QCOMPARE(foundCut, cut);
    }
}

QTEST_MAIN(TestTicketPainter)
#include "test_ticketpainter.moc"
