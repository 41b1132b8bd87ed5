// Printing from the preview to a real print queue: the test script's own CUPS scheduler with
// queues of the cups-pdf backend. The pages that land, the job's name, and every way a queue
// can fail told in the error or message box.

#include "core/command.h"
#include "core/texts.h"
#include "report/printqueue.h"
#include "widgets/printpreviewwindow.h"
#include "widgets/ticketpreview.h"
#include "candidates.h"
#include "commanderrors.h"
#include "photos.h"
#include "testdb.h"

#include <QComboBox>
#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cups/cups.h>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::widgets;

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

/// Runs a CUPS administration command against the test's scheduler; returns its error text, empty when it worked.
QString cupsCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return program + QStringLiteral(": did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError());
    return {};
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// The PDF files the queue has written so far.
QStringList landed()
{
    QStringList files;
    for (const QString &name : QDir(env("TOLVANE_TEST_CUPS_OUT")).entryList({QStringLiteral("*.pdf")}, QDir::Files))
        files << QDir(env("TOLVANE_TEST_CUPS_OUT")).filePath(name);
    return files;
}

/// Job @p id's name as the scheduler keeps it.
QString jobTitle(const QString &queue, int id)
{
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    QString title;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id == id)
            title = QString::fromUtf8(jobs[i].title);
    }
    cupsFreeJobs(count, jobs);
    return title;
}

/// @brief What one print from the preview gave: the errors and notices shown, and how following its job ended.
struct PrintOutcome
{
    QStringList errors;
    QStringList notices;
    int jobId = 0;
    int kind = -1; // a report::JobEnd::Kind; -1 when no job was followed
    bool followedAfterPrintReturned = false; // the print command returned before the job's end was known
};

/// Opens @p form's preview, prints to @p queue from it, closes it, and waits (at most a minute)
/// until the job's following ends, when a job was sent.
PrintOutcome printTo(TicketPreview &form, const QString &queue, const std::function<void()> &beforePrint = {})
{
    PrintOutcome outcome;
    const RecordedCommandErrors errors;
    QSignalSpy followed(&form, &TicketPreview::jobFollowed);
    const auto noticed = QObject::connect(&form, &TicketPreview::notice, &form,
                                          [&outcome](const QString &text) { outcome.notices << text; });
    const auto shown = QObject::connect(&form, &TicketPreview::previewShown, &form, [&](PrintPreviewWindow *window) {
        QTimer::singleShot(60000, window, &QWidget::close); // no test waits on a preview left open
        QMetaObject::invokeMethod(
            window,
            [&, window] {
                window->printer()->setPrinterName(queue);
                if (beforePrint)
                    beforePrint();
                // As the print command runs it: its errors go to the error box.
                core::runCommand([window] { window->print(); });
                outcome.followedAfterPrintReturned = followed.isEmpty();
                window->close();
            },
            Qt::QueuedConnection);
    });
    form.preview();
    QObject::disconnect(shown);
    // A job that was sent is followed off the window's thread; its end comes back here.
    if (errors.texts().isEmpty())
        followed.wait(60000);
    QObject::disconnect(noticed);
    outcome.errors = errors.texts();
    if (!followed.isEmpty()) {
        outcome.jobId = followed.first().at(1).toInt();
        outcome.kind = followed.first().at(2).toInt();
    }
    return outcome;
}

} // namespace

