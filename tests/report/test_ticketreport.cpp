// The ticket report's walk over the enrolment dataset, on SQLite and PostgreSQL: pages, blank
// tickets, display texts, settling a pending edit, the end position, re-entrancy, PDF output.

#include "core/error.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "photo/bmp.h"
#include "report/ticketreport.h"
#include "candidates.h"
#include "photos.h"
#include "servertest.h"

#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::db::Dataset;
using namespace tolvane::report;

namespace {

constexpr int kDpi = 96;
constexpr double kPxPerMm = kDpi / 25.4;

int ink(const QImage &page, const QRectF &mm)
{
    const QRect r =
        QRectF(mm.topLeft() * kPxPerMm, mm.size() * kPxPerMm).toRect().intersected(page.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
    }
    return n;
}

/// Band origins on a page, in mm: left and right column.
const QPointF kLeft(10, 10);
const QPointF kRight(151, 10);

/// Colour at the centre of the photo box of the band at @p band.
QRgb photoCentre(const QImage &page, QPointF band)
{
    const QPointF centre = (QRectF(80.70, 51.06, 31.75, 42.33).center() + band) * kPxPerMm;
    return page.pixel(centre.toPoint());
}

/// Ink around the frame's top-left corner of the band at @p band.
bool hasFrame(const QImage &page, QPointF band)
{
    return ink(page, QRectF(band + QPointF(8.47 - 0.5, 21.17 - 0.5), QSizeF(1, 1))) > 0;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// The text the PDF shows inside @p mm of page @p page (1-based), through pdftotext's crop box.
QString pdfText(const QString &pdf, const QRectF &mm, int page = 1)
{
    const auto pt = [](double v) { return QString::number(qRound(v * 72 / 25.4)); };
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-x"), pt(mm.x()), QStringLiteral("-y"),
                pt(mm.y()), QStringLiteral("-W"), pt(mm.width()), QStringLiteral("-H"), pt(mm.height()),
                pdf, QStringLiteral("-")})
        .trimmed();
}

/// The line of data text @p name of the left ticket: from its left edge, 60 mm wide.
QRectF valueLine(const QString &name)
{
    const TicketLayout layout;
    const QRectF r = layout.element(name)->rect;
    return QRectF(r.x() + 10 - 0.5, r.y() + 10, 60, r.height());
}

void seedThree(const TestDatabase &tdb)
{
    seedCandidates(tdb, {{.name = "甲一", .examNumber = "2024000101", .photo = solidPhoto(Qt::red)},
                         {.name = "乙二", .examNumber = "2024000102", .photo = solidPhoto(Qt::green)},
                         {.name = "丙三", .examNumber = "2024000103", .photo = solidPhoto(Qt::blue)}});
}

} // namespace

