#include "db/connection.h"
#include "db/dataset.h"
#include "db/rowstatements.h"
#include "db/serversettings.h"
#include "testdb.h"

#include <QTest>

using namespace tolvane;
using tolvane::db::ServerKind;

/// @brief The ODBC road (used for SQL Server) driven against PostgreSQL's ODBC driver, and
/// the SQL Server forms that no server here can run, checked as text.
class TestOdbc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { qunsetenv("TOLVANE_SERVER_KIND"); }

    void sqlServerText_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("FreeTDS connection")
            << db::odbcConnectionString(QStringLiteral("FreeTDS"), QStringLiteral("10.0.0.5"), 1433, QStringLiteral("Kavrel"))
            << QStringLiteral("DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1433;DATABASE=Kavrel;TDS_Version=7.1;ClientCharset=UTF-8");
        // A value with a separator is wrapped in braces so it cannot add attributes.
        QTest::newRow("braced server")
            << db::odbcConnectionString(QStringLiteral("FreeTDS"), QStringLiteral("a;UID=x"), -1, QStringLiteral("Kavrel"))
            << QStringLiteral("DRIVER={FreeTDS};SERVER={a;UID=x};DATABASE=Kavrel;TDS_Version=7.1;ClientCharset=UTF-8");
        // SQL Server hands the new key back through OUTPUT INSERTED, before VALUES.
        QTest::newRow("insert with key")
            << db::buildInsert(ServerKind::SqlServer, QStringLiteral("EnrollData"), {{QStringLiteral("[Name]"), QStringLiteral("x")}},
                               QStringLiteral("[Id]")).sql
            << QStringLiteral("INSERT INTO EnrollData ([Name]) OUTPUT INSERTED.[Id] VALUES (?)");
        QTest::newRow("insert of nulls")
            << db::buildInsert(ServerKind::SqlServer, QStringLiteral("EnrollData"), {}, QStringLiteral("[Id]")).sql
            << QStringLiteral("INSERT INTO EnrollData OUTPUT INSERTED.[Id] DEFAULT VALUES");
        QTest::newRow("postgres insert")
            << db::buildInsert(ServerKind::PostgreSql, QStringLiteral("EnrollData"), {}, QStringLiteral("\"id\"")).sql
            << QStringLiteral("INSERT INTO EnrollData DEFAULT VALUES RETURNING \"id\"");
        // A null original is matched with IS NULL and takes no parameter.
        QTest::newRow("update null-safe")
            << db::buildUpdate(QStringLiteral("EnrollData"), {{QStringLiteral("Name"), QStringLiteral("n")}},
                               {{QStringLiteral("Id"), 4}, {QStringLiteral("Name"), QVariant()}}).sql
            << QStringLiteral("UPDATE EnrollData SET Name = ? WHERE Id = ? AND Name IS NULL");
    }
    void sqlServerText()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void throughPsqlOdbc()
    {
        test::TestDatabase tdb(test::Backend::Postgres);
        if (!tdb.ok())
            return;
        if (qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        tdb.insertRow({{QStringLiteral("Name"), QString::fromUtf8("王芳")}, {QStringLiteral("Photo"), QByteArray("BMx")}});
        qputenv("TOLVANE_SERVER_KIND", "odbc");
        test::Desk desk(tdb);
        db::Dataset &ds = desk.dataset;
        QCOMPARE(desk.connection.kind(), ServerKind::Odbc);
        QCOMPARE(ds.displayText(u"Name"), QString::fromUtf8("王芳"));
        QCOMPARE(ds.photo(), QByteArray("BMx"));
        ds.edit();
        ds.setFieldValue(u"Grade", QStringLiteral("2"));
        ds.post();
        ds.insert();
        ds.setFieldValue(u"Name", QStringLiteral("odbc"));
        ds.post();
        QCOMPARE(tdb.rowCount(), 2);
        QCOMPARE(tdb.value(1, QStringLiteral("Grade")).toString(), QStringLiteral("2"));
        ds.remove();
        QCOMPARE(tdb.rowCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestOdbc)
#include "test_odbc.moc"
