// While the ticket report walks the dataset, the windows keep painting but take no input;
// the production's progress window offers the one way out: cancel.

#include "candidates.h"
#include "testdb.h"

#include "db/dataset.h"
#include "report/ticketreport.h"
#include "widgets/dbedit.h"
#include "widgets/ticketpreview.h"

#include <QApplication>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::report::TicketReport;
using tolvane::widgets::TicketPreview;

namespace {

/// @brief A desk's window: a move button and a bound name edit on the dataset the report walks.
struct DeskWindow
{
    QWidget window;
    QPushButton *firstButton;
    widgets::DBEdit *name;
    widgets::DataSource source;

    explicit DeskWindow(db::Dataset &dataset)
        : source(&dataset)
    {
        auto *layout = new QVBoxLayout(&window);
        firstButton = new QPushButton(QStringLiteral("|<<"), &window);
        name = new widgets::DBEdit(&window);
        name->setDataField(QStringLiteral("Name"));
        name->setDataSource(&source);
        layout->addWidget(firstButton);
        layout->addWidget(name);
        // Moves the dataset to its first record, so a click that got through during a walk would
        // disturb the order of the printed names.
        QObject::connect(firstButton, &QPushButton::clicked, &dataset, [&dataset] { dataset.first(); });
        // Shown here because operatorActs() needs the native window handle, which exists only once
        // the window has been created on the platform.
        window.show();
    }

    /// A click on the move button and typing into the edit, as the window system delivers them.
    void operatorActs()
    {
        // Events go to the native window, not straight to the widgets, so that Qt applies its
        // modal blocking. Sent directly to the button or the edit, they could bypass the very
        // block under test.
        QWindow *handle = window.windowHandle();
        QTest::mouseClick(handle, Qt::LeftButton, {}, firstButton->mapTo(&window, firstButton->rect().center()));
        QTest::mouseClick(handle, Qt::LeftButton, {}, name->mapTo(&window, name->rect().center()));
        QTest::keyClick(handle, 'x');
        QTest::keyClick(handle, 'y');
        QTest::keyClick(handle, Qt::Key_Return);
    }
};

// Returns the first visible progress dialog among the top-level windows, or null when none is
// showing. Hidden ones are skipped, since a dialog may exist without being on screen.
QProgressDialog *productionProgress()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *progress = qobject_cast<QProgressDialog *>(widget); progress && progress->isVisible())
            return progress;
    }
    return nullptr;
}

// Presses the button directly, without the window system. A failed check here returns only from
// this helper, though it still marks the running test as failed.
void clickCancel()
{
    QProgressDialog *progress = productionProgress();
    QVERIFY(progress);
    auto *button = progress->findChild<QPushButton *>();
    QVERIFY(button && button->isVisible());
    button->click();
}

} // namespace

/// @brief The report walk takes no operator input, and can be cancelled.
class TestReportWalk : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void inputDuringTheWalkChangesNothing()
    {
        TestDatabase tdb(Backend::Sqlite);
        const QStringList names = numberedNames(QStringLiteral("n"), 6);
        seedNames(tdb, names);
        Desk desk(tdb);
        DeskWindow desktop(desk.dataset);
        QVERIFY(QTest::qWaitForWindowExposed(&desktop.window));
        QSignalSpy clicks(desktop.firstButton, &QPushButton::clicked);
        TicketPreview form(&desk.dataset);

        QStringList printed;
        bool modalDuringWalk = false;
        // Notes the name on the current record at each progress report. The operator acts at the
        // second of six records, so a jump to the first record would show up in the list.
        connect(form.report(), &TicketReport::progress, this, [&](int done) {
            printed << desk.dataset.displayText(u"Name");
            if (done == 2) {
                modalDuringWalk = productionProgress() && productionProgress()->isModal();
                desktop.operatorActs();
            }
        });
        // The walk runs when the tickets are printed from the preview.
        connect(&form, &TicketPreview::previewShown, this, [this](widgets::PrintPreviewWindow *window) {
            // Queued so that the save runs from the event loop after the signal has returned.
            // Closing the window afterwards lets preview() return, and the checks below it can
            // run.
            QMetaObject::invokeMethod(
                window,
                [this, window] {
                    window->saveAsPdf(m_dir.filePath(QStringLiteral("walk.pdf")));
                    window->close();
                },
                Qt::QueuedConnection);
        });
        form.preview();

        // Each name once and in order shows that the walk was neither restarted nor moved.
        QCOMPARE(printed, names);
        QCOMPARE(clicks.count(), 0);
        QVERIFY(modalDuringWalk);
        // Typing that reached the bound edit could leave the dataset editing or alter a name, so
        // the state, the row count and every stored name are checked. Ids run from 1 and list
        // indexes from 0, hence id - 1.
        QCOMPARE(desk.dataset.state(), db::Dataset::State::Browse);
        QCOMPARE(tdb.rowCount(), names.size());
        for (int id = 1; id <= names.size(); ++id)
            QCOMPARE(tdb.value(id, QStringLiteral("Name")).toString(), names.at(id - 1));
    }

    void cancelledPrintLeavesNoJob()
    {
        TestDatabase tdb(Backend::Sqlite);
        seedNames(tdb, numberedNames(QStringLiteral("n"), 6));
        Desk desk(tdb);
        TicketPreview form(&desk.dataset);
        const QString pdf = m_dir.filePath(QStringLiteral("cancelled.pdf"));
        // Set just before the save, so that only the walk made for the PDF is cancelled.
        bool printing = false;
        bool previewStillOpen = false;
        connect(form.report(), &TicketReport::progress, this, [&](int done) {
            // The third of six records lies mid-walk: some tickets are already done and others
            // still to come when cancel is pressed.
            if (printing && done == 3)
                clickCancel();
        });
        connect(&form, &TicketPreview::previewShown, this, [&](widgets::PrintPreviewWindow *window) {
            QMetaObject::invokeMethod(
                window,
                [&, window] {
                    printing = true;
                    window->saveAsPdf(pdf);
                    // Read between the save and the close below, so it tells whether cancelling
                    // alone left the preview open.
                    previewStillOpen = window->isVisible();
                    window->close();
                },
                Qt::QueuedConnection);
        });
        form.preview();
        QVERIFY(form.report()->wasCancelled());
        QVERIFY(previewStillOpen);
        // A cancelled save must leave no partial file behind. The name is used nowhere else in the
        // temporary directory, so an existing file could only come from this save.
        QVERIFY(!QFile::exists(pdf));
    }
};

QTEST_MAIN(TestReportWalk)
#include "test_reportwalk.moc"
