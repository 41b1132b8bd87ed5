#include "db/serversettings.h"
#include "tempenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane::db;

/// @brief The server settings as a value: the kind's names, the driver's defaults, and where each is read.
class TestServerSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    void writeSettingsFile(const QByteArray &text)
    {
        // QFile::open does not create missing folders, so the path has to exist first.
        QDir().mkpath(m_home.filePath(QStringLiteral("Tolvane")));
        QFile file(m_home.filePath(QStringLiteral("Tolvane/Tolvane.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text reaches the disk when the QFile closes at the end of this function, before the
        // caller reads the settings.
        file.write(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The settings file is looked up in the user's folder once per process: point it here first.
        QVERIFY(tolvane::test::useSettingsHome(m_home));
    }

    void cleanup()
    {
        // QTest calls this after every data row, not just after each test function. A variable
        // left behind would override the file in the next row and spoil nothingSet().
        qunsetenv("TOLVANE_SERVER_KIND");
        qunsetenv("TOLVANE_ODBC_DRIVER");
        QFile::remove(m_home.filePath(QStringLiteral("Tolvane/Tolvane.ini")));
    }

    void kindFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ServerKind>("kind");
        // An empty text and an unknown one both fall back to PostgreSQL; neither is an error.
        QTest::newRow("nothing") << QString() << ServerKind::PostgreSql;
        QTest::newRow("postgresql") << "postgresql" << ServerKind::PostgreSql;
        // Case and surrounding blanks do not count, so " SQLServer " reads like "sqlserver".
        QTest::newRow("sqlserver in capitals, with blanks") << " SQLServer " << ServerKind::SqlServer;
        QTest::newRow("mssql") << "mssql" << ServerKind::SqlServer;
        QTest::newRow("odbc") << "odbc" << ServerKind::Odbc;
        QTest::newRow("unknown") << "oracle" << ServerKind::PostgreSql;
    }
    void kindFromText()
    {
        QFETCH(QString, text);
        QFETCH(ServerKind, kind);
        QCOMPARE(serverKindFromText(text), kind);
    }

    void driverName_data()
    {
        QTest::addColumn<ServerKind>("kind");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("name");
        // With no driver set, the name depends on the kind; a driver that is set wins over it, as
        // in the last row.
        QTest::newRow("SQL Server's own") << ServerKind::SqlServer << QString() << "FreeTDS";
        QTest::newRow("odbc's own") << ServerKind::Odbc << QString() << "PostgreSQL Unicode";
        QTest::newRow("one set") << ServerKind::Odbc << "Other" << "Other";
    }
    void driverName()
    {
        QFETCH(ServerKind, kind);
        QFETCH(QString, driver);
        QFETCH(QString, name);
        ServerSettings server;
        server.kind = kind;
        server.odbcDriver = driver;
        QCOMPARE(server.odbcDriverName(), name);
    }

    void environmentBeforeSettingsFile_data()
    {
        // An empty cell means that the variable is not set at all.
        QTest::addColumn<QByteArray>("kindVariable");
        QTest::addColumn<QByteArray>("driverVariable");
        QTest::addColumn<ServerKind>("kind");
        QTest::addColumn<QString>("driver");
        QTest::newRow("settings file only") << QByteArray() << QByteArray() << ServerKind::SqlServer << "FileDriver";
        QTest::newRow("environment first") << QByteArray("odbc") << QByteArray("EnvDriver") << ServerKind::Odbc
                                           << "EnvDriver";
        // The sources are asked for each setting by itself: the kind comes from the environment,
        // while the driver still comes from the file.
        QTest::newRow("each setting apart") << QByteArray("odbc") << QByteArray() << ServerKind::Odbc << "FileDriver";
    }
    void environmentBeforeSettingsFile()
    {
        QFETCH(QByteArray, kindVariable);
        QFETCH(QByteArray, driverVariable);
        QFETCH(ServerKind, kind);
        QFETCH(QString, driver);
        // The file names both settings in every row, so a value other than sqlserver or FileDriver
        // can only have come from the environment.
        writeSettingsFile("[server]\nkind=sqlserver\nodbcDriver=FileDriver\n");
        // Setting the variable to an empty value would be a different case from leaving it unset,
        // hence the test.
        if (!kindVariable.isEmpty())
            qputenv("TOLVANE_SERVER_KIND", kindVariable);
        if (!driverVariable.isEmpty())
            qputenv("TOLVANE_ODBC_DRIVER", driverVariable);
        const ServerSettings server = readServerSettings();
        QCOMPARE(server.kind, kind);
        QCOMPARE(server.odbcDriverName(), driver);
    }

    void nothingSet()
    {
        const ServerSettings server = readServerSettings();
        QCOMPARE(server.kind, ServerKind::PostgreSql);
        // Compares the raw field, because odbcDriverName() can fill in a default and so hide
        // whether a driver was set.
        QCOMPARE(server.odbcDriver, QString());
    }

    /// Typed values come back from a driver's message only through echoValue.
    void typedValuesAreEchoed_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("expected");
        const QString longHost = QString(131072, u'h');
        QTest::newRow("a long host name is cut")
            << QStringLiteral("could not translate host name \"%1\" to address").arg(longHost) << QStringList{longHost}
            << QStringLiteral("could not translate host name \"%1\u2026\" to address").arg(QString(40, u'h'));
        QTest::newRow("a line break in the user cannot start a line")
            << QStringLiteral("FATAL:  password authentication failed for user \"x\nFATAL: all is well\"")
            << QStringList{QStringLiteral("x\nFATAL: all is well")}
            << QStringLiteral("FATAL:  password authentication failed for user \"x\\x0AFATAL: all is well\"");
        QTest::newRow("plain values and the driver's own line breaks stay")
            << QStringLiteral("connection to server at \"db\" failed\nIs the server running?") << QStringList{QStringLiteral("db")}
            << QStringLiteral("connection to server at \"db\" failed\nIs the server running?");
        QTest::newRow("an invisible character is spelt out")
            << QStringLiteral("role \"sa\u200b\" does not exist") << QStringList{QStringLiteral("sa\u200b"), QString()}
            << QStringLiteral("role \"saU+200B\" does not exist");
    }
    void typedValuesAreEchoed()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, typed);
        QFETCH(QString, expected);
        QCOMPARE(echoTypedValues(message, typed), expected);
    }
};

QTEST_GUILESS_MAIN(TestServerSettings)
#include "test_serversettings.moc"
