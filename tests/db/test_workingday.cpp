// A desk through a working day on PostgreSQL: idle minutes, another desk's row lock, a server
// that stops answering, a statement cancelled. The answer time-out is 2 s and the lock time-out
// 1 s here, and the tests wait past them for real.

#include "core/error.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/postgresstore.h"
#include "db/recordstore.h"
#include "db/search.h"
#include "testdb.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <signal.h>

using namespace tolvane;
using test::Backend;
using test::Desk;
using test::TestDatabase;

namespace {

constexpr int kAnswerSeconds = 2;

/// Twice the answer time-out of idleness, as between two candidates.
void idle()
{
    QTest::qWait(2 * kAnswerSeconds * 1000 + 200);
}

/// Record 1 "first" of college A, record 2 "second" of college B.
void insertTwoColleges(const TestDatabase &tdb)
{
    tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("first")}, {QStringLiteral("College"), QStringLiteral("A")}});
    tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("second")}, {QStringLiteral("College"), QStringLiteral("B")}});
}

/// The error @p action throws and how long it took to come.
std::pair<QString, qint64> timedError(const std::function<void()> &action)
{
    QElapsedTimer timer;
    timer.start();
    const QString error = test::errorOf(action);
    return {error, timer.elapsed()};
}

} // namespace

