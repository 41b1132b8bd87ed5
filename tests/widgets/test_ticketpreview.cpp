// The report window's preview: opening, waiting, pages drawn on demand from a snapshot, paging,
// the drawn page against the printed PDF, printing from it, errors, closing with the main window.

#include "db/dataset.h"
#include "core/error.h"
#include "core/texts.h"
#include "photo/bmp.h"
#include "widgets/ticketpreview.h"
#include "candidates.h"
#include "photos.h"
#include "servertest.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QScrollBar>
#include <QStatusBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <random>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::report::TicketReport;
using tolvane::texts::PreviewCommand;
using namespace tolvane::widgets;

namespace {

/// Share of pixels a shown page may differ from its printed page by (see the comparison test).
constexpr double kShownAgainstPrinted = 0.005;

void seed(const TestDatabase &tdb, int count)
{
    for (int i = 1; i <= count; ++i)
        seedCandidates(tdb, {{.name = QStringLiteral("考生%1").arg(i), .room = i}});
}

/// Whether a progress window is showing right now.
bool progressShowing()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (qobject_cast<QProgressDialog *>(w) && w->isVisible())
            return true;
    }
    return false;
}

/// The lines of text of @p pdf.
QStringList pdfLines(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    process.waitForFinished(60000);
    QStringList lines;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n'))
        lines << line.trimmed();
    return lines;
}

/// Page @p page (0-based) of @p pdf as poppler renders it at @p dpi.
QImage popplerPage(const QString &pdf, int page, int dpi, const QString &prefix)
{
    QProcess process;
    const QString number = QString::number(page + 1);
    process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi),
                                               QStringLiteral("-f"), number, QStringLiteral("-l"), number,
                                               QStringLiteral("-singlefile"), pdf, prefix});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QImage(prefix + QStringLiteral(".ppm"));
}

/// Share of pixels whose grey differs by more than 32 levels, over the size both images share;
/// both are turned grey the same way.
double differingShare(const QImage &a, const QImage &b)
{
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    const int width = std::min(ga.width(), gb.width());
    const int height = std::min(ga.height(), gb.height());
    qint64 differing = 0;
    for (int y = 0; y < height; ++y) {
        const uchar *la = ga.constScanLine(y);
        const uchar *lb = gb.constScanLine(y);
        for (int x = 0; x < width; ++x)
            differing += std::abs(int(la[x]) - int(lb[x])) > 32 ? 1 : 0;
    }
    return width > 0 && height > 0 ? double(differing) / (double(width) * height) : 1.0;
}

QAction *command(PrintPreviewWindow *window, PreviewCommand which)
{
    return window->command(which);
}

/// Opens @p form's preview and runs @p handler in it once it is shown, then closes it. A
/// watchdog closes a preview the handler left open (a failed check returns early), so that no
/// test waits on it.
void runPreview(TicketPreview &form, const std::function<void(PrintPreviewWindow *)> &handler)
{
    const auto connection = QObject::connect(&form, &TicketPreview::previewShown, &form, [&](PrintPreviewWindow *window) {
        QTimer::singleShot(30000, window, [window] {
            qWarning("watchdog: the preview was still open");
            window->close();
        });
        QMetaObject::invokeMethod(
            window,
            [window, &handler] {
                handler(window);
                window->close();
            },
            Qt::QueuedConnection);
    });
    form.preview();
    QObject::disconnect(connection);
}

/// Waits until @p window's view has drawn what it shows.
bool waitForPages(PrintPreviewWindow *window)
{
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->view()->viewport()->repaint();
    return true;
}

/// The page @p page as the preview shows it on screen: the view scrolled to it and grabbed.
QImage shownPage(PrintPreviewWindow *window, int page)
{
    window->view()->viewport()->repaint();
    const QImage grabbed = window->view()->viewport()->grab().toImage();
    return grabbed.copy(window->view()->pageRect(page));
}

} // namespace

