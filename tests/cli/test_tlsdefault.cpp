// The default TLS mode and the password: the built program against the test server and against
// two impostors (tests/cli/impostor.py), one that offers no TLS and one whose certificate comes
// from another authority. Under the default and every mode that requires encryption an impostor
// never gets the password, and after a failed handshake no connection follows in plain text.
#include "children.h"
#include "commandrun.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr auto kPassword = "impostor-bait";

/// @brief One impostor server run by the test: its port, and what each connection to it brought.
class Impostor
{
public:
    /// Starts impostor.py; @p tls offers TLS with @p cert and @p key.
    bool start(const QString &folder, bool tls, const QString &cert = {}, const QString &key = {})
    {
        m_log = folder + (tls ? QStringLiteral("/tls.log") : QStringLiteral("/plain.log"));
        const QString portFile = m_log + QStringLiteral(".port");
        QStringList arguments{qEnvironmentVariable("TOLVANE_SOURCE_DIR") + QStringLiteral("/tests/cli/impostor.py"),
                              tls ? QStringLiteral("tls") : QStringLiteral("plain"), portFile, m_log};
        if (tls)
            arguments << cert << key;
        m_process.start(QStringLiteral("python3"), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        for (int waited = 0; waited < 10000 && !QFile::exists(portFile); waited += 20)
            QThread::msleep(20);
        QFile file(portFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        m_port = file.readAll().toInt();
        return m_port > 0;
    }
    ~Impostor()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int port() const { return m_port; }
    /// Each connection so far: whether it was encrypted and the password it sent, if any.
    QList<QJsonObject> connections() const
    {
        // The impostor writes its line when a connection ends; the client has ended by now.
        QThread::msleep(200);
        QList<QJsonObject> entries;
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                entries << QJsonDocument::fromJson(line).object();
        }
        return entries;
    }

private:
    QProcess m_process;
    QString m_log;
    int m_port = 0;
};

} // namespace