/// @brief The libpq road's deadlines: an idle desk is never cut, a lock wait and a silent server end with their own texts.
class TestWorkingDay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TOLVANE_ANSWER_TIMEOUT", QByteArray::number(kAnswerSeconds));
        qputenv("TOLVANE_LOCK_TIMEOUT", "1");
    }
    void cleanupTestCase()
    {
        qunsetenv("TOLVANE_ANSWER_TIMEOUT");
        qunsetenv("TOLVANE_LOCK_TIMEOUT");
    }

    void idleDeskKeepsWorking()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        insertTwoColleges(tdb);
        Desk desk(tdb);
        db::Dataset &ds = desk.dataset;

        idle();
        QCOMPARE(test::errorOf([&] { ds.next(); }), QString());
        QCOMPARE(ds.displayText(u"Name"), QStringLiteral("second"));

        // The phone number is typed, then the photograph takes its time, then the save.
        ds.edit();
        ds.setFieldValue(u"Phone", QStringLiteral("13800138000"));
        idle();
        QCOMPARE(test::errorOf([&] { ds.post(); }), QString());
        QCOMPARE(tdb.value(2, QStringLiteral("Phone")).toString(), QStringLiteral("13800138000"));

        idle();
        db::SearchTexts texts;
        texts.college = QStringLiteral("A");
        QCOMPARE(test::errorOf([&] { db::runSearch(ds, texts, db::SearchKind::Exact); }), QString());
        QCOMPARE(ds.recordCount(), 1);

        idle();
        QCOMPARE(test::errorOf([&] {
                     ds.runBatch([&] {
                         ds.first();
                         ds.edit();
                         ds.setFieldValue(u"ExamTime", QStringLiteral("9:00"));
                         ds.post();
                     });
                 }),
                 QString());
        QCOMPARE(tdb.value(1, QStringLiteral("ExamTime")).toString(), QStringLiteral("9:00"));
        QVERIFY(desk.connection.isOpen());
    }

    void connectionEndedWhileIdleIsOpenedAgain_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("move") << QStringLiteral("move");
        QTest::newRow("save") << QStringLiteral("save");
        QTest::newRow("search") << QStringLiteral("search");
        QTest::newRow("batch") << QStringLiteral("batch");
    }
    /// A server restart, a pooler or an idle-session time-out ends a desk's idle connection: the
    /// next command opens it again without a box, as nothing was under way on it.
    void connectionEndedWhileIdleIsOpenedAgain()
    {
        QFETCH(QString, command);
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        insertTwoColleges(tdb);
        Desk desk(tdb);
        db::Dataset &ds = desk.dataset;
        if (command == u"save") {
            ds.edit();
            ds.setFieldValue(u"Phone", QStringLiteral("13800138000"));
        }
        const qint64 backend =
            desk.connection.store().run({QStringLiteral("SELECT pg_backend_pid()"), {}}).rows.front().value(0).toLongLong();
        const auto remove = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("terminator")); });
        {
            QSqlDatabase super = test::addSuperuserDatabase(QStringLiteral("terminator"));
            QVERIFY2(super.open(), qPrintable(super.lastError().text()));
            QSqlQuery end(super);
            QVERIFY2(end.exec(QStringLiteral("SELECT pg_terminate_backend(%1, 5000)").arg(backend)) && end.next()
                         && end.value(0).toBool(),
                     qPrintable(end.lastError().text()));
            super.close();
        }
        QTest::qWait(300); // the server's farewell reaches the desk's socket

        const QString error = test::errorOf([&] {
            if (command == u"move") {
                ds.next();
            } else if (command == u"save") {
                ds.post();
            } else if (command == u"search") {
                db::SearchTexts texts;
                texts.college = QStringLiteral("B");
                db::runSearch(ds, texts, db::SearchKind::Exact);
            } else {
                ds.runBatch([&] {
                    ds.first();
                    ds.edit();
                    ds.setFieldValue(u"ExamTime", QStringLiteral("9:00"));
                    ds.post();
                });
            }
        });
        QCOMPARE(error, QString());
        QVERIFY(desk.connection.isOpen());
        const qint64 now =
            desk.connection.store().run({QStringLiteral("SELECT pg_backend_pid()"), {}}).rows.front().value(0).toLongLong();
        QVERIFY(now != backend);
        if (command == u"move")
            QCOMPARE(ds.displayText(u"Name"), QStringLiteral("second"));
        else if (command == u"save")
            QCOMPARE(tdb.value(1, QStringLiteral("Phone")).toString(), QStringLiteral("13800138000"));
        else if (command == u"search")
            QCOMPARE(ds.recordCount(), 1);
        else
            QCOMPARE(tdb.value(1, QStringLiteral("ExamTime")).toString(), QStringLiteral("9:00"));
    }

    void anotherDesksLockEndsTheSave()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("held")}});
        Desk desk(tdb);
        QSqlDatabase admin = tdb.admin();
        QVERIFY(admin.transaction());
        const auto release = qScopeGuard([&admin] { admin.rollback(); });
        QSqlQuery lock(admin);
        QVERIFY2(lock.exec(QStringLiteral("UPDATE EnrollData SET Grade = 'other desk' WHERE Id = 1")),
                 qPrintable(lock.lastError().text()));

        db::Dataset &ds = desk.dataset;
        ds.edit();
        ds.setFieldValue(u"Grade", QStringLiteral("this desk"));
        const auto [error, elapsed] = timedError([&] { ds.post(); });
        QCOMPARE(error, db::RecordStore::concurrencyMessage());
        QVERIFY2(elapsed < 1000 + 3000, qPrintable(QString::number(elapsed)));
        // The typed value waits for the next try; the connection stays.
        QCOMPARE(ds.state(), db::Dataset::State::Edit);
        QVERIFY(desk.connection.isOpen());
        admin.rollback();
        QCOMPARE(test::errorOf([&] { ds.post(); }), QString());
        QCOMPARE(tdb.value(1, QStringLiteral("Grade")).toString(), QStringLiteral("this desk"));
    }

    void unansweredStatementIsCancelled()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        Desk desk(tdb);
        db::RecordStore &store = desk.connection.store();
        const auto [error, elapsed] = timedError([&] { store.run({QStringLiteral("SELECT pg_sleep(30)"), {}}); });
        QCOMPARE(error, db::PostgresStore::cancelledMessage(kAnswerSeconds));
        QVERIFY2(elapsed >= kAnswerSeconds * 1000 && elapsed < kAnswerSeconds * 1000 + 3000,
                 qPrintable(QString::number(elapsed)));
        // The server took the cancel: the connection stays and answers the next statement.
        QVERIFY(desk.connection.isOpen());
        QCOMPARE(store.run({QStringLiteral("SELECT 1"), {}}).rows.size(), size_t(1));
    }

    void silentServerLosesTheConnection()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("a")}});
        Desk desk(tdb);
        const qint64 backend =
            desk.connection.store().run({QStringLiteral("SELECT pg_backend_pid()"), {}}).rows.front().value(0).toLongLong();
        QVERIFY(backend > 0);
        if (::kill(pid_t(backend), SIGSTOP) != 0)
            QSKIP("this test cannot signal the server's processes");
        const auto resume = qScopeGuard([backend] { ::kill(pid_t(backend), SIGCONT); });

        db::Dataset &ds = desk.dataset;
        ds.edit();
        ds.setFieldValue(u"Grade", QStringLiteral("3"));
        // The answer time-out, then the cancel's grace: the server process cannot take it.
        const auto [error, elapsed] = timedError([&] { ds.post(); });
        QCOMPARE(error, db::Dataset::lostConnectionMessage());
        const qint64 deadline = (kAnswerSeconds + 5) * 1000;
        QVERIFY2(elapsed >= deadline && elapsed < deadline + 3000, qPrintable(QString::number(elapsed)));
        QVERIFY(!desk.connection.isOpen());
        QCOMPARE(ds.displayText(u"Grade"), QStringLiteral("3")); // kept for the next try
    }

    void lockTimeoutBelowAnswerTimeout_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<QString>("error"); // empty: opens
        QTest::newRow("below") << QByteArray("1") << QString();
        QTest::newRow("equal") << QByteArray("2")
                               << QStringLiteral("The lock time-out (2 s) must be below the answer time-out (2 s): lower "
                                                 "lockTimeout or raise answerTimeout in the [server] group of Tolvane.ini");
        QTest::newRow("above") << QByteArray("5")
                               << QStringLiteral("The lock time-out (5 s) must be below the answer time-out (2 s): lower "
                                                 "lockTimeout or raise answerTimeout in the [server] group of Tolvane.ini");
    }
    void lockTimeoutBelowAnswerTimeout()
    {
        QFETCH(QByteArray, lock);
        QFETCH(QString, error);
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        qputenv("TOLVANE_LOCK_TIMEOUT", lock);
        const auto restore = qScopeGuard([] { qputenv("TOLVANE_LOCK_TIMEOUT", "1"); });
        db::Connection connection;
        QCOMPARE(test::errorOf([&] { connection.open(tdb.login()); }), error);
        QCOMPARE(connection.isOpen(), error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWorkingDay)
#include "test_workingday.moc"