class TestTicketReport : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void threeRecordsOnTwoPages()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedThree(tdb);
        Desk desk(tdb);
        TicketReport report(&desk.dataset);
        const QList<QImage> pages = report.renderPages(kDpi);
        QCOMPARE(pages.size(), 2);
        // Records 1 and 2 left and right on page 1, record 3 left on page 2, nothing to its right.
        QCOMPARE(photoCentre(pages[0], kLeft), qRgb(255, 0, 0));
        QCOMPARE(photoCentre(pages[0], kRight), qRgb(0, 255, 0));
        QCOMPARE(photoCentre(pages[1], kLeft), qRgb(0, 0, 255));
        QVERIFY(hasFrame(pages[0], kLeft));
        QVERIFY(hasFrame(pages[0], kRight));
        QVERIFY(hasFrame(pages[1], kLeft));
        QVERIFY(!hasFrame(pages[1], kRight));
        QCOMPARE(ink(pages[1], QRectF(kRight, TicketLayout().bandSize())), 0);
    }

    void longExamTimeStaysInItsTicket()
    {
        // 25 characters, 50 bytes: the longest exam time the column holds, saved and read back.
        TOLVANE_SERVER_DATABASE(tdb);
        const QString examTime = QStringLiteral("二〇〇六年十二月二十三日上午九时至十一时二十分考试");
        QCOMPARE(examTime.size(), 25);
        tdb.insertRow({{"Name", QStringLiteral("左")}, {"ExamTime", examTime}});
        tdb.insertRow({{"Name", QStringLiteral("右")}, {"ExamTime", examTime}});
        Desk desk(tdb);
        QCOMPARE(desk.dataset.displayText(u"ExamTime"), examTime);
        TicketReport report(&desk.dataset);
        const QList<QImage> pages = report.renderPages(kDpi);
        QCOMPARE(pages.size(), 1);

        // The same two tickets without their exam time: what differs is the exam time's ink.
        tdb.exec(QStringLiteral("UPDATE EnrollData SET ExamTime = NULL"));
        desk.dataset.close();
        desk.dataset.open();
        const QImage without = report.renderPages(kDpi).value(0);
        const TicketLayout layout;
        const TicketElement &element = *layout.element(u"QRDBText11");
        const auto toPixels = [](const QRectF &mm) {
            return QRectF(mm.topLeft() * kPxPerMm, mm.size() * kPxPerMm).toRect().adjusted(-1, -1, 1, 1);
        };
        QList<QRect> rooms;
        for (int band = 0; band < 2; ++band) {
            const QPointF origin = layout.bandOrigin(band);
            rooms << toPixels(layout.textBox(element).translated(origin)).intersected(
                toPixels(layout.frame().translated(origin)));
        }
        int stray = 0;
        int own = 0;
        for (int y = 0; y < without.height(); ++y) {
            for (int x = 0; x < without.width(); ++x) {
                if (pages[0].pixel(x, y) == without.pixel(x, y))
                    continue;
                ++(rooms[0].contains(x, y) || rooms[1].contains(x, y) ? own : stray);
            }
        }
        QVERIFY(own > 0);
        QCOMPARE(stray, 0); // nothing outside its own ticket's frame, nothing over the neighbour's caption
    }

    void blankTicket_data()
    {
        QTest::addColumn<bool>("open");
        // An empty result set prints one blank ticket all the same; a dataset never opened does the same.
        QTest::newRow("empty result set") << true;
        QTest::newRow("dataset not opened") << false;
    }
    void blankTicket()
    {
        QFETCH(bool, open);
        TOLVANE_SERVER_DATABASE(tdb);
        Desk desk(tdb, open);
        TicketReport report(&desk.dataset);
        QSignalSpy produced(&report, &TicketReport::produced);
        const QList<QImage> pages = report.renderPages(kDpi);
        QCOMPARE(pages.size(), 1);
        QVERIFY(hasFrame(pages[0], kLeft));
        QVERIFY(!hasFrame(pages[0], kRight));
        // Frame and captions, no value and no photo.
        QVERIFY(ink(pages[0], TicketLayout().element(u"QRLabel1")->rect.translated(kLeft)) > 0);
        QVERIFY(ink(pages[0], TicketLayout().element(u"QRLabel3")->rect.translated(kLeft)) > 0);
        QCOMPARE(ink(pages[0], valueLine(QStringLiteral("QRDBText2"))), 0);
        QCOMPARE(photoCentre(pages[0], kLeft), qRgb(255, 255, 255));
        QCOMPARE(produced.count(), 1);
        QCOMPARE(produced.at(0).at(0).toInt(), 0);
        QCOMPARE(desk.dataset.isActive(), open);
    }

    void noDataset()
    {
        TOLVANE_WITHOUT_SERVER();
        TicketReport report(nullptr);
        const QList<QImage> pages = report.renderPages(kDpi);
        QCOMPARE(pages.size(), 1);
        QVERIFY(hasFrame(pages[0], kLeft));
    }

    void displayTexts_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("expected");
        // Integers print in decimal, without leading zeros.
        QTest::newRow("room 3") << "ExamRoom" << QVariant(3) << "QRDBText9" << "3";
        QTest::newRow("seat 7") << "ExamChair" << QVariant(7) << "QRDBText10" << "7";
        QTest::newRow("chinese name") << "Name" << QVariant(QStringLiteral("张三")) << "QRDBText2" << QStringLiteral("张三");
        QTest::newRow("exam time") << "ExamTime" << QVariant(QStringLiteral("2024-06-15 09:00")) << "QRDBText11"
                                   << "2024-06-15 09:00";
        // Null prints nothing.
        QTest::newRow("null seat") << "ExamChair" << QVariant() << "QRDBText10" << QString();
    }
    void displayTexts()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(QString, element);
        QFETCH(QString, expected);
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{column, value}, {"Sex", "男"}});
        Desk desk(tdb);
        TicketReport report(&desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("texts.pdf"));
        QVERIFY(report.writePdf(pdf));
        QCOMPARE(pdfText(pdf, valueLine(element)), expected);
    }

    void pendingEditSettled_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::addColumn<bool>("change");
        QTest::addColumn<int>("rows");    // rows in the table afterwards
        QTest::addColumn<QString>("name"); // name of the second row afterwards
        QTest::addColumn<int>("tickets");
        // Moving to the first record saves a changed record and drops an unchanged one.
        QTest::newRow("changed edit is saved") << false << true << 3 << "改名" << 3;
        QTest::newRow("unchanged edit is dropped") << false << false << 3 << "乙二" << 3;
        QTest::newRow("changed insert is saved") << true << true << 4 << "乙二" << 4;
        QTest::newRow("unchanged insert is dropped") << true << false << 3 << "乙二" << 3;
    }
    void pendingEditSettled()
    {
        QFETCH(bool, insert);
        QFETCH(bool, change);
        QFETCH(int, rows);
        QFETCH(QString, name);
        QFETCH(int, tickets);
        TOLVANE_SERVER_DATABASE(tdb);
        seedThree(tdb);
        Desk desk(tdb);
        desk.dataset.next();
        if (insert)
            desk.dataset.insert();
        else
            desk.dataset.edit();
        if (change)
            desk.dataset.setFieldValue(u"Name", QStringLiteral("改名"));
        TicketReport report(&desk.dataset);
        QSignalSpy produced(&report, &TicketReport::produced);
        report.renderPages(kDpi);
        QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
        QCOMPARE(tdb.rowCount(), rows);
        QCOMPARE(tdb.value(2, QStringLiteral("Name")).toString(), name);
        QCOMPARE(produced.count(), 1);
        QCOMPARE(produced.at(0).at(0).toInt(), tickets);
    }

    void endsOnLastRecord()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedThree(tdb);
        Desk desk(tdb);
        desk.dataset.next(); // the position before the report is not restored
        TicketReport report(&desk.dataset);
        report.renderPages(kDpi);
        QVERIFY(desk.dataset.eof());
        QCOMPARE(desk.dataset.recNo(), 2);
        QCOMPARE(desk.dataset.displayText(u"Name"), QStringLiteral("丙三"));
        QVERIFY(!report.busy());
    }

    void secondProduceWhileBusyDoesNothing()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedThree(tdb);
        Desk desk(tdb);
        TicketReport report(&desk.dataset);
        QSignalSpy produced(&report, &TicketReport::produced);
        // The timer fires while the walk lets pending events run between two records.
        bool innerResult = true;
        bool busyInside = false;
        QTimer::singleShot(0, &report, [&] {
            busyInside = report.busy();
            QImage scratch(10, 10, QImage::Format_RGB32);
            QPainter painter(&scratch);
            innerResult = report.produce(painter, kDpi, [] {});
        });
        const QList<QImage> pages = report.renderPages(kDpi);
        QVERIFY(busyInside);
        QVERIFY(!innerResult);
        QCOMPARE(pages.size(), 2);
        QCOMPARE(produced.count(), 1);
        QCOMPARE(produced.at(0).at(0).toInt(), 3);
        QVERIFY(!report.busy());
    }

    void pdfCarriesChineseFont()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedThree(tdb);
        Desk desk(tdb);
        TicketReport report(&desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("tickets.pdf"));
        report.setPhotoFormat(PhotoFormat::Lossless); // the photo's pixels are compared below
        QVERIFY(report.writePdf(pdf));
        // Two A4 landscape pages (842 x 595 pt).
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("842 x 595 pts (A4)")), qPrintable(info));
        // The captions come with an embedded face that has the Chinese glyphs.
        const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
        QVERIFY2(fonts.contains(QStringLiteral("WenQuanYi")), qPrintable(fonts));
        // The bold heading is set in the face's real bold weight, not a regular one.
        QVERIFY2(fonts.contains(QStringLiteral("NotoSansCJKsc-Bold")), qPrintable(fonts));
        QCOMPARE(pdfText(pdf, QRectF(10 + 21.17 - 0.5, 10 + 38.10, 100, 10)), QStringLiteral("国家英语四级考试准考证"));
        QCOMPARE(pdfText(pdf, valueLine(QStringLiteral("QRDBText2")), 2), QStringLiteral("丙三"));
        // And they render as ink where the heading stands, on both tickets of page 1.
        const QString prefix = m_dir.filePath(QStringLiteral("raster"));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-png"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, prefix});
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        const QRectF heading = TicketLayout().element(u"QRLabel1")->rect;
        QVERIFY(ink(page, heading.translated(kLeft)) > 100);
        QVERIFY(ink(page, heading.translated(kRight)) > 100);
        // The rasteriser may round a channel by one.
        const QRgb photo = photoCentre(page, kRight);
        QVERIFY(qGreen(photo) > 250 && qRed(photo) < 5 && qBlue(photo) < 5);
    }

    void pdfCheckInCodesRead()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedCandidates(tdb, {{.examNumber = "2024000101", .idCard = "11010519491231002X"},
                             {.examNumber = "2024000102", .idCard = "110105194912310037"}});
        Desk desk(tdb);
        TicketReport report(&desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("codes.pdf"));
        QVERIFY(report.writePdf(pdf));
        // The PDF's symbols, as a 300-dpi print of the page shows them, read back to their records.
        constexpr int dpi = 300;
        const QString prefix = m_dir.filePath(QStringLiteral("codes"));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, prefix});
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        const TicketLayout layout;
        const QStringList expected{QStringLiteral("2024000101;11010519491231002X"),
                                   QStringLiteral("2024000102;110105194912310037")};
        for (int index = 0; index < 2; ++index) {
            const QRectF mm = layout.checkInCodeBox().translated(layout.bandOrigin(index));
            const QImage code = page.copy(QRectF(mm.topLeft() * dpi / 25.4, mm.size() * dpi / 25.4).toRect());
            const QString file = m_dir.filePath(QStringLiteral("code%1.png").arg(index));
            QVERIFY(code.save(file));
            QCOMPARE(run(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file}).trimmed(),
                     expected[index]);
        }
    }

    // A printer that cannot start stops the production before its walk: the record being
    // edited is neither saved nor dropped, and no file is left.
    void printerThatCannotStart()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedThree(tdb);
        Desk desk(tdb);
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"Name", QStringLiteral("改"));
        TicketReport report(&desk.dataset);
        QSignalSpy started(&report, &TicketReport::started);
        const QString pdf = m_dir.filePath(QStringLiteral("no such folder/tickets.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        TicketReport::setUpPrinter(printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QString error;
        try {
            report.produce(&printer);
        } catch (const tolvane::Error &e) {
            error = e.message();
        }
        QCOMPARE(error, QStringLiteral("The printer could not be started"));
        QCOMPARE(started.count(), 0);
        QCOMPARE(desk.dataset.state(), Dataset::State::Edit);
        QCOMPARE(desk.dataset.fieldValue(u"Name").toString(), QStringLiteral("改"));
        QCOMPARE(tdb.value(1, QStringLiteral("Name")).toString(), QStringLiteral("甲一"));
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(!report.busy());
    }

    void printerPageRange()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seedThree(tdb);
        Desk desk(tdb);
        TicketReport report(&desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("range.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        TicketReport::setUpPrinter(printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 2);
        QVERIFY(report.produce(&printer));
        // Only page 2 is printed; the walk still ends at the end of the result set.
        QVERIFY(run(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\b"))));
        QCOMPARE(pdfText(pdf, valueLine(QStringLiteral("QRDBText2"))), QStringLiteral("丙三"));
        QVERIFY(desk.dataset.eof());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestTicketReport)
#include "test_ticketreport.moc"
