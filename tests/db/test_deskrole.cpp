// The desk's role of sql/postgresql.sql: its logins do every desk command on the records and
// nothing to the schema.
#include "db/connection.h"
#include "db/recordstore.h"

#include "sqlscript.h"
#include "testdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace tolvane;
using test::Backend;
using test::TestDatabase;

/// @brief A login of tolvane_desk against the real server: the records yes, the schema no.
class TestDeskRole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loginIsNotTheOwner()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        test::Desk desk(tdb);
        const db::StatementResult result = desk.connection.store().run(
            {QStringLiteral("SELECT current_user, pg_has_role(current_user, 'tolvane_desk', 'MEMBER'), "
                            "(SELECT tableowner FROM pg_tables WHERE tablename = 'enrolldata')"),
             {}});
        QCOMPARE(result.rows.size(), size_t(1));
        const QVariantList &row = result.rows.front();
        QCOMPARE(row.value(0).toString(), qEnvironmentVariable("TOLVANE_TEST_PG_DESK_USER"));
        QVERIFY(row.value(1).toBool());
        QVERIFY(row.value(0).toString() != row.value(2).toString());
    }

    void recordsWork()
    {
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        test::Desk desk(tdb);
        db::Dataset &ds = desk.dataset;
        ds.insert();
        ds.setFieldValue(u"Name", QStringLiteral("desk"));
        ds.post();
        QCOMPARE(tdb.rowCount(), 1);
        ds.edit();
        ds.setFieldValue(u"Grade", QStringLiteral("3"));
        ds.post();
        QCOMPARE(tdb.value(1, QStringLiteral("Grade")).toString(), QStringLiteral("3"));
        ds.remove();
        QCOMPARE(tdb.rowCount(), 0);
    }

    void schemaRefused_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("drop table") << "DROP TABLE EnrollData";
        QTest::newRow("alter table") << "ALTER TABLE EnrollData ADD COLUMN Extra integer";
        QTest::newRow("truncate") << "TRUNCATE EnrollData";
        QTest::newRow("new table") << "CREATE TABLE Other (x integer)";
        QTest::newRow("restart the key") << "ALTER SEQUENCE enrolldata_id_seq RESTART";
    }
    void schemaRefused()
    {
        QFETCH(QString, statement);
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("kept")}});
        test::Desk desk(tdb);
        const QString refusal = test::errorOf([&] { desk.connection.store().run({statement, {}}); });
        QVERIFY2(!refusal.isEmpty(), "the desk's login changed the schema");
        // Refused for want of a privilege (42501), not for a mistake in the statement.
        QVERIFY2(refusal.contains(u"permission denied") || refusal.contains(u"must be owner"), qPrintable(refusal));
        QCOMPARE(tdb.rowCount(), 1);
    }

    void scriptRunsAgain()
    {
        // The role exists from the first run; a second run keeps it and grants again.
        TestDatabase tdb(Backend::Postgres);
        if (!tdb.ok())
            return;
        for (const QString &statement : test::scriptStatements(test::schemaScript(QStringLiteral("postgresql.sql")))) {
            if (!statement.trimmed().isEmpty())
                tdb.exec(statement);
        }
        test::Desk desk(tdb);
        QVERIFY(desk.connection.isOpen());
        // Photos are tried with lz4, not the default pglz that slows an import with photos threefold.
        QSqlQuery compression(tdb.admin());
        QVERIFY(compression.exec(QStringLiteral("SELECT attcompression FROM pg_attribute WHERE attrelid = "
                                                "'enrolldata'::regclass AND attname = 'photo'")));
        QVERIFY(compression.next());
        QCOMPARE(compression.value(0).toString(), QStringLiteral("l"));
    }
};

QTEST_GUILESS_MAIN(TestDeskRole)
#include "test_deskrole.moc"
