// The report window's preview: opening, waiting, re-entrancy, a second press, printing from it, errors.

#include "db/dataset.h"
#include "core/error.h"
#include "photo/bmp.h"
#include "widgets/ticketpreview.h"
#include "testdb.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tolvane;
using tolvane::widgets::TicketPreview;
using tolvane::report::TicketReport;
using tolvane::test::Desk;
using tolvane::test::TestDatabase;

namespace {

void seed(const TestDatabase &tdb, int count)
{
    for (int i = 1; i <= count; ++i)
        tdb.insertRow({{"Name", QStringLiteral("考生%1").arg(i)}, {"ExamRoom", i}});
}

int previewPages(QPrintPreviewDialog *window)
{
    auto *widget = window->findChild<QPrintPreviewWidget *>();
    return widget ? widget->pageCount() : -1;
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

void closeSoon(QPrintPreviewDialog *window)
{
    QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
}

} // namespace

class TestTicketPreview : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data() { test::addServerRows(); }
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
        connect(&form, &TicketPreview::previewShown, this, [&](QPrintPreviewDialog *window) {
            pages = previewPages(window);
            maximised = window->windowState().testFlag(Qt::WindowMaximized);
            modal = window->isModal() || window->windowModality() != Qt::NonModal;
            progress = progressShowing();
            QCOMPARE(form.previewWindow(), window);
            closeSoon(window);
        });
        form.preview();
        QCOMPARE(pages, 2);
        QVERIFY(maximised);
        QVERIFY(!modal);
        QVERIFY(!progress); // producing for the screen shows no printing progress
        QVERIFY(!form.previewWindow());
        // The dataset is left at its end: the last record current, eof set.
        QVERIFY(desk.dataset.eof());
        QCOMPARE(desk.dataset.displayText(u"Name"), QStringLiteral("考生3"));
    }

    void pressWhileProducingDoesNothing()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 3);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        QSignalSpy shown(&form, &TicketPreview::previewShown);
        bool busyInside = false;
        int shownInside = -1;
        // Armed when production starts, fires while the walk lets events run between two records.
        connect(form.report(), &TicketReport::started, this, [&] {
            QTimer::singleShot(0, &form, [&] {
                busyInside = form.report()->busy();
                form.preview();
                shownInside = int(shown.count());
            });
        });
        connect(&form, &TicketPreview::previewShown, this, [](QPrintPreviewDialog *window) { closeSoon(window); });
        form.preview();
        QVERIFY(busyInside);
        QCOMPARE(shownInside, 0); // the inner press returned at once, before the preview was shown
        QCOMPARE(shown.count(), 1);
    }

    void secondPressRaisesOpenPreview()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 3);
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        QSignalSpy shown(&form, &TicketPreview::previewShown);
        QSignalSpy produced(form.report(), &TicketReport::produced);
        QPrintPreviewDialog *still = nullptr;
        connect(&form, &TicketPreview::previewShown, this, [&](QPrintPreviewDialog *window) {
            QTimer::singleShot(0, window, [&form, &still, window] {
                form.preview(); // returns at once, leaving the open preview in front
                still = form.previewWindow();
                closeSoon(window);
            });
        });
        form.preview();
        QCOMPARE(shown.count(), 1);
        QCOMPARE(produced.count(), 1);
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
        connect(&form, &TicketPreview::previewShown, this, [&](QPrintPreviewDialog *window) {
            pagesBefore = previewPages(window);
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
            window->findChild<QPrintPreviewWidget *>()->print();
            pagesAfter = previewPages(window);
            closeSoon(window);
        });
        form.preview();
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

    void errorWhileProducingClosesPreview()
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
        const QString message = test::errorOf([&] { form.preview(); });
        QVERIFY2(message.startsWith(QStringLiteral("Row cannot be located for updating")), qPrintable(message));
        QCOMPARE(shown.count(), 0);
        QVERIFY(!form.previewWindow());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<QPrintPreviewDialog *>(w) && w->isVisible()));
        QVERIFY(!form.report()->busy());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestTicketPreview)
#include "test_ticketpreview.moc"