/// @brief The default TLS mode and no plain-text retry, against the test server and two impostors.
class TestTlsDefault : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_table; // the table the checks read
    QString m_cert;
    QString m_key;

    /// The environment of a desk: the test authority trusted only when @p trusted, and a home
    /// folder of its own, so that no root certificate of the machine's user is found.
    QProcessEnvironment desk(bool trusted) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TOLVANE_TLS"));
        env.remove(QStringLiteral("PGSSLROOTCERT"));
        env.remove(QStringLiteral("PGSSLMODE"));
        if (trusted)
            env.insert(QStringLiteral("TOLVANE_TLS_ROOT_CERT"), qEnvironmentVariable("TOLVANE_TEST_PG_TLS_CA"));
        else
            env.remove(QStringLiteral("TOLVANE_TLS_ROOT_CERT"));
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("TOLVANE_PASSWORD"), QLatin1StringView(kPassword));
        env.insert(QStringLiteral("TOLVANE_EMBEDDED_DB"), m_dir.filePath(QStringLiteral("unused.sqlite")));
        return env;
    }

    ChildRun check(const QString &address, int port, const QStringList &options, const QProcessEnvironment &env)
    {
        return runChild(QStringLiteral(TOLVANE_EXECUTABLE),
                        QStringList{QStringLiteral("check"), QStringLiteral("--server"),
                                    address + u',' + QString::number(port), QStringLiteral("--user"),
                                    qEnvironmentVariable("TOLVANE_TEST_PG_DESK_USER")}
                            << options,
                        env);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("home"))));
        if (!postgresConfigured())
            QSKIP("PostgreSQL is not configured (run through scripts/test.sh)");
        if (qEnvironmentVariable("TOLVANE_TEST_PG_TLS_CA").isEmpty())
            QFAIL("the test server offers no TLS (TOLVANE_TEST_PG_TLS_CA is not set)");
        m_table = std::make_unique<TestDatabase>(Backend::Postgres);
        // The impostor's certificate names 127.0.0.1 and comes from an authority of its own.
        m_cert = m_dir.filePath(QStringLiteral("impostor.crt"));
        m_key = m_dir.filePath(QStringLiteral("impostor.key"));
        const ChildRun made = runChild(QStringLiteral("openssl"),
                                       {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                        QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                        QStringLiteral("-keyout"), m_key, QStringLiteral("-out"), m_cert},
                                       QProcessEnvironment::systemEnvironment());
        QVERIFY2(made.status == 0, made.err.constData());
    }

    void impostors_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("tlsImpostor");
        QTest::addColumn<bool>("plainPasswordAllowed");
        QTest::addColumn<int>("connections");
        const QStringList odbc{QStringLiteral("--kind"), QStringLiteral("odbc")};
        for (const bool viaOdbc : {false, true}) {
            const QStringList road = viaOdbc ? odbc : QStringList();
            const char *by = viaOdbc ? ", psqlODBC" : "";
            QTest::addRow("default, no TLS offered%s", by) << road << false << false << 1;
            QTest::addRow("default, another authority%s", by) << road << true << false << 1;
            QTest::addRow("verify-ca, no TLS offered%s", by) << (road + QStringList{"--tls", "verify-ca"}) << false << false << 1;
            QTest::addRow("verify-ca, another authority%s", by) << (road + QStringList{"--tls", "verify-ca"}) << true << false << 1;
            QTest::addRow("require, no TLS offered%s", by) << (road + QStringList{"--tls", "require"}) << false << false << 1;
            QTest::addRow("require, another authority%s", by) << (road + QStringList{"--tls", "require"}) << true << false << 1;
            // Named prefer tries without encryption only where the server offers none, and then says so.
            QTest::addRow("prefer, another authority: no second try%s", by)
                << (road + QStringList{"--tls", "prefer"}) << true << false << 1;
            QTest::addRow("prefer, no TLS offered%s", by) << (road + QStringList{"--tls", "prefer"}) << false << true << 2;
        }
    }
    void impostors()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, tlsImpostor);
        QFETCH(bool, plainPasswordAllowed);
        QFETCH(int, connections);
        if (options.contains(QStringLiteral("odbc")) && qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        QTemporaryDir folder;
        Impostor impostor;
        QVERIFY(impostor.start(folder.path(), tlsImpostor, m_cert, m_key));

        const ChildRun run = check(QStringLiteral("127.0.0.1"), impostor.port(), options, desk(true));
        QCOMPARE(run.status, 1);
        const QList<QJsonObject> seen = impostor.connections();
        QVERIFY2(seen.size() <= connections, qPrintable(QString::number(seen.size())));
        bool encryptedBefore = false;
        for (const QJsonObject &connection : seen) {
            const bool tls = connection.value(QStringLiteral("tls")).toBool();
            const bool gotPassword = !connection.value(QStringLiteral("password")).isNull();
            // Not even encrypted: the impostor's certificate is never trusted.
            QVERIFY2(!(tls && gotPassword), "the password went to the impostor over TLS");
            if (!tls)
                QVERIFY2(!gotPassword || plainPasswordAllowed, "the password went to the impostor in plain text");
            QVERIFY2(!(encryptedBefore && !tls), "a failed handshake was followed by a plain-text connection");
            encryptedBefore = encryptedBefore || tls;
        }
        if (plainPasswordAllowed)
            QVERIFY2(run.err.contains("connected without encryption") || seen.size() == 2, run.err.constData());
    }

    /// No root certificate and no mode named: refused before anything is sent, in the command
    /// line's words; libpq's own file in the home folder is enough.
    void defaultNeedsARootCertificate()
    {
        QTemporaryDir folder;
        Impostor impostor;
        QVERIFY(impostor.start(folder.path(), false));
        const ChildRun refused = check(QStringLiteral("127.0.0.1"), impostor.port(), {}, desk(false));
        QCOMPARE(refused.status, 1);
        QCOMPARE(QString::fromUtf8(refused.err),
                 QStringLiteral("tolvane check: No root certificate for verify-full: put the site's certificate in "
                                "~/.postgresql/root.crt or name it with --tls-root-cert, or choose --tls disable to "
                                "connect without encryption.\n"));
        QCOMPARE(impostor.connections().size(), 0);

        // The site's certificate in libpq's place: the default connects, verified.
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir(home).mkpath(QStringLiteral(".postgresql")));
        const QString rootCrt = home + QStringLiteral("/.postgresql/root.crt");
        QFile::remove(rootCrt);
        QVERIFY(QFile::copy(qEnvironmentVariable("TOLVANE_TEST_PG_TLS_CA"), rootCrt));
        const auto removeRoot = qScopeGuard([&] { QFile::remove(rootCrt); });
        const int port = qEnvironmentVariable("TOLVANE_TEST_PG_PORT").toInt();
        QProcessEnvironment env = desk(false);
        env.insert(QStringLiteral("TOLVANE_PASSWORD"), qEnvironmentVariable("TOLVANE_TEST_PG_DESK_PASSWORD"));
        const ChildRun verified = check(QStringLiteral("127.0.0.1"), port, {}, env);
        QVERIFY2(verified.status == 0, verified.err.constData());
        QVERIFY2(!verified.err.contains("without encryption"), verified.err.constData());
        // The same file does not name 127.0.0.2: verify-full refuses it.
        const ChildRun otherName = check(QStringLiteral("127.0.0.2"), port, {}, env);
        QCOMPARE(otherName.status, 1);
        QVERIFY2(otherName.err.contains("does not match host name"), otherName.err.constData());
    }

    /// A mode that allows plain text says so once when it is used; an encrypted one says nothing.
    void plainTextIsNamed_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("notice");
        QTest::newRow("disable") << QStringList{"--tls", "disable"} << "connected without encryption (tls=disable)\n";
        QTest::newRow("disable, psqlODBC") << QStringList{"--tls", "disable", "--kind", "odbc"}
                                           << "connected without encryption (tls=disable)\n";
        QTest::newRow("prefer, the server offers TLS") << QStringList{"--tls", "prefer"} << QString();
        QTest::newRow("the default") << QStringList() << QString();
    }
    void plainTextIsNamed()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, notice);
        if (options.contains(QStringLiteral("odbc")) && qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        QProcessEnvironment env = desk(true);
        env.insert(QStringLiteral("TOLVANE_PASSWORD"), qEnvironmentVariable("TOLVANE_TEST_PG_DESK_PASSWORD"));
        const ChildRun run = check(QStringLiteral("127.0.0.1"), qEnvironmentVariable("TOLVANE_TEST_PG_PORT").toInt(), options, env);
        QVERIFY2(run.status == 0, run.err.constData());
        const QString err = QString::fromUtf8(run.err);
        if (notice.isEmpty())
            QVERIFY2(!err.contains(QStringLiteral("without encryption")), qPrintable(err));
        else
            QCOMPARE(err.count(notice), 1);
    }

    /// A local socket carries no encryption: named with a mode that requires it, it is refused.
    void localSocketWithEncryptionIsRefused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("the default") << QStringList();
        QTest::newRow("verify-full, no root certificate") << QStringList{"--tls", "verify-full"};
        QTest::newRow("require") << QStringList{"--tls", "require"};
    }
    void localSocketWithEncryptionIsRefused()
    {
        QFETCH(QStringList, options);
        const QString socketFolder = m_dir.filePath(QStringLiteral("sockets"));
        QVERIFY(QDir().mkpath(socketFolder));
        const ChildRun run = check(socketFolder, 5432, options, desk(options.size() != 2 || options.last() != "verify-full"));
        QCOMPARE(run.status, 1);
        const QString mode = options.isEmpty() ? QStringLiteral("verify-full") : options.last();
        QCOMPARE(QString::fromUtf8(run.err),
                 QStringLiteral("tolvane check: The server address \"%1\" names a local socket, which carries no "
                                "encryption (tls=%2): give the server's host name, or choose --tls prefer or --tls "
                                "disable.\n")
                     .arg(socketFolder, mode));
    }
};

QTEST_GUILESS_MAIN(TestTlsDefault)
#include "test_tlsdefault.moc"
