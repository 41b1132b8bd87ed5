// Connections to the test script's server, which offers TLS with a certificate for 127.0.0.1
// and localhost: each mode against the right and another authority, a name the certificate
// does not hold, and the same server with TLS switched off. Reasons are libpq's, read under LC_ALL=C.
#include "db/connection.h"
#include "db/recordstore.h"
#include "db/serversettings.h"

#include "testdb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

using namespace tolvane;
using db::TlsMode;

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

/// Which authority a row trusts.
enum class Authority {
    None,
    Right,
    RightAtOddPath, ///< the right one, copied to a path with a blank, a quote and a backslash
    Missing, ///< a root certificate file that is not there
    Other,
};

/// @brief The superuser's own connection, to switch the server's TLS off and on again.
class ServerTls
{
public:
    ServerTls()
    {
        QSqlDatabase db = tolvane::test::addSuperuserDatabase(m_name);
        m_open = db.open();
    }
    ~ServerTls() { QSqlDatabase::removeDatabase(m_name); }
    ServerTls(const ServerTls &) = delete;
    ServerTls &operator=(const ServerTls &) = delete;

    bool open() const { return m_open; }

    /// Sets the server's ssl setting and waits until a new session sees it; false when it did not take.
    bool set(bool on)
    {
        {
            QSqlQuery query(QSqlDatabase::database(m_name));
            if (!query.exec(on ? QStringLiteral("ALTER SYSTEM RESET ssl") : QStringLiteral("ALTER SYSTEM SET ssl = off"))
                || !query.exec(QStringLiteral("SELECT pg_reload_conf()")))
                return false;
        }
        // The server reads its settings again a moment after the signal; new sessions then follow them.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (sessionSees(on))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

private:
    bool sessionSees(bool on) const
    {
        const QString probe = QStringLiteral("tls-probe");
        const auto remove = qScopeGuard([&] { QSqlDatabase::removeDatabase(probe); });
        QSqlDatabase db = QSqlDatabase::cloneDatabase(m_name, probe);
        db.setConnectOptions(QStringLiteral("sslmode=disable"));
        if (!db.open())
            return false;
        QSqlQuery query(db);
        const bool seen = query.exec(QStringLiteral("SHOW ssl")) && query.next()
            && query.value(0).toString() == (on ? QStringLiteral("on") : QStringLiteral("off"));
        query.finish();
        db.close();
        return seen;
    }

    QString m_name = QStringLiteral("tls-admin");
    bool m_open = false;
};

} // namespace

Q_DECLARE_METATYPE(Authority)

