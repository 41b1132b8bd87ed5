// A site with a primary and a streaming standby: a desk given both addresses works on the one
// that takes writes, works on through a switchover (the primary stopped, the standby promoted)
// with its typed values, and a read-only server is named as such.

#include "core/error.h"
#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/recordstore.h"
#include "db/search.h"
#include "exam/seatassignment.h"
#include "standbypair.h"
#include "testdb.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace tolvane;
using test::Backend;
using test::StandbyPair;
using test::TestDatabase;

namespace {

constexpr int kRecords = 12;

/// @brief One desk's connection and enrolment dataset, opened as the connect command opens them.
struct ListDesk
{
    db::Connection connection;
    db::Dataset dataset{&connection};

    explicit ListDesk(const db::Login &login) { db::openEnrolment(connection, dataset, login); }

    /// The port of the server the desk's connection talks to.
    int serverPort()
    {
        return connection.store().run({QStringLiteral("SELECT inet_server_port()"), {}}).rows.front().value(0).toInt();
    }
};

/// Waits until a session of the desk's login on the server at @p port waits for a lock; false after 30 s.
/// Runs on a thread of its own, with a connection of its own.
bool deskWaitsForLock(int port)
{
    const QString name = QStringLiteral("lockwatch-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool waiting = false;
    {
        QSqlDatabase db = StandbyPair::addOwnerDatabase(name, port);
        QDeadlineTimer deadline(30000);
        if (db.open()) {
            QSqlQuery query(db);
            while (!waiting && !deadline.hasExpired()) {
                query.exec(QStringLiteral("SELECT pg_stat_clear_snapshot()"));
                waiting = query.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' "
                                                    "AND wait_event_type = 'Lock'")
                                         .arg(qEnvironmentVariable("TOLVANE_TEST_PG_DESK_USER")))
                    && query.next() && query.value(0).toInt() > 0;
                if (!waiting)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return waiting;
}

/// @brief A TCP port on 127.0.0.1 that listens and never accepts: the kernel takes a connection, nobody answers.
class SilentServer
{
public:
    SilentServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_socket, 8) == 0 && ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    /// 0 when it could not listen.
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

QString phoneOn(int port, int id)
{
    return StandbyPair::valueOn(port, QStringLiteral("SELECT Phone FROM EnrollData WHERE Id = %1").arg(id)).toString();
}

} // namespace

/// @brief Server lists against a real primary and streaming standby: the writer found, a switchover survived, a standby named.
class TestStandby : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Long enough that the seat batch below waits for its lock until the primary stops.
        qputenv("TOLVANE_LOCK_TIMEOUT", "20");
    }
    void cleanupTestCase() { qunsetenv("TOLVANE_LOCK_TIMEOUT"); }

    void listReachesThePrimary_data()
    {
        QTest::addColumn<bool>("standbyFirst");
        QTest::addColumn<bool>("portField");
        QTest::newRow("primary first") << false << false;
        QTest::newRow("standby first") << true << false;
        QTest::newRow("hosts only, the Port field for both") << true << true;
    }
    /// Whichever order the addresses come in, the desk works on the server that takes writes.
    void listReachesThePrimary()
    {
        QFETCH(bool, standbyFirst);
        QFETCH(bool, portField);
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        StandbyPair &pair = seeded.pair();
        const TestDatabase &primary = seeded.primary();
        QStringList entries{StandbyPair::entry(pair.primaryPort()), StandbyPair::entry(pair.standbyPort())};
        if (standbyFirst)
            std::reverse(entries.begin(), entries.end());
        QString port;
        if (portField) {
            // Both on one port cannot be: the standby's own port goes with it, the field's to the primary.
            entries = {StandbyPair::entry(pair.standbyPort()), QStringLiteral("127.0.0.1")};
            port = QString::number(pair.primaryPort());
        }
        ListDesk desk(StandbyPair::deskLogin(entries.join(u';'), port));
        QCOMPARE(desk.serverPort(), pair.primaryPort());
        QCOMPARE(desk.dataset.recordCount(), kRecords);

        desk.dataset.edit();
        desk.dataset.setFieldValue(u"Phone", QStringLiteral("13800138000"));
        QCOMPARE(test::errorOf([&] { desk.dataset.post(); }), QString());
        QCOMPARE(primary.value(1, QStringLiteral("Phone")).toString(), QStringLiteral("13800138000"));
    }

