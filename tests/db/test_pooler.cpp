// Desks behind pgbouncer, as sites put it in front of PostgreSQL: six desks save at once through
// transaction pooling, each value naming its desk, record and column; none may land elsewhere,
// and the pooler serves the next client afterwards. Session pooling serves a desk too.

#include "core/error.h"
#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/recordstore.h"
#include "db/search.h"
#include "db/serversettings.h"
#include "testdb.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace tolvane;
using test::Backend;
using test::TestDatabase;

namespace {

constexpr int kDesks = 6;
constexpr int kRecords = 12;
const char *const kColumns[] = {"Major", "Grade", "College"};

/// The server settings that reach the pooler: TLS verified against the test authority.
db::ServerSettings poolerSettings()
{
    db::ServerSettings server;
    server.tls = db::TlsMode::VerifyFull;
    server.tlsRootCert = qEnvironmentVariable("TOLVANE_TEST_PG_TLS_CA");
    return server;
}

db::Login poolerLogin(const QString &user, const QString &password)
{
    return {user, password, QStringLiteral("127.0.0.1"), qEnvironmentVariable("TOLVANE_TEST_PGBOUNCER_PORT")};
}

db::Login deskLogin()
{
    return poolerLogin(qEnvironmentVariable("TOLVANE_TEST_PG_DESK_USER"), qEnvironmentVariable("TOLVANE_TEST_PG_DESK_PASSWORD"));
}

/// @brief What one desk did: its saves, the refusals for rows another desk had changed, and any other error.
struct DeskTally
{
    int saves = 0;
    int conflicts = 0;
    QString error;
};

/// One desk for @p seconds: saves into record after record a value naming itself, the record
/// and the column, reading the records again after another desk's change refused a save.
DeskTally runDesk(int desk, int seconds)
{
    DeskTally tally;
    try {
        db::Connection connection;
        db::Dataset dataset(&connection);
        db::openEnrolment(connection, dataset, deskLogin(), poolerSettings());
        QDeadlineTimer until(std::chrono::seconds{seconds});
        for (int round = 0; !until.hasExpired(); ++round) {
            const int position = (round * 5 + desk * 7) % dataset.recordCount();
            const char *column = kColumns[(round + desk) % 3];
            dataset.first();
            for (int i = 0; i < position; ++i)
                dataset.next();
            const QString id = dataset.keyAt(position).toString();
            dataset.edit();
            dataset.setFieldValue(QString::fromLatin1(column),
                                  QStringLiteral("%1%2r%3").arg(desk).arg(QChar::fromLatin1(column[0]), id));
            try {
                dataset.post();
                ++tally.saves;
            } catch (const Error &e) {
                // Two desks on one record: the later save is refused, as at any site.
                if (e.kind() != ErrorKind::Conflict && e.message() != db::RecordStore::concurrencyMessage())
                    throw;
                ++tally.conflicts;
                dataset.cancel();
                dataset.close();
                dataset.open();
            }
            if (round % 10 == 0) { // a search now and then, as the desks do
                db::SearchTexts texts;
                texts.name = QStringLiteral("r");
                db::runSearch(dataset, texts, db::SearchKind::Substring);
                dataset.setStatement(QString::fromLatin1(core::kDefaultStatement));
                dataset.open();
            }
        }
    } catch (const Error &e) {
        tally.error = e.message();
    }
    return tally;
}

} // namespace