class TestTicketPreview : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void reportWindow()
    {
        TOLVANE_WITHOUT_SERVER();
        db::Connection connection;
        db::Dataset dataset(&connection);
        TicketPreview form(&dataset);
        QCOMPARE(form.objectName(), QStringLiteral("Form2"));
        QCOMPARE(form.report()->objectName(), QStringLiteral("QuickRep1"));
        QCOMPARE(form.report()->dataset(), &dataset);
        QVERIFY(!form.isVisible());
    }

    void previewOpensAndWaits()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 3);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        int pages = 0;
        bool maximised = false;
        bool modal = true;
        bool progress = true;
        QString name;
        QStringList unnamed;
        QString field;
        runPreview(form, [&](PrintPreviewWindow *window) {
            pages = window->view()->pageCount();
            maximised = window->windowState().testFlag(Qt::WindowMaximized);
            modal = window->isModal() || window->windowModality() != Qt::NonModal;
            progress = progressShowing();
            name = window->objectName();
            field = window->pageField()->text();
            QCOMPARE(form.previewWindow(), window);
            // Every control a screen reader can reach says what it is.
            for (QWidget *control : window->findChildren<QWidget *>()) {
                const bool reachable = qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control)
                                       || control == window->view();
                if (reachable && control->isVisible() && control->accessibleName().isEmpty())
                    unnamed << QString::fromLatin1(control->metaObject()->className());
            }
        });
        QCOMPARE(pages, 2);
        QCOMPARE(name, QStringLiteral("QRPreview"));
        QCOMPARE(field, QStringLiteral("1 / 2"));
        QVERIFY(maximised);
        QVERIFY(!modal);
        QVERIFY(!progress); // opening the preview walks nothing: no progress window
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u',')));
        QVERIFY(!form.previewWindow());
        // The dataset is left on its last record, eof set, as after a walk.
        QVERIFY(desk.dataset.eof());
        QCOMPARE(desk.dataset.displayText(u"Name"), QStringLiteral("考生3"));
    }

    void tenThousandRecordsDrawAHandfulOfPages()
    {
        TOLVANE_WITHOUT_SERVER();
        TestDatabase tdb(test::Backend::Sqlite);
        QSqlDatabase admin = tdb.admin();
        QVERIFY(admin.transaction());
        QSqlQuery insert(admin);
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO EnrollData (Name, ExamRoom) VALUES (?, ?)")));
        for (int i = 1; i <= 10000; ++i) {
            insert.addBindValue(QStringLiteral("考生%1").arg(i));
            insert.addBindValue(i);
            QVERIFY(insert.exec());
        }
        QVERIFY(admin.commit());
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        int atOpen = 0;
        int afterPaging = 0;
        int pageCount = 0;
        QList<int> drawn;
        QStringList fields;
        runPreview(form, [&](PrintPreviewWindow *window) {
            connect(window->view(), &widgets::PageView::pageDrawn, this, [&drawn](int page) { drawn << page; });
            QVERIFY(waitForPages(window));
            atOpen = form.pages()->pagesPainted();
            pageCount = window->view()->pageCount();
            // Forward two pages, to the end, and back.
            for (PreviewCommand step : {PreviewCommand::NextPage, PreviewCommand::NextPage, PreviewCommand::LastPage,
                                        PreviewCommand::PreviousPage, PreviewCommand::FirstPage}) {
                command(window, step)->trigger();
                window->view()->viewport()->repaint();
                fields << window->pageField()->text();
            }
            afterPaging = form.pages()->pagesPainted();
        });
        QCOMPARE(pageCount, 5000);
        QVERIFY2(atOpen >= 1 && atOpen <= 4, qPrintable(QString::number(atOpen)));
        QVERIFY2(afterPaging <= atOpen + 8, qPrintable(QString::number(afterPaging)));
        QCOMPARE(fields, (QStringList{"2 / 5000", "3 / 5000", "5000 / 5000", "4999 / 5000", "1 / 5000"}));
        QVERIFY(drawn.contains(2));
        QVERIFY(drawn.contains(4999));
        QVERIFY(drawn.contains(4998));
    }

    // Fit width fills the view with the pages of a row, and a report of one page with that page
    // even when two pages a row are chosen.
    void fitWidthFillsTheView_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<PreviewCommand>("layout");
        QTest::addColumn<int>("columns");
        QTest::newRow("one page, one a row") << 1 << PreviewCommand::OnePage << 1;
        QTest::newRow("one page, two a row") << 2 << PreviewCommand::TwoPages << 1;
        QTest::newRow("three pages, two a row") << 5 << PreviewCommand::TwoPages << 2;
    }

    void fitWidthFillsTheView()
    {
        QFETCH(int, records);
        QFETCH(PreviewCommand, layout);
        QFETCH(int, columns);
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, records);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        runPreview(form, [&](PrintPreviewWindow *window) {
            QVERIFY(waitForPages(window));
            command(window, layout)->trigger();
            command(window, PreviewCommand::FitWidth)->trigger();
            const QRect first = window->view()->pageRect(0);
            const int room = window->view()->viewport()->width();
            // The pages of a row, the gap between them and the borders take the whole width.
            const int gap = columns == 2 ? window->view()->pageRect(1).left() - first.right() - 1 : 0;
            const int used = 2 * first.left() + columns * first.width() + gap;
            QVERIFY2(qAbs(used - room) <= columns + 2,
                     qPrintable(QStringLiteral("%1 of %2 pixels").arg(used).arg(room)));
            if (columns == 2)
                QCOMPARE(window->view()->pageRect(1).top(), first.top());
        });
    }

    void shownPagesMatchThePrintedPdf()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        // Photos whose greys lie far apart: a page showing another page's records differs widely.
        const QList<QColor> colours{Qt::black, Qt::white, QColor(128, 128, 128), QColor(64, 64, 64),
                                    QColor(192, 192, 192), QColor(32, 32, 32)};
        for (int i = 0; i < colours.size(); ++i) {
            QImage photo(120, 160, QImage::Format_RGB32);
            photo.fill(colours[i]);
            tdb.insertRow({{"Name", QStringLiteral("考生%1").arg(i + 1)},
                           {"ExamRoom", i + 1},
                           {"Photo", photo::writeBmp(photo, 24)}});
        }
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("pages.pdf"));
        form.report()->setPhotoFormat(report::PhotoFormat::Lossless); // pixels are compared below
        QVERIFY(form.report()->writePdf(pdf));

        QList<int> pages;
        QList<double> shares;
        runPreview(form, [&](PrintPreviewWindow *window) {
            // Room for a whole page at its real size: the comparison needs every pixel in view.
            window->showNormal();
            window->resize(1500, 1100);
            QVERIFY(waitForPages(window));
            window->view()->setZoom(1.0);
            const int dpi = window->view()->logicalDpiX();
            // Forward to the last page and back to the first: each shows its own two records.
            for (PreviewCommand step : {PreviewCommand::NextPage, PreviewCommand::NextPage, PreviewCommand::PreviousPage,
                                        PreviewCommand::FirstPage}) {
                command(window, step)->trigger();
                const int page = window->view()->currentPage();
                const QImage shown = shownPage(window, page);
                const QImage printed =
                    popplerPage(pdf, page, dpi, m_dir.filePath(QStringLiteral("page%1").arg(pages.size())));
                QVERIFY(!printed.isNull());
                QVERIFY2(qAbs(shown.width() - printed.width()) <= 1 && qAbs(shown.height() - printed.height()) <= 1,
                         qPrintable(QStringLiteral("%1x%2 against %3x%4")
                                        .arg(shown.width())
                                        .arg(shown.height())
                                        .arg(printed.width())
                                        .arg(printed.height())));
                pages << page;
                shares << differingShare(shown, printed);
            }
        });
        QCOMPARE(pages, (QList<int>{1, 2, 1, 0}));
        // What still differs (about 0.4 %): poppler draws the bold heading's outlines a little
        // heavier, and stretches a 120-pixel photo over 121 pixels. A page of other records
        // differs far more (below).
        for (double share : shares)
            QVERIFY2(share <= kShownAgainstPrinted, qPrintable(QString::number(share * 100) + QStringLiteral(" % differ")));
        const int dpi = 96;
        const QImage first = popplerPage(pdf, 0, dpi, m_dir.filePath(QStringLiteral("first")));
        const QImage second = popplerPage(pdf, 1, dpi, m_dir.filePath(QStringLiteral("second")));
        QVERIFY(differingShare(first, second) > 2 * kShownAgainstPrinted);
    }

    void searchAndBatchLeavePagesAsOpened()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 4);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        QString nameBefore;
        QString nameAfter;
        int pagesAfter = 0;
        bool samePixels = false;
        runPreview(form, [&](PrintPreviewWindow *window) {
            const QImage before = window->view()->renderPage(0, 48);
            nameBefore = form.pages()->ticket(0).texts.value(QStringLiteral("Name"));
            // A batch command renames everyone, then a search keeps one record.
            desk.dataset.runBatch([&] {
                for (desk.dataset.first(); !desk.dataset.eof(); desk.dataset.next()) {
                    desk.dataset.edit();
                    desk.dataset.setFieldValue(u"Name", QStringLiteral("改名"));
                    desk.dataset.post();
                }
            });
            desk.open(QStringLiteral("SELECT * FROM EnrollData WHERE ExamRoom = ?"), {4});
            nameAfter = form.pages()->ticket(0).texts.value(QStringLiteral("Name"));
            pagesAfter = window->view()->pageCount();
            samePixels = window->view()->renderPage(0, 48) == before;
        });
        QCOMPARE(nameBefore, QStringLiteral("考生1"));
        QCOMPARE(nameAfter, QStringLiteral("考生1"));
        QCOMPARE(pagesAfter, 2);
        QVERIFY(samePixels);
        QCOMPARE(tdb.value(1, QStringLiteral("Name")).toString(), QStringLiteral("改名"));
    }

    void pressWhilePrintingDoesNothing()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 3);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        QSignalSpy shown(&form, &TicketPreview::previewShown);
        bool busyInside = false;
        int shownInside = -1;
        // Armed when printing starts, fires while the walk lets events run between two records.
        connect(form.report(), &TicketReport::started, this, [&] {
            QTimer::singleShot(0, &form, [&] {
                busyInside = form.report()->busy();
                form.preview();
                shownInside = int(shown.count());
            });
        });
        runPreview(form, [&](PrintPreviewWindow *window) {
            window->saveAsPdf(m_dir.filePath(QStringLiteral("busy.pdf")));
        });
        QVERIFY(busyInside);
        QCOMPARE(shownInside, 1); // the inner press returned at once
        QCOMPARE(shown.count(), 1);
    }

    void secondPressRaisesOpenPreview()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 3);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        QSignalSpy shown(&form, &TicketPreview::previewShown);
        PrintPreviewWindow *still = nullptr;
        runPreview(form, [&](PrintPreviewWindow *) {
            form.preview(); // returns at once, leaving the open preview in front
            still = form.previewWindow();
        });
        QCOMPARE(shown.count(), 1);
        QVERIFY(still);
    }

    void printReadsDatasetAnew()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("printed.pdf"));
        int pagesBefore = 0;
        int pagesAfter = 0;
        bool progress = false;
        connect(form.report(), &TicketReport::progress, this, [&] { progress = progress || progressShowing(); });
        runPreview(form, [&](PrintPreviewWindow *window) {
            pagesBefore = window->view()->pageCount();
            // Meanwhile the operator changes a room and adds a record.
            desk.dataset.first();
            desk.dataset.edit();
            desk.dataset.setFieldValue(u"ExamRoom", 9);
            desk.dataset.post();
            desk.dataset.insert();
            desk.dataset.setFieldValue(u"Name", QStringLiteral("考生3"));
            desk.dataset.post();
            progress = false;
            // Print from the preview, to a PDF file as the print dialog's file output does.
            window->printer()->setOutputFormat(QPrinter::PdfFormat);
            window->printer()->setOutputFileName(pdf);
            window->print();
            pagesAfter = window->view()->pageCount();
        });
        // The preview keeps its page; the print read the changed dataset.
        QCOMPARE(pagesBefore, 1);
        QCOMPARE(pagesAfter, 1);
        QVERIFY(progress);
        const QStringList printed = pdfLines(pdf);
        QVERIFY2(printed.contains(QStringLiteral("9")), qPrintable(printed.join(u'|')));
        QVERIFY(!printed.contains(QStringLiteral("1")));
        QVERIFY2(printed.contains(QStringLiteral("考生3")), qPrintable(printed.join(u'|')));
        QCOMPARE(printed.count(QStringLiteral("国家英语四级考试准考证")), 3);
        QVERIFY(desk.dataset.eof());
    }

    void rosterSheetsChosenInThePreview()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 3);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("sheets.pdf"));
        QStringList choices;
        QList<int> pages;
        QList<QPageLayout::Orientation> paper;
        runPreview(form, [&](PrintPreviewWindow *window) {
            QComboBox *choice = window->reportChoice();
            QVERIFY(choice);
            for (int i = 0; i < choice->count(); ++i)
                choices << choice->itemText(i);
            const auto noteShown = [&] {
                pages << window->view()->pageCount();
                paper << window->printer()->pageLayout().orientation();
            };
            const auto choose = [&](int index) {
                choice->setCurrentIndex(index);
                Q_EMIT choice->activated(index);
                noteShown();
            };
            // Tickets first, as before; then the sheets, printed from the preview; then tickets again.
            noteShown();
            choose(1);
            QCOMPARE(window->pageField()->text(), QStringLiteral("1 / 3"));
            window->saveAsPdf(pdf);
            choose(0);
        });
        QCOMPARE(choices, (QStringList{QStringLiteral("准考证"), QStringLiteral("考场签到表")}));
        // Three records in rooms 1 to 3: two ticket pages, one sheet per room.
        QCOMPARE(pages, (QList<int>{2, 3, 2}));
        QCOMPARE(paper, (QList<QPageLayout::Orientation>{QPageLayout::Landscape, QPageLayout::Portrait,
                                                         QPageLayout::Landscape}));
        const QStringList printed = pdfLines(pdf);
        for (const char *heading : {"考场 1 签到表", "考场 2 签到表", "考场 3 签到表"})
            QVERIFY2(printed.contains(QString::fromUtf8(heading)), qPrintable(printed.join(u'|')));
        QVERIFY(printed.contains(QStringLiteral("考生2")));
        QVERIFY(desk.dataset.eof());
    }

    void printErrorAbortsTheJobAtOnce()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("failed.pdf"));
        QString message;
        bool openAfterError = false;
        runPreview(form, [&](PrintPreviewWindow *window) {
            // A changed record whose row another client has deleted: the print's save of it fails.
            desk.dataset.first();
            desk.dataset.edit();
            desk.dataset.setFieldValue(u"Name", QStringLiteral("改名"));
            tdb.exec(QStringLiteral("DELETE FROM EnrollData WHERE Id = 1"));
            window->printer()->setOutputFormat(QPrinter::PdfFormat);
            window->printer()->setOutputFileName(pdf);
            message = test::errorOf([&] { window->print(); });
            openAfterError = window->isVisible();
        });
        // The error comes from the print command itself, while the preview is still open.
        QVERIFY2(message.startsWith(QStringLiteral("Row cannot be located for updating")), qPrintable(message));
        QVERIFY(openAfterError);
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(!form.report()->busy());
    }

    void errorWhileOpeningClosesPreview()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        Desk desk(tdb);
        // A changed record whose row another client has deleted: saving it fails.
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"Name", QStringLiteral("改名"));
        tdb.exec(QStringLiteral("DELETE FROM EnrollData WHERE Id = 1"));
        TicketPreview form(&desk.dataset);
        QSignalSpy shown(&form, &TicketPreview::previewShown);
        // Should the error not come, the watchdog closes the preview and the check below fails.
        const QString message = test::errorOf([&] { runPreview(form, [](PrintPreviewWindow *) {}); });
        QVERIFY2(message.startsWith(QStringLiteral("Row cannot be located for updating")), qPrintable(message));
        QCOMPARE(shown.count(), 0);
        QVERIFY(!form.previewWindow());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<PrintPreviewWindow *>(w) && w->isVisible()));
        QVERIFY(!form.report()->busy());
    }

    // The texts the tickets cannot show are listed in the preview's status bar, as the command line
    // lists them; a preview whose tickets show everything keeps its status bar hidden.
    void unshownTextsInTheStatusBar_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("listed"); // empty: nothing listed
        // The test machine's own fonts have no Tibetan.
        QTest::newRow("tibetan name") << QStringLiteral("ཀྲ་ཤིས")
                                      << QStringLiteral("ཀྲ་ཤིས (540102199203040017): Name U+0F40 U+0FB2 U+0F0B U+0F64 "
                                                        "U+0F72 U+0F66");
        QTest::newRow("chinese name") << QStringLiteral("张三") << QString();
    }
    void unshownTextsInTheStatusBar()
    {
        QFETCH(QString, name);
        QFETCH(QString, listed);
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.insertRow({{"Name", QStringLiteral("李四")}, {"IDCard", QStringLiteral("110101199001011250")}});
        tdb.insertRow({{"Name", name}, {"IDCard", QStringLiteral("540102199203040017")}});
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        bool done = false;
        QString status;
        QString details;
        bool barShown = false;
        runPreview(form, [&](PrintPreviewWindow *window) {
            done = QTest::qWaitFor([&] { return form.checkDone(); }, 20000);
            status = window->statusLabel()->text();
            details = window->statusLabel()->toolTip();
            barShown = window->statusBar()->isVisibleTo(window);
        });
        QVERIFY(done);
        QCOMPARE(barShown, !listed.isEmpty());
        if (listed.isEmpty()) {
            QVERIFY(status.isEmpty());
            QVERIFY(form.unshown().isEmpty());
            return;
        }
        QCOMPARE(form.unshown().lines(), QStringList{listed});
        QVERIFY2(status.contains(listed), qPrintable(status));
        QVERIFY2(status.startsWith(QStringLiteral("1 of 2 tickets cannot show every character")), qPrintable(status));
        QCOMPARE(details, listed);
    }

    // Saving as PDF writes through the report's own writer, with the photos as the preview's setting
    // says: JPEG unless the operator chose lossless, which keeps every pixel in a larger file.
    void savedPdfFollowsThePhotoSetting()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        std::mt19937 random(1);
        for (int i = 0; i < 4; ++i)
            tdb.insertRow({{"Name", QStringLiteral("考生%1").arg(i)},
                           {"Photo", photo::writeBmp(test::cameraPhoto(random), 24)}});
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        const QString jpeg = m_dir.filePath(QStringLiteral("setting-jpeg.pdf"));
        const QString lossless = m_dir.filePath(QStringLiteral("setting-lossless.pdf"));
        QStringList choices;
        runPreview(form, [&](PrintPreviewWindow *window) {
            auto *format = window->findChild<QComboBox *>(QStringLiteral("photoFormat"));
            QVERIFY(format);
            for (int i = 0; i < format->count(); ++i)
                choices << format->itemText(i);
            QCOMPARE(format->currentIndex(), 0);
            window->saveAsPdf(jpeg);
            format->setCurrentIndex(1);
            Q_EMIT format->activated(1);
            window->saveAsPdf(lossless);
        });
        QCOMPARE(choices, (QStringList{QStringLiteral("JPEG"), QStringLiteral("Lossless")}));
        QCOMPARE(form.photoFormat(), report::PhotoFormat::Lossless);
        const qint64 small = QFileInfo(jpeg).size();
        const qint64 large = QFileInfo(lossless).size();
        // Each such photo takes about 44 KB losslessly and 4 KB as JPEG; the fonts are the same in both.
        QVERIFY2(small > 0 && large - small > 4 * 30000,
                 qPrintable(QStringLiteral("%1 against %2").arg(small).arg(large)));
        // Both are the report's pages: two of them, the names as text.
        for (const QString &file : {jpeg, lossless}) {
            QProcess text;
            text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
            QVERIFY(text.waitForFinished(60000));
            QVERIFY(QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("考生3")));
        }
    }

    void closingTheMainWindowClosesThePreview()
    {
        TOLVANE_WITHOUT_SERVER();
        TestDatabase tdb(test::Backend::Sqlite);
        seed(tdb, 2);
        Desk desk(tdb);
        QWidget mainWindow;
        mainWindow.show();
        TicketPreview form(&desk.dataset);
        form.closeWith(&mainWindow);
        bool previewClosedWithIt = false;
        runPreview(form, [&](PrintPreviewWindow *window) {
            mainWindow.close();
            previewClosedWithIt = !window->isVisible();
        });
        QVERIFY(previewClosedWithIt);
        QVERIFY(!form.previewWindow());
        // No window is left open, so the application's loop ends.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestTicketPreview)
#include "test_ticketpreview.moc"