    /// The primary is down a while and comes back without a switch: the desk, which took the
    /// standby meanwhile, is told so on its save, and its next save goes through the list again
    /// and lands on the primary.
    void primaryBackWithoutASwitch()
    {
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        StandbyPair &pair = seeded.pair();
        ListDesk desk(StandbyPair::deskLogin(seeded.bothServers()));
        db::Dataset &ds = desk.dataset;
        QVERIFY(pair.stopPrimary());
        ds.edit();
        ds.setFieldValue(u"Phone", QStringLiteral("13500135000"));
        QCOMPARE(test::errorOf([&] { ds.post(); }), db::RecordStore::readOnlyMessage());
        QVERIFY(pair.startPrimary());
        QCOMPARE(test::errorOf([&] { ds.post(); }), QString());
        QCOMPARE(desk.serverPort(), pair.primaryPort());
        QCOMPARE(StandbyPair::valueOn(pair.primaryPort(), QStringLiteral("SELECT Phone FROM EnrollData WHERE Id = 1")).toString(),
                 QStringLiteral("13500135000"));
    }

    void silentServerTakesItsShare_data()
    {
        QTest::addColumn<bool>("writerListed");
        QTest::newRow("a silent server, then the primary") << true;
        QTest::newRow("a silent server, then the standby alone") << false;
    }
    /// A server that takes the connection and never answers holds the desk for its share of the
    /// connect time-out, also when a second search, for any server, follows the first.
    void silentServerTakesItsShare()
    {
        QFETCH(bool, writerListed);
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        StandbyPair &pair = seeded.pair();
        const SilentServer silent;
        QVERIFY(silent.port() > 0);
        const int target = writerListed ? pair.primaryPort() : pair.standbyPort();
        const db::Login login = StandbyPair::deskLogin(StandbyPair::entry(silent.port()) + u';' + StandbyPair::entry(target));
        db::Connection connection;
        constexpr int kTotalSeconds = 10;
        connection.setConnectTimeout(kTotalSeconds);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(test::errorOf([&] { connection.open(login); }), QString());
        const qint64 took = timer.elapsed();
        QCOMPARE(connection.store().run({QStringLiteral("SELECT inet_server_port()"), {}}).rows.front().value(0).toInt(), target);
        // 5 s for the silent server; after it, for any server, 2 s a server of what is left.
        QVERIFY2(took < (kTotalSeconds - 1) * 1000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }

    void standbyAloneIsReadOnly_data()
    {
        QTest::addColumn<bool>("entryPort");
        QTest::newRow("address and Port field") << false;
        QTest::newRow("one entry with its port") << true;
    }
    /// A desk given only the standby's address searches, and is told plainly on its first write.
    void standbyAloneIsReadOnly()
    {
        QFETCH(bool, entryPort);
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        StandbyPair &pair = seeded.pair();
        const TestDatabase &primary = seeded.primary();
        const db::Login login = entryPort ? StandbyPair::deskLogin(StandbyPair::entry(pair.standbyPort()))
                                          : StandbyPair::deskLogin(QStringLiteral("127.0.0.1"),
                                                                   QString::number(pair.standbyPort()));
        ListDesk desk(login);
        db::Dataset &ds = desk.dataset;
        QCOMPARE(desk.serverPort(), pair.standbyPort());

        db::SearchTexts texts;
        texts.college = QStringLiteral("B");
        QCOMPARE(test::errorOf([&] { db::runSearch(ds, texts, db::SearchKind::Exact); }), QString());
        QCOMPARE(ds.recordCount(), kRecords / 2);

        ds.edit();
        ds.setFieldValue(u"Phone", QStringLiteral("13800138000"));
        QCOMPARE(test::errorOf([&] { ds.post(); }), db::RecordStore::readOnlyMessage());
        // Nothing lost: the record is still being edited with its typed value.
        QCOMPARE(ds.state(), db::Dataset::State::Edit);
        QCOMPARE(ds.fieldValue(u"Phone").toString(), QStringLiteral("13800138000"));
        ds.cancel();

        QCOMPARE(test::errorOf([&] { exam::assignSeats(ds, QStringLiteral("3")); }), db::RecordStore::readOnlyMessage());
        QVERIFY(primary.value(2, QStringLiteral("Phone")).isNull());
        QCOMPARE(StandbyPair::valueOn(pair.primaryPort(), QStringLiteral("SELECT count(*) FROM EnrollData WHERE ExamRoom IS NOT NULL")),
                 QVariant(qint64(0)));
        // The desk still reads after its refusals.
        QCOMPARE(test::errorOf([&] {
                     ds.close();
                     ds.open();
                 }),
                 QString());
        QCOMPARE(ds.recordCount(), kRecords / 2);
    }

    /// The primary stops while a seat batch is under way: the batch changes nothing; after the
    /// standby is promoted the desk's next save lands on it, through the same list.
    void switchoverCutsABatch()
    {
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        StandbyPair &pair = seeded.pair();
        const TestDatabase &primary = seeded.primary();
        ListDesk desk(StandbyPair::deskLogin(seeded.bothServers()));
        db::Dataset &ds = desk.dataset;
        ds.edit();
        ds.setFieldValue(u"Grade", QStringLiteral("2024"));
        QCOMPARE(test::errorOf([&] { ds.post(); }), QString());
        QCOMPARE(primary.value(1, QStringLiteral("Grade")).toString(), QStringLiteral("2024"));

        // Another session holds the last row, so that the batch is under way when the primary stops.
        QSqlQuery hold(primary.admin());
        QVERIFY(hold.exec(QStringLiteral("BEGIN")));
        QVERIFY(hold.exec(QStringLiteral("SELECT Id FROM EnrollData WHERE Id = %1 FOR UPDATE").arg(kRecords)));
        std::atomic<bool> stopped{false};
        QString said;
        std::thread stopper([&] {
            if (deskWaitsForLock(pair.primaryPort()))
                stopped = pair.stopPrimaryFromThread(&said);
            else
                said = QStringLiteral("the batch never waited for the held row");
        });
        const auto join = qScopeGuard([&] {
            if (stopper.joinable())
                stopper.join();
        });
        const QString error = test::errorOf([&] { exam::assignSeats(ds, QStringLiteral("3")); });
        stopper.join();
        QVERIFY2(stopped, qPrintable(said));
        QCOMPARE(error, db::RecordStore::lostConnectionMessage());
        QVERIFY(pair.promote());

        // All or nothing: no row of the batch reached the new primary; the save before it did.
        const int promoted = pair.standbyPort();
        QCOMPARE(StandbyPair::valueOn(promoted, QStringLiteral("SELECT count(*) FROM EnrollData WHERE ExamRoom IS NOT NULL "
                                                               "OR ExamChair IS NOT NULL OR ExamNumber IS NOT NULL")),
                 QVariant(qint64(0)));
        QCOMPARE(StandbyPair::valueOn(promoted, QStringLiteral("SELECT Grade FROM EnrollData WHERE Id = 1")).toString(),
                 QStringLiteral("2024"));
        // The dataset shows the rows as they were, not the cut batch's values.
        ds.first();
        QCOMPARE(ds.fieldValue(u"ExamRoom"), QVariant());

        // The next commands reach the new primary through the same list.
        ds.next();
        ds.edit();
        ds.setFieldValue(u"Phone", QStringLiteral("13900139000"));
        QCOMPARE(test::errorOf([&] { ds.post(); }), QString());
        QCOMPARE(phoneOn(promoted, 2), QStringLiteral("13900139000"));
        QCOMPARE(test::errorOf([&] { exam::assignSeats(ds, QStringLiteral("3")); }), QString());
        QCOMPARE(StandbyPair::valueOn(promoted, QStringLiteral("SELECT count(*) FROM EnrollData WHERE ExamRoom IS NULL")),
                 QVariant(qint64(0)));
        QCOMPARE(desk.serverPort(), promoted);
    }

    void typedValueOutlivesTheSwitch_data()
    {
        QTest::addColumn<bool>("saveBeforePromotion");
        QTest::newRow("saved after the promotion: no box") << false;
        QTest::newRow("saved between stop and promotion: one box") << true;
    }
    /// The operator types, the primary stops and the standby is promoted: the typed value is
    /// saved on the new primary, with the read-only text at most once on the way.
    void typedValueOutlivesTheSwitch()
    {
        QFETCH(bool, saveBeforePromotion);
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        StandbyPair &pair = seeded.pair();
        ListDesk desk(StandbyPair::deskLogin(seeded.bothServers()));
        db::Dataset &ds = desk.dataset;
        ds.next();
        ds.edit();
        ds.setFieldValue(u"Phone", QStringLiteral("13700137000"));
        QVERIFY(pair.stopPrimary());

        QStringList boxes;
        if (saveBeforePromotion) {
            // Only the standby answers: the desk takes it, and hears why nothing was saved.
            const QString error = test::errorOf([&] { ds.post(); });
            if (!error.isEmpty())
                boxes << error;
            QCOMPARE(error, db::RecordStore::readOnlyMessage());
            QCOMPARE(ds.state(), db::Dataset::State::Edit);
            QCOMPARE(ds.fieldValue(u"Phone").toString(), QStringLiteral("13700137000"));
        }
        QVERIFY(pair.promote());
        const QString error = test::errorOf([&] { ds.post(); });
        if (!error.isEmpty())
            boxes << error;
        QCOMPARE(error, QString());
        QVERIFY2(boxes.size() <= 1, qPrintable(boxes.join(u'\n')));
        QCOMPARE(ds.state(), db::Dataset::State::Browse);
        QCOMPARE(phoneOn(pair.standbyPort(), 2), QStringLiteral("13700137000"));
    }
};

QTEST_GUILESS_MAIN(TestStandby)
#include "test_standby.moc"