/// @brief Each TLS mode against the real server: it connects encrypted, or it refuses and says why.
class TestTlsConnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::postgresConfigured())
            QSKIP("PostgreSQL is not configured (run through scripts/test.sh)");
        if (env("TOLVANE_TEST_PG_TLS_CA").isEmpty())
            QFAIL("the test server offers no TLS (TOLVANE_TEST_PG_TLS_CA is not set)");
    }

    void modes_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<Authority>("authority");
        QTest::addColumn<bool>("serverTls");
        // Empty: connects. Else the refusal's fixed sentence, then a part of libpq's reason.
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("reason");
        const QString ip = QStringLiteral("127.0.0.1");
        // Reaches the same server through an address its certificate does not name.
        const QString otherName = QStringLiteral("127.0.0.2");
        const QString full = QStringLiteral("The server's identity could not be verified (verify-full): ");
        const QString ca = QStringLiteral("The server's identity could not be verified (verify-ca): ");
        const QString required = QStringLiteral("An encrypted connection could not be made (require): ");
        const QString untrusted = QStringLiteral("certificate verify failed");
        const QString noTls = QStringLiteral("server does not support SSL, but SSL was required");

        QTest::newRow("verify-full, right authority") << ip << TlsMode::VerifyFull << Authority::Right << true << QString() << QString();
        QTest::newRow("verify-full, localhost") << QStringLiteral("localhost") << TlsMode::VerifyFull << Authority::Right << true << QString() << QString();
        QTest::newRow("verify-full, root certificate at an odd path") << ip << TlsMode::VerifyFull << Authority::RightAtOddPath << true << QString() << QString();
        QTest::newRow("verify-full, root certificate missing") << ip << TlsMode::VerifyFull << Authority::Missing << true << full
                                                               << QStringLiteral("root certificate file \"<tlsRootCert>\" does not exist");
        QTest::newRow("verify-ca, right authority") << ip << TlsMode::VerifyCa << Authority::Right << true << QString() << QString();
        QTest::newRow("require, no authority") << ip << TlsMode::Require << Authority::None << true << QString() << QString();
        QTest::newRow("prefer, no authority") << ip << TlsMode::Prefer << Authority::None << true << QString() << QString();
        QTest::newRow("disable") << ip << TlsMode::Disable << Authority::None << true << QString() << QString();
        QTest::newRow("verify-full, another authority") << ip << TlsMode::VerifyFull << Authority::Other << true << full << untrusted;
        QTest::newRow("verify-ca, another authority") << ip << TlsMode::VerifyCa << Authority::Other << true << ca << untrusted;
        // With a root certificate libpq checks the authority under require as well.
        QTest::newRow("require, another authority") << ip << TlsMode::Require << Authority::Other << true << required << untrusted;
        QTest::newRow("verify-full, name mismatch") << otherName << TlsMode::VerifyFull << Authority::Right << true << full
                                                    << QStringLiteral("does not match host name \"127.0.0.2\"");
        QTest::newRow("verify-ca, name mismatch") << otherName << TlsMode::VerifyCa << Authority::Right << true << QString() << QString();
        QTest::newRow("verify-full, server without TLS") << ip << TlsMode::VerifyFull << Authority::Right << false << full << noTls;
        QTest::newRow("verify-ca, server without TLS") << ip << TlsMode::VerifyCa << Authority::Right << false << ca << noTls;
        QTest::newRow("require, server without TLS") << ip << TlsMode::Require << Authority::None << false << required << noTls;
        QTest::newRow("prefer, server without TLS") << ip << TlsMode::Prefer << Authority::None << false << QString() << QString();
        // Prefer tries again in plain text only when the server offers no TLS: never after a
        // failed certificate check.
        QTest::newRow("prefer, another authority") << ip << TlsMode::Prefer << Authority::Other << true
                                                   << QStringLiteral("An encrypted connection could not be made (prefer): ")
                                                   << untrusted;
        QTest::newRow("prefer, name mismatch under a root certificate") << otherName << TlsMode::Prefer << Authority::Right
                                                                       << true << QString() << QString();
    }
    void modes()
    {
        QFETCH(QString, address);
        QFETCH(TlsMode, mode);
        QFETCH(Authority, authority);
        QFETCH(bool, serverTls);
        QFETCH(QString, sentence);
        QFETCH(QString, reason);

        std::optional<ServerTls> admin;
        const auto restore = qScopeGuard([&] {
            if (admin && !admin->set(true))
                qWarning("the test server's TLS could not be switched on again");
        });
        if (!serverTls) {
            admin.emplace();
            QVERIFY(admin->open());
            QVERIFY2(admin->set(false), "the test server's TLS could not be switched off");
        }

        db::ServerSettings server;
        server.tls = mode;
        if (authority == Authority::Right)
            server.tlsRootCert = env("TOLVANE_TEST_PG_TLS_CA");
        else if (authority == Authority::Other)
            server.tlsRootCert = env("TOLVANE_TEST_PG_TLS_OTHER_CA");
        QTemporaryDir oddFolder;
        if (authority == Authority::Missing)
            server.tlsRootCert = QDir::temp().filePath(QStringLiteral("tolvane-no-such-folder/root.crt"));
        if (authority == Authority::RightAtOddPath) {
            QVERIFY(oddFolder.isValid());
            const QString folder = oddFolder.filePath(QStringLiteral("o'neil \\ certs"));
            QVERIFY(QDir().mkpath(folder));
            server.tlsRootCert = folder + QStringLiteral("/root.crt");
            QVERIFY(QFile::copy(env("TOLVANE_TEST_PG_TLS_CA"), server.tlsRootCert));
        }
        const db::Login login{env("TOLVANE_TEST_PG_DESK_USER"), env("TOLVANE_TEST_PG_DESK_PASSWORD"), address,
                              env("TOLVANE_TEST_PG_PORT")};
        db::Connection connection;
        connection.setConnectTimeout(10);
        const QString error = test::errorOf([&] { connection.open(login, server); });
        if (sentence.isEmpty()) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            const db::StatementResult result = connection.store().run(
                {QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), {}});
            QCOMPARE(result.rows.size(), size_t(1));
            // Encrypted whenever the mode allows and the server offers it.
            QCOMPARE(result.rows.front().value(0).toBool(), mode != TlsMode::Disable && serverTls);
        } else {
            // Never reached in plain text instead.
            QVERIFY(!connection.isOpen());
            QVERIFY2(error.startsWith(sentence), qPrintable(error));
            QVERIFY2(error.contains(reason), qPrintable(error));
            // The key material's path stays out of the message.
            if (!server.tlsRootCert.isEmpty())
                QVERIFY2(!error.contains(server.tlsRootCert), qPrintable(error));
        }
    }
};

QTEST_GUILESS_MAIN(TestTlsConnect)
#include "test_tlsconnect.moc"
