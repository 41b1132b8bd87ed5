// Sign-in sheets over a real result set: rooms, chairs and headings on their pages, photos in
// their cells, and the PDF they print to.

#include "photo/bmp.h"
#include "report/pageprinter.h"
#include "report/rosterlayout.h"
#include "report/rosterpages.h"
#include "candidates.h"
#include "photos.h"
#include "servertest.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::report;

namespace {

// Seeds a database with rooms, chairs and photos, builds the sign-in sheets from its dataset, and
// checks them as page data, as a painted image and as a PDF read back by command-line tools. Each
// test makes its own database, seeds it, and declares the Desk before the pages that point to its
// dataset, so the dataset outlives them. Layout millimetres become pixels through kPxPerMm, which
// fits both the painted image and the rendered PDF because both are made at kDpi. The tests share
// only the temporary directory, where each writes under its own file names.
constexpr int kDpi = 96;
constexpr double kPxPerMm = kDpi / 25.4;

/// Room 1 with chairs 2 and 1 (green and red photos), room 2 with 35 candidates entered from
/// chair 35 down, one candidate without a room, and a room 3 that nobody sits in.
void seedRooms(const TestDatabase &tdb)
{
    // The order of entry differs from the order on the sheets on purpose: the candidate without a
    // room comes first and chair 2 precedes chair 1, so pages that merely kept the database's
    // order would fail.
    QList<Candidate> candidates = {
        {.name = "无考场", .examNumber = "2024009901"},
        {.name = "乙", .examNumber = "2024000102", .room = 1, .chair = 2, .examTime = "上午",
         .photo = solidPhoto(Qt::green)},
        {.name = "甲", .examNumber = "2024000101", .room = 1, .chair = 1, .examTime = "上午",
         .idCard = "11010519491231002X", .photo = solidPhoto(Qt::red)},
    };
    // The chair number is padded to two digits, which gives 2024000201 to 2024000235, all of one
    // length. Odd and even chairs have different times, so the room's heading has two to join.
    for (int chair = 35; chair >= 1; --chair)
        candidates << Candidate{.name = QStringLiteral("考生%1").arg(chair),
                                .examNumber = QStringLiteral("20240002%1").arg(chair, 2, 10, QLatin1Char('0')),
                                .room = 2, .chair = chair, .examTime = chair % 2 ? "下午" : "上午"};
    seedCandidates(tdb, candidates);
}

QImage renderPage(RosterPages &pages, int page)
{
    const QSizeF mm = RosterLayout().pageSize();
    QImage image(qRound(mm.width() * kPxPerMm), qRound(mm.height() * kPxPerMm), QImage::Format_RGB32);
    // Text sized in points is scaled by the image's own resolution, so this has to agree with the
    // kDpi passed to paintPage. QImage wants dots per metre: 96 / 0.0254 gives 3780.
    const int dpm = qRound(kDpi / 0.0254);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    // A new QImage holds undefined pixels; without the fill, the colour counts and the blank-row
    // check would read garbage.
    image.fill(Qt::white);
    QPainter painter(&image);
    pages.paintPage(painter, page, kDpi);
    return image;
}

QRect toPixels(const QRectF &mm)
{
    // Rounding to whole pixels can move an edge by up to half a pixel, which is why the photo
    // checks shrink the box before they demand full coverage.
    return QRectF(mm.topLeft() * kPxPerMm, mm.size() * kPxPerMm).toRect();
}

/// Pixels in @p area (inclusive) that @p match.
int count(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &match)
{
    // QRect's right() and bottom() are the last pixels inside it, so the inclusive loops visit
    // width times height pixels. The area is not clipped and must lie within the image.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += match(image.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot start, takes over a minute or exits with an error yields a marker text
    // instead of output. The callers' searches then fail and print which program it was.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// Sets @p printer to write @p pages' paper to the PDF file @p path.
void toPdf(QPrinter &printer, const RosterPages &pages, const QString &path)
{
    printer.setPageLayout(pages.pageLayout());
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
}

} // namespace

class TestRosterPages : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void roomsAndChairsInOrder()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedRooms(tdb);
        Desk desk(tdb);
        const RosterPages pages(RosterLayout(), &desk.dataset);
        QStringList headings;
        for (const auto &page : pages.pages())
            headings << QStringLiteral("%1 %2/%3 %4").arg(page.heading).arg(page.page).arg(page.pages).arg(page.examTimes);
        // At ten rows a sheet, 35 candidates need four, and each repeats the times of the whole
        // room, not just its own rows. 下午 leads because the odd chairs at both ends of the room, 1
        // and 35, have it. The last heading ends in a blank because its candidate has no time.
        QCOMPARE(headings, (QStringList{QStringLiteral("考场 1 签到表 1/1 上午"), QStringLiteral("考场 2 签到表 1/4 下午；上午"),
                                        QStringLiteral("考场 2 签到表 2/4 下午；上午"), QStringLiteral("考场 2 签到表 3/4 下午；上午"),
                                        QStringLiteral("考场 2 签到表 4/4 下午；上午"), QStringLiteral("未分配考场 1/1 ")}));
        QStringList numbers;
        for (int i = 0; i < pages.entryCount(); ++i)
            numbers << pages.entry(i).texts.value(QStringLiteral("ExamNumber"));
        QStringList expected{QStringLiteral("2024000101"), QStringLiteral("2024000102")};
        for (int chair = 1; chair <= 35; ++chair)
            expected << QStringLiteral("20240002%1").arg(chair, 2, 10, QLatin1Char('0'));
        expected << QStringLiteral("2024009901");
        QCOMPARE(numbers, expected);
        // Taking the sheets leaves the cursor where it was.
        QVERIFY(desk.dataset.bof());
    }

    void photosLandInTheirCells()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedRooms(tdb);
        Desk desk(tdb);
        RosterPages pages(RosterLayout(), &desk.dataset);
        const QImage page = renderPage(pages, 0);
        const RosterLayout layout;
        // Row 0 is chair 1 with the red photo and row 1 is chair 2 with the green one, the reverse
        // of the order they were seeded in.
        const QList<QRgb> colours{qRgb(255, 0, 0), qRgb(0, 255, 0)};
        for (int row = 0; row < 2; ++row) {
            const QRect box = toPixels(layout.photoBox(row));
            const QRgb colour = colours[row];
            // The thumbnail covers its box (its edge pixels may blend) and nothing of it leaves the cell.
            const int inside = count(page, box.adjusted(1, 1, -1, -1), [colour](QRgb c) { return c == colour; });
            // Taking one pixel off each side shortens width and height by two, so every remaining
            // pixel must have exactly the photo's colour.
            QCOMPARE(inside, (box.width() - 2) * (box.height() - 2));
            const QRect cell = toPixels(layout.cellRect(row, 5));
            const int anywhere = count(page, page.rect(), [colour](QRgb c) { return c == colour; });
            // Equal counts for the cell and the whole page mean that no pixel of this colour lies
            // outside the cell.
            QCOMPARE(count(page, cell, [colour](QRgb c) { return c == colour; }), anywhere);
        }
        // Rows without a candidate are not drawn: the third row's place is blank.
        QCOMPARE(count(page, toPixels(layout.rowRect(2)).adjusted(2, 2, -2, -2), [](QRgb c) { return qGray(c) < 128; }), 0);
    }

    void printsToPdf()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedRooms(tdb);
        Desk desk(tdb);
        RosterPages pages(RosterLayout(), &desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("rosters.pdf"));
        QList<int> done;
        // The callback gets the page number, counted from 1, and returns true to go on.
        QVERIFY(pages.writePdf(pdf, {}, [&done](int page, int) {
            done << page;
            return true;
        }));
        // One sheet for room 1, four for room 2 and one for the candidate without a room.
        QCOMPARE(done, (QList<int>{1, 2, 3, 4, 5, 6}));
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+6\\b"))), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("595 x 842 pts (A4)")), qPrintable(info));
        // The Chinese texts are real text in the PDF, row by row in chair order.
        const QString page2 = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                                               QStringLiteral("2"), QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY2(page2.contains(QStringLiteral("考场 2 签到表")), qPrintable(page2));
        // The page number's narrow blanks may or may not come out as blanks, by the reader's guess.
        QVERIFY2(page2.contains(QRegularExpression(QStringLiteral("第\\s*1\\s*/\\s*4\\s*页"))), qPrintable(page2));
        QVERIFY2(page2.contains(QStringLiteral("身份证号")), qPrintable(page2));
        QVERIFY2(page2.contains(QStringLiteral("考试时间：下午；上午")), qPrintable(page2));
        QVERIFY(page2.indexOf(QStringLiteral("2024000201")) < page2.indexOf(QStringLiteral("2024000210")));
        // The first sheet of room 2 ends with chair 10; chair 11 opens the next.
        QVERIFY(!page2.contains(QStringLiteral("2024000211")));
        QVERIFY(pages.unshown().isEmpty());
    }

    // The file and the screen draw the same sheet: the thumbnails land in their cells in the PDF too.
    void pdfPhotosLandInTheirCells()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedRooms(tdb);
        Desk desk(tdb);
        RosterPages pages(RosterLayout(), &desk.dataset);
        // JPEG may shift the flat colours, and the check below allows less than 8 levels in each
        // channel.
        pages.setPhotoFormat(report::PhotoFormat::Lossless);
        const QString pdf = m_dir.filePath(QStringLiteral("photos.pdf"));
        // The range counts pages from 1, unlike renderPage, where the first sheet is 0.
        QVERIFY(pages.writePdf(pdf, {1, 1}));
        const QString prefix = m_dir.filePath(QStringLiteral("photos"));
        // With -singlefile the image is named after the prefix alone, without a page number. The
        // result of run is not used: a failure shows as a null image below.
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi),
                                         QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix});
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        const RosterLayout layout;
        const QList<QRgb> colours{qRgb(255, 0, 0), qRgb(0, 255, 0)};
        for (int row = 0; row < 2; ++row) {
            const QRect box = toPixels(layout.photoBox(row));
            const QRgb colour = colours[row];
            const auto near = [colour](QRgb c) {
                return qAbs(qRed(c) - qRed(colour)) < 8 && qAbs(qGreen(c) - qGreen(colour)) < 8
                       && qAbs(qBlue(c) - qBlue(colour)) < 8;
            };
            // The PDF renderer may place or blend edges differently from QPainter, so two pixels
            // are taken off each side here, and the cell is widened by one below.
            const int inside = count(page, box.adjusted(2, 2, -2, -2), near);
            QCOMPARE(inside, (box.width() - 4) * (box.height() - 4));
            const int anywhere = count(page, page.rect(), near);
            QCOMPARE(count(page, toPixels(layout.cellRect(row, 5)).adjusted(-1, -1, 1, 1), near), anywhere);
        }
    }

    void stoppingRemovesTheFile()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedRooms(tdb);
        Desk desk(tdb);
        RosterPages pages(RosterLayout(), &desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("stopped.pdf"));
        // Page 1 lets the run go on and page 2 returns false, so writing stops partway with a page
        // already done.
        QVERIFY(!pages.writePdf(pdf, {}, [](int page, int) { return page < 2; }));
        QVERIFY(!QFile::exists(pdf));
        // The printer's road stops the same way.
        QPrinter printer(QPrinter::HighResolution);
        // The same path serves again because the check above has shown it to be free; a file found
        // after this run could only be the printer's.
        toPdf(printer, pages, pdf);
        QVERIFY(!report::printPages(pages, &printer, [](int page, int) { return page < 2; }));
        QVERIFY(!QFile::exists(pdf));
    }

private:
    // Removed with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestRosterPages)
#include "test_rosterpages.moc"