class TestPrintQueue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (env("TOLVANE_TEST_CUPS_SERVER").isEmpty())
            QSKIP("no print scheduler of the test script (run through scripts/test.sh as root)");
        qputenv("CUPS_SERVER", env("TOLVANE_TEST_CUPS_SERVER").toUtf8());
        cupsSetServer(nullptr);
        m_queue = env("TOLVANE_TEST_CUPS_QUEUE");
    }

    void init()
    {
        m_database = std::make_unique<TestDatabase>(Backend::Sqlite);
        QVERIFY(m_database->ok());
        std::mt19937 random(35);
        for (int i = 1; i <= 3; ++i) {
            QByteArray photo = solidPhoto(QColor::fromHsv(i * 100, 200, 200));
            seedCandidates(*m_database, {{.name = QStringLiteral("考生%1").arg(i), .room = i, .photo = photo}});
        }
        m_desk = std::make_unique<Desk>(*m_database);
        m_form = std::make_unique<TicketPreview>(&m_desk->dataset);
    }

    void cleanup()
    {
        m_form.reset();
        m_desk.reset();
        m_database.reset();
    }

    void ticketsLandInTheQueue()
    {
        const QStringList before = landed();
        const PrintOutcome outcome = printTo(*m_form, m_queue);
        QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join(u'\n')));
        QVERIFY(outcome.notices.isEmpty());
        QCOMPARE(outcome.kind, int(report::JobEnd::Printed));
        // The name every user of the queue sees holds no candidate's data.
        QCOMPARE(jobTitle(m_queue, outcome.jobId), QStringLiteral("准考证 3 张"));

        QStringList files = landed();
        for (const QString &file : before)
            files.removeAll(file);
        QCOMPARE(files.size(), 1);
        const QString pdf = files.first();
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))), qPrintable(info));
        // A4, the landscape pages turned onto the queue's paper as a printer turns them.
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(text.contains(QStringLiteral("考生%1").arg(i)), qPrintable(text));
        QCOMPARE(text.count(QStringLiteral("国家英语四级考试准考证")), 3);
        // Two tickets on the first page, one on the second.
        const QStringList pages = text.split(u'\f');
        QCOMPARE(pages.value(0).count(QStringLiteral("国家英语四级考试准考证")), 2);
        QCOMPARE(pages.value(1).count(QStringLiteral("国家英语四级考试准考证")), 1);
        // Each ticket's photo.
        const QStringList images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                       .split(u'\n', Qt::SkipEmptyParts)
                                       .mid(2);
        QVERIFY2(images.size() >= 3, qPrintable(images.join(u'\n')));
    }

    void rosterSheetsLandInTheQueue()
    {
        const QStringList before = landed();
        const PrintOutcome outcome = printTo(*m_form, m_queue, [this] {
            // The operator picks the sign-in sheets in the preview's choice.
            QComboBox *choice = m_form->previewWindow()->reportChoice();
            choice->setCurrentIndex(1);
            Q_EMIT choice->activated(1);
        });
        QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join(u'\n')));
        QCOMPARE(outcome.kind, int(report::JobEnd::Printed));
        QStringList files = landed();
        for (const QString &file : before)
            files.removeAll(file);
        QCOMPARE(files.size(), 1);
        const QString info = run(QStringLiteral("pdfinfo"), {files.first()});
        const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n")).match(info);
        QVERIFY2(pages.hasMatch(), qPrintable(info));
        QCOMPARE(jobTitle(m_queue, outcome.jobId), QStringLiteral("考场签到表 %1 页").arg(pages.captured(1)));
        const QString text = run(QStringLiteral("pdftotext"), {files.first(), QStringLiteral("-")});
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(text.contains(QStringLiteral("考生%1").arg(i)), qPrintable(text));
    }

    void jobFollowedOffTheWindowsThread()
    {
        // This queue's printer takes 3 s: the window is free long before the job ends.
        const QString slow = env("TOLVANE_TEST_CUPS_SLOW_QUEUE");
        const QStringList before = landed();
        const PrintOutcome outcome = printTo(*m_form, slow);
        QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join(u'\n')));
        QVERIFY(outcome.followedAfterPrintReturned);
        QCOMPARE(outcome.kind, int(report::JobEnd::Printed));
        QCOMPARE(landed().size(), before.size() + 1);
    }

    void followingEndsAtItsLimit()
    {
        // Past the limit the job is left to its queue, silently: it is on its way, not failed.
        m_form->setJobFollowLimit(std::chrono::seconds(1));
        const QString slow = env("TOLVANE_TEST_CUPS_SLOW_QUEUE");
        const QStringList before = landed();
        const PrintOutcome outcome = printTo(*m_form, slow);
        QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join(u'\n')));
        QVERIFY(outcome.notices.isEmpty());
        QCOMPARE(outcome.kind, int(report::JobEnd::Waiting));
        QTRY_VERIFY_WITH_TIMEOUT(landed().size() == before.size() + 1, 60000);
    }

    void rejectingQueueIsTold()
    {
        QCOMPARE(cupsCommand(QStringLiteral("cupsreject"), {QStringLiteral("-r"), QStringLiteral("out of paper"), m_queue}),
                 QString());
        const auto accept = qScopeGuard([this] { cupsCommand(QStringLiteral("cupsaccept"), {m_queue}); });
        const PrintOutcome outcome = printTo(*m_form, m_queue);
        QCOMPARE(outcome.errors, QStringList{QStringLiteral("The printer %1 does not accept jobs: out of paper").arg(m_queue)});
        QCOMPARE(outcome.kind, -1);
    }

    void removedPrinterIsTold()
    {
        // A queue of its own, removed after the operator chose it in the print dialog.
        const QString gone = m_queue + QStringLiteral("-gone");
        QCOMPARE(cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-p"), gone, QStringLiteral("-E"), QStringLiteral("-v"),
                                                          env("TOLVANE_TEST_CUPS_DEVICE_URI"), QStringLiteral("-P"),
                                                          env("TOLVANE_TEST_CUPS_PPD")}),
                 QString());
        const auto remove = qScopeGuard([&gone] { cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), gone}); });
        const PrintOutcome outcome = printTo(*m_form, gone, [&gone] {
            QCOMPARE(cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-x"), gone}), QString());
        });
        QCOMPARE(outcome.errors.size(), 1);
        QVERIFY2(outcome.errors.first().startsWith(QStringLiteral("The printer %1 is gone: ").arg(gone)),
                 qPrintable(outcome.errors.first()));
        QCOMPARE(outcome.kind, -1);
    }

    void stoppedQueueIsTold()
    {
        QCOMPARE(cupsCommand(QStringLiteral("cupsdisable"), {m_queue}), QString());
        auto enable = qScopeGuard([this] { cupsCommand(QStringLiteral("cupsenable"), {m_queue}); });
        const QStringList before = landed();
        const PrintOutcome outcome = printTo(*m_form, m_queue);
        QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join(u'\n')));
        QCOMPARE(outcome.kind, int(report::JobEnd::Stopped));
        QCOMPARE(outcome.notices, QStringList{texts::queueStopped(m_queue)});
        // The job was kept: started again, the queue prints it.
        enable.dismiss();
        QCOMPARE(cupsCommand(QStringLiteral("cupsenable"), {m_queue}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(landed().size() == before.size() + 1, 60000);
    }

    void jobRefusedAfterSendingIsTold()
    {
        // This queue's backend cannot write its file and cancels every job it is given.
        const QString broken = env("TOLVANE_TEST_CUPS_BROKEN_QUEUE");
        const PrintOutcome outcome = printTo(*m_form, broken);
        QCOMPARE(outcome.kind, int(report::JobEnd::Refused));
        QCOMPARE(outcome.errors.size(), 1);
        QVERIFY2(outcome.errors.first().startsWith(
                     QStringLiteral("The printer %1 did not print job %2: ").arg(broken).arg(outcome.jobId)),
                 qPrintable(outcome.errors.first()));
    }

    void printSystemDownIsTold()
    {
        // The operator chose the printer; then the scheduler went away.
        const QByteArray server = qgetenv("CUPS_SERVER");
        const auto restore = qScopeGuard([&server] {
            qputenv("CUPS_SERVER", server);
            cupsSetServer(nullptr);
        });
        const PrintOutcome outcome = printTo(*m_form, m_queue, [] {
            qputenv("CUPS_SERVER", QDir::temp().filePath(QStringLiteral("tolvane-no-scheduler.sock")).toUtf8());
            cupsSetServer(nullptr);
        });
        QCOMPARE(outcome.errors.size(), 1);
        QVERIFY2(outcome.errors.first().startsWith(
                     QStringLiteral("The printer %1 cannot be reached: the print system is not running (").arg(m_queue)),
                 qPrintable(outcome.errors.first()));
    }

private:
    QString m_queue;
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<Desk> m_desk;
    std::unique_ptr<TicketPreview> m_form;
};

QTEST_MAIN(TestPrintQueue)
#include "test_printqueue.moc"