/// @brief Desks through a connection pooler in transaction and in session pooling.
class TestPooler : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (qEnvironmentVariable("TOLVANE_TEST_PGBOUNCER_PORT").isEmpty()) {
            if (qEnvironmentVariable("CI") == u"true")
                QFAIL("no pooler from the test script (TOLVANE_TEST_PGBOUNCER_PORT) under CI");
            QSKIP("no pooler from the test script (TOLVANE_TEST_PGBOUNCER_PORT)");
        }
    }

    void sixDesksInTransactionPooling()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        for (int r = 1; r <= kRecords; ++r)
            tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("r%1").arg(r)}});

        std::vector<DeskTally> tallies(kDesks);
        std::vector<std::thread> desks;
        for (int d = 0; d < kDesks; ++d)
            desks.emplace_back([d, &tallies] { tallies[size_t(d)] = runDesk(d, 20); });
        for (std::thread &desk : desks)
            desk.join();

        for (int d = 0; d < kDesks; ++d) {
            QVERIFY2(tallies[size_t(d)].error.isEmpty(), qPrintable(QStringLiteral("desk %1: %2").arg(d).arg(tallies[size_t(d)].error)));
            QVERIFY2(tallies[size_t(d)].saves > 0, qPrintable(QStringLiteral("desk %1 saved nothing").arg(d)));
        }
        // Every value names the record and the column it is in.
        QSqlQuery rows(tdb.admin());
        QVERIFY(rows.exec(QStringLiteral("SELECT Id, Major, Grade, College FROM EnrollData ORDER BY Id")));
        int checked = 0;
        // Desk, the column's initial, "r" and the record's key: within Grade's ten bytes.
        const QRegularExpression form(QStringLiteral("^[0-5]([MGC])r(\\d+)$"));
        while (rows.next()) {
            for (int c = 0; c < 3; ++c) {
                const QString value = rows.value(c + 1).toString();
                if (value.isEmpty())
                    continue;
                const QRegularExpressionMatch match = form.match(value);
                QVERIFY2(match.hasMatch(), qPrintable(value));
                QCOMPARE(match.captured(2), rows.value(0).toString());
                QCOMPARE(match.captured(1), QString(QChar::fromLatin1(kColumns[c][0])));
                ++checked;
            }
        }
        QVERIFY(checked > 0);

        // The pooler is healthy for the next client: one more desk saves through it.
        db::Connection connection;
        db::Dataset dataset(&connection);
        QCOMPARE(test::errorOf([&] { db::openEnrolment(connection, dataset, deskLogin(), poolerSettings()); }), QString());
        dataset.edit();
        dataset.setFieldValue(u"Phone", QStringLiteral("after"));
        QCOMPARE(test::errorOf([&] { dataset.post(); }), QString());
        QCOMPARE(tdb.value(dataset.keyAt(0).toInt(), QStringLiteral("Phone")).toString(), QStringLiteral("after"));
    }

    /// A desk through transaction pooling left idle for twice the answer time-out, between each
    /// step, as between two candidates: the pooler's road brings no false loss either.
    void idleDeskInTransactionPooling()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("first")}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("second")}});
        constexpr int kAnswerSeconds = 2;
        qputenv("TOLVANE_ANSWER_TIMEOUT", QByteArray::number(kAnswerSeconds));
        qputenv("TOLVANE_LOCK_TIMEOUT", "1");
        const auto restore = qScopeGuard([] {
            qunsetenv("TOLVANE_ANSWER_TIMEOUT");
            qunsetenv("TOLVANE_LOCK_TIMEOUT");
        });
        const auto idle = [] { QTest::qWait(2 * kAnswerSeconds * 1000 + 200); };
        db::Connection connection;
        db::Dataset dataset(&connection);
        QCOMPARE(test::errorOf([&] { db::openEnrolment(connection, dataset, deskLogin(), poolerSettings()); }), QString());

        idle();
        QCOMPARE(test::errorOf([&] { dataset.next(); }), QString());
        dataset.edit();
        dataset.setFieldValue(u"Phone", QStringLiteral("13800138000"));
        idle();
        QCOMPARE(test::errorOf([&] { dataset.post(); }), QString());
        QCOMPARE(tdb.value(2, QStringLiteral("Phone")).toString(), QStringLiteral("13800138000"));
        idle();
        db::SearchTexts texts;
        texts.name = QStringLiteral("first");
        QCOMPARE(test::errorOf([&] { db::runSearch(dataset, texts, db::SearchKind::Exact); }), QString());
        QCOMPARE(dataset.recordCount(), 1);
        idle();
        QCOMPARE(test::errorOf([&] {
                     dataset.runBatch([&] {
                         dataset.first();
                         dataset.edit();
                         dataset.setFieldValue(u"ExamTime", QStringLiteral("9:00"));
                         dataset.post();
                     });
                 }),
                 QString());
        QCOMPARE(tdb.value(1, QStringLiteral("ExamTime")).toString(), QStringLiteral("9:00"));
        QVERIFY(connection.isOpen());
    }

    void sessionPooling()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("s")}});
        // The owner's logins pool per session.
        db::Connection connection;
        db::Dataset dataset(&connection);
        const db::Login login =
            poolerLogin(qEnvironmentVariable("TOLVANE_TEST_PG_USER"), qEnvironmentVariable("TOLVANE_TEST_PG_PASSWORD"));
        QCOMPARE(test::errorOf([&] { db::openEnrolment(connection, dataset, login, poolerSettings()); }), QString());
        QCOMPARE(test::errorOf([&] {
                     dataset.runBatch([&] {
                         dataset.first();
                         dataset.edit();
                         dataset.setFieldValue(u"Grade", QStringLiteral("session"));
                         dataset.post();
                     });
                 }),
                 QString());
        QCOMPARE(tdb.value(1, QStringLiteral("Grade")).toString(), QStringLiteral("session"));
        db::SearchTexts texts;
        texts.grade = QStringLiteral("session");
        QCOMPARE(test::errorOf([&] { db::runSearch(dataset, texts, db::SearchKind::Exact); }), QString());
        QCOMPARE(dataset.recordCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPooler)
#include "test_pooler.moc"
