/*
 * Checks how serverSettingsFor merges command-line options with environment variables: an option
 * that is given wins, and an empty one leaves the choice to the environment or the default. The
 * environment is shared by the whole process, so the tests set variables and cleanup removes them
 * again. An empty settings folder, set up once before the tests, keeps stored settings out of the
 * result.
 */
#include "cli/options.h"
#include "tempenv.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

/// @brief The server settings a command line hands to the connection: its options over the environment.
class TestOptions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // An empty settings folder, so only the option and the environment speak.
        QVERIFY(tolvane::test::useSettingsHome(m_home));
    }

    // Qt Test calls this after each data row, not just after each function. kindOptionFirst
    // depends on it: a row with an empty environment sets nothing and expects the variable to be
    // absent.
    void cleanup()
    {
        qunsetenv("TOLVANE_SERVER_KIND");
        qunsetenv("TOLVANE_TLS");
        qunsetenv("TOLVANE_TLS_ROOT_CERT");
    }

    void kindOptionFirst_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<db::ServerKind>("kind");
        QTest::addColumn<QString>("driver");
        QTest::newRow("neither") << QString() << QByteArray() << db::ServerKind::PostgreSql << "FreeTDS";
        // The driver name follows the resolved kind: Odbc gives "PostgreSQL Unicode", the other
        // kinds in this table "FreeTDS".
        QTest::newRow("environment only") << QString() << QByteArray("odbc") << db::ServerKind::Odbc << "PostgreSQL Unicode";
        QTest::newRow("option over environment") << "sqlserver" << QByteArray("odbc") << db::ServerKind::SqlServer
                                                 << "FreeTDS";
        QTest::newRow("postgresql option over environment") << "postgresql" << QByteArray("sqlserver")
                                                            << db::ServerKind::PostgreSql << "FreeTDS";
        // The driver's default follows the kind the option chose.
        QTest::newRow("odbc option") << "odbc" << QByteArray() << db::ServerKind::Odbc << "PostgreSQL Unicode";
    }
    void kindOptionFirst()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, environment);
        QFETCH(db::ServerKind, kind);
        QFETCH(QString, driver);
        if (!environment.isEmpty())
            qputenv("TOLVANE_SERVER_KIND", environment);
        cli::ServerOptions options;
        options.kind = option;
        const db::ServerSettings server = cli::serverSettingsFor(options);
        QCOMPARE(server.kind, kind);
        QCOMPARE(server.odbcDriverName(), driver);
        // The option is handed on as a value: the environment is left as it was.
        QCOMPARE(qgetenv("TOLVANE_SERVER_KIND"), environment);
    }

    void tlsOptionsFirst_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<db::TlsMode>("tls");
        QTest::addColumn<QString>("tlsRootCert");
        QTest::newRow("environment only") << QString() << QString() << db::TlsMode::VerifyCa << "/env/root.crt";
        // Mode and certificate are resolved separately: the option replaces verify-ca, while the
        // path still comes from the environment.
        QTest::newRow("mode by option") << "disable" << QString() << db::TlsMode::Disable << "/env/root.crt";
        QTest::newRow("both by option") << "verify-full" << "/option/root.crt" << db::TlsMode::VerifyFull
                                        << "/option/root.crt";
    }
    void tlsOptionsFirst()
    {
        QFETCH(QString, mode);
        QFETCH(QString, rootCert);
        QFETCH(db::TlsMode, tls);
        QFETCH(QString, tlsRootCert);
        // Both variables are set for each row, so a row that takes its value from an option proves
        // that the option beat a competing value.
        qputenv("TOLVANE_TLS", "verify-ca");
        qputenv("TOLVANE_TLS_ROOT_CERT", "/env/root.crt");
        cli::ServerOptions options;
        options.tls = mode;
        options.tlsRootCert = rootCert;
        const db::ServerSettings server = cli::serverSettingsFor(options);
        QCOMPARE(server.tls, tls);
        QCOMPARE(server.tlsRootCert, tlsRootCert);
    }

    void optionOverridesAnUnknownEnvironmentMode()
    {
        // The environment is not read for what an option gives.
        qputenv("TOLVANE_TLS", "strict");
        cli::ServerOptions options;
        options.tls = QStringLiteral("require");
        QCOMPARE(cli::serverSettingsFor(options).tls, db::TlsMode::Require);
    }
};

// Creates a QCoreApplication without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestOptions)
#include "test_options.moc"
