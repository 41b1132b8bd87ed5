// The command line through a working day on PostgreSQL: a command whose desk stands still for
// twice the answer time-out in the middle of its work (stopped and continued, as a machine that
// sleeps or swaps) still ends well, its values on the server; another desk's row lock ends a
// batch with the other-desk text within the lock time-out.

#include "commandrun.h"
#include "driverwarnings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace tolvane;
using test::Backend;
using test::TestDatabase;

namespace {

constexpr int kAnswerSeconds = 2;
constexpr int kRecords = 3000;
constexpr int kGuardMs = 60000;

QProcessEnvironment dayEnvironment(const TestDatabase &tdb)
{
    QProcessEnvironment env = test::commandEnvironment(tdb);
    env.insert(QStringLiteral("TOLVANE_ANSWER_TIMEOUT"), QString::number(kAnswerSeconds));
    env.insert(QStringLiteral("TOLVANE_LOCK_TIMEOUT"), QStringLiteral("1"));
    return env;
}

/// Waits until a connection of the desk's login is open on the server, or @p process ended;
/// false after @p timeoutMs.
bool deskConnected(const TestDatabase &tdb, const QProcess &process, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (process.state() != QProcess::Running)
            return true;
        QSqlQuery query(tdb.admin());
        query.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
        if (query.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND pid <> pg_backend_pid()")
                           .arg(tdb.login().user))
            && query.next() && query.value(0).toInt() > 0)
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

/// @brief Commands that stand still past the answer time-out, and a batch behind another desk's lock.
class TestWorkingDayCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }

    void standingStillMidCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("check"); // a statement whose one value must be "ok" afterwards; empty: none
        QTest::newRow("seats") << QStringList{QStringLiteral("seats"), QStringLiteral("--room-size"), QStringLiteral("30")}
                               << QStringLiteral("SELECT CASE WHEN count(*) = 0 THEN 'ok' END FROM EnrollData WHERE ExamRoom IS NULL");
        QTest::newRow("exam-time") << QStringList{QStringLiteral("exam-time"), QStringLiteral("9:00")}
                                   << QStringLiteral("SELECT CASE WHEN count(*) = 0 THEN 'ok' END FROM EnrollData "
                                                     "WHERE ExamTime IS DISTINCT FROM '9:00'");
        QTest::newRow("check") << QStringList{QStringLiteral("check")} << QString();
        QTest::newRow("export") << QStringList{QStringLiteral("export"), QStringLiteral("EXPORT")} << QString();
    }
    void standingStillMidCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, check);
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        tdb.exec(QStringLiteral("INSERT INTO EnrollData (Name, IDCard) SELECT 'n' || g, NULL FROM generate_series(1, %1) g")
                     .arg(kRecords));
        const QString exported = m_dir.filePath(QStringLiteral("day.csv"));
        arguments.replaceInStrings(QStringLiteral("EXPORT"), exported);

        QProcess process;
        process.setProcessEnvironment(dayEnvironment(tdb));
        process.start(QStringLiteral(TOLVANE_EXECUTABLE), arguments << test::serverArguments(tdb));
        const auto killChild = qScopeGuard([&process] {
            ::kill(pid_t(process.processId()), SIGCONT);
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(kGuardMs);
            }
        });
        QVERIFY(process.waitForStarted(kGuardMs));
        QVERIFY2(deskConnected(tdb, process, kGuardMs), "the command never connected");
        // The desk stands still, its connection open, for twice the answer time-out.
        if (process.state() == QProcess::Running) {
            QCOMPARE(::kill(pid_t(process.processId()), SIGSTOP), 0);
            QTest::qWait(2 * kAnswerSeconds * 1000 + 500);
            QCOMPARE(::kill(pid_t(process.processId()), SIGCONT), 0);
        }
        // A command that ended while the test looked has finished already.
        QVERIFY2(process.state() == QProcess::NotRunning || process.waitForFinished(kGuardMs), "the command did not end");
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(err));
        QCOMPARE(test::driverWarnings(err), QStringList());
        if (!check.isEmpty()) {
            QSqlQuery query(tdb.admin());
            QVERIFY2(query.exec(check) && query.next(), qPrintable(query.lastError().text()));
            QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
        }
    }

    void batchBehindAnotherDesksLock()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        tdb.exec(QStringLiteral("INSERT INTO EnrollData (Name) SELECT 'n' || g FROM generate_series(1, 20) g"));
        QSqlDatabase admin = tdb.admin();
        QVERIFY(admin.transaction());
        const auto release = qScopeGuard([&admin] { admin.rollback(); });
        QSqlQuery lock(admin);
        QVERIFY(lock.exec(QStringLiteral("UPDATE EnrollData SET Grade = 'held' WHERE Name = 'n7'")));

        QElapsedTimer timer;
        timer.start();
        const test::Run run = test::runCommand(QStringLiteral(TOLVANE_EXECUTABLE), tdb,
                                               {QStringLiteral("exam-time"), QStringLiteral("9:00")}, dayEnvironment(tdb));
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.endsWith(QStringLiteral("\ntolvane exam-time: Another desk was changing the same records; nothing "
                                                 "was changed. Try again.\n")),
                 qPrintable(run.err));
        QVERIFY2(timer.elapsed() < 1000 + 5000, qPrintable(QString::number(timer.elapsed())));
        admin.rollback();
        QSqlQuery stamped(tdb.admin());
        QVERIFY(stamped.exec(QStringLiteral("SELECT count(*) FROM EnrollData WHERE ExamTime IS NOT NULL")) && stamped.next());
        QCOMPARE(stamped.value(0).toInt(), 0); // all or none
    }

    void interruptCancelsAWaitingStatement()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("a")}});
        QSqlDatabase admin = tdb.admin();
        QVERIFY(admin.transaction());
        const auto release = qScopeGuard([&admin] { admin.rollback(); });
        QSqlQuery lock(admin);
        QVERIFY(lock.exec(QStringLiteral("LOCK TABLE EnrollData IN ACCESS EXCLUSIVE MODE")));

        // The default answer time-out: only the interrupt can end the wait soon.
        const QString file = m_dir.filePath(QStringLiteral("waiting.csv"));
        QProcess process;
        process.setProcessEnvironment(test::commandEnvironment(tdb));
        process.start(QStringLiteral(TOLVANE_EXECUTABLE), QStringList{QStringLiteral("export"), file} << test::serverArguments(tdb));
        const auto killChild = qScopeGuard([&process] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(kGuardMs);
            }
        });
        QVERIFY(process.waitForStarted(kGuardMs));
        bool waiting = false;
        for (QDeadlineTimer deadline(kGuardMs); !waiting && !deadline.hasExpired(); QTest::qWait(20)) {
            QSqlQuery look(tdb.admin());
            look.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
            waiting = look.exec(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND usename = '%1'")
                                    .arg(tdb.login().user))
                && look.next();
        }
        QVERIFY2(waiting, "the command never waited for the lock");
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
        QVERIFY2(process.waitForFinished(5000), "the interrupt did not end the wait");
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(process.exitCode(), 130);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.endsWith(QStringLiteral("tolvane export: interrupted; nothing was written\n")), qPrintable(err));
        QVERIFY(!QFileInfo::exists(file));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestWorkingDayCommands)
#include "test_workingday.moc"
