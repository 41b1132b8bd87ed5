// The group statements' texts on each server, as pure functions: SQL Server's forms cannot run here.

#include "core/enrolfields.h"
#include "db/rowstatements.h"

#include <QTest>

using tolvane::core::FieldKind;
using tolvane::db::GroupColumn;
using tolvane::db::ServerKind;

/// @brief Texts of the statements that write a group of rows at once, and how many rows a group holds.
class TestRowStatements : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row of the VALUES list carries the key k, then the new values s0, s1 and so on, then
    // the originals c0, c1 and so on; parameters must be bound in that order. One column set and
    // compared over two rows takes (1 + 1 + 1) * 2 = 6 markers. An equality with NULL is never
    // true in SQL, so each comparison has a second branch for two nulls. The keys handed back are
    // those of the rows updated, so a key that is absent tells of a row that was gone or no longer
    // held its originals.
    void groupUpdate_data()
    {
        QTest::addColumn<ServerKind>("kind");
        QTest::addColumn<QList<GroupColumn>>("set");
        QTest::addColumn<QList<GroupColumn>>("compared");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("expected");
        const QList<GroupColumn> time{{QStringLiteral("ExamTime"), FieldKind::Text}};
        // Used both as the columns to set and as those compared, so ExamRoom appears twice in a
        // row: as s0 with its new value and as c0 with its original.
        const QList<GroupColumn> seat{{QStringLiteral("ExamRoom"), FieldKind::Integer},
                                      {QStringLiteral("ExamNumber"), FieldKind::Text}};
        // Untyped parameters of a VALUES list would be text to PostgreSQL: each is cast to its kind.
        QTest::newRow("postgres, one column, two rows")
            << ServerKind::PostgreSql << time << time << 2
            << QStringLiteral("UPDATE EnrollData AS t SET ExamTime = v.s0 FROM (VALUES (CAST(? AS bigint), CAST(? AS text), "
                              "CAST(? AS text)), (CAST(? AS bigint), CAST(? AS text), CAST(? AS text))) AS v (k, s0, c0) "
                              "WHERE t.Id = v.k AND (t.ExamTime = v.c0 OR (t.ExamTime IS NULL AND v.c0 IS NULL)) "
                              "RETURNING t.Id");
        // The Odbc kind gets PostgreSQL's form, casts included. An Integer column is cast to
        // bigint, as the key is.
        QTest::newRow("postgres through ODBC, two columns, one row")
            << ServerKind::Odbc << seat << seat << 1
            << QStringLiteral("UPDATE EnrollData AS t SET ExamRoom = v.s0, ExamNumber = v.s1 FROM (VALUES (CAST(? AS bigint), "
                              "CAST(? AS bigint), CAST(? AS text), CAST(? AS bigint), CAST(? AS text))) AS v (k, s0, s1, c0, c1) "
                              "WHERE t.Id = v.k AND (t.ExamRoom = v.c0 OR (t.ExamRoom IS NULL AND v.c0 IS NULL)) "
                              "AND (t.ExamNumber = v.c1 OR (t.ExamNumber IS NULL AND v.c1 IS NULL)) RETURNING t.Id");
        // With nothing compared, the c columns and their conditions drop out and the key alone
        // picks the row, leaving two markers: the key and the photo.
        QTest::newRow("postgres, photo set, nothing compared")
            << ServerKind::PostgreSql << QList<GroupColumn>{{QStringLiteral("Photo"), FieldKind::Blob}} << QList<GroupColumn>()
            << 1
            << QStringLiteral("UPDATE EnrollData AS t SET Photo = v.s0 FROM (VALUES (CAST(? AS bigint), CAST(? AS bytea))) "
                              "AS v (k, s0) WHERE t.Id = v.k RETURNING t.Id");
        // SQL Server joins the values in FROM and hands the keys back through OUTPUT INSERTED; ODBC types the parameters.
        QTest::newRow("SQL Server, one column, two rows")
            << ServerKind::SqlServer << time << time << 2
            << QStringLiteral("UPDATE t SET ExamTime = v.s0 OUTPUT INSERTED.Id FROM EnrollData AS t INNER JOIN (VALUES "
                              "(?, ?, ?), (?, ?, ?)) AS v (k, s0, c0) ON t.Id = v.k AND (t.ExamTime = v.c0 OR "
                              "(t.ExamTime IS NULL AND v.c0 IS NULL))");
        // One row takes 1 + 2 + 2 = 5 markers. The comparisons belong to the join condition, so
        // there is no WHERE clause.
        QTest::newRow("SQL Server, two columns, one row")
            << ServerKind::SqlServer << seat << seat << 1
            << QStringLiteral("UPDATE t SET ExamRoom = v.s0, ExamNumber = v.s1 OUTPUT INSERTED.Id FROM EnrollData AS t INNER "
                              "JOIN (VALUES (?, ?, ?, ?, ?)) AS v (k, s0, s1, c0, c1) ON t.Id = v.k AND (t.ExamRoom = v.c0 "
                              "OR (t.ExamRoom IS NULL AND v.c0 IS NULL)) AND (t.ExamNumber = v.c1 OR (t.ExamNumber IS NULL "
                              "AND v.c1 IS NULL))");
    }
    void groupUpdate()
    {
        QFETCH(ServerKind, kind);
        QFETCH(QList<GroupColumn>, set);
        QFETCH(QList<GroupColumn>, compared);
        QFETCH(int, rows);
        QFETCH(QString, expected);
        // The whole text is compared, so a change of spacing or of column order in the builder
        // fails here too.
        QCOMPARE(tolvane::db::buildGroupUpdate(kind, QStringLiteral("EnrollData"), QStringLiteral("Id"), set, compared, rows),
                 expected);
    }

    // This builder takes no server kind and its text hands back no keys, unlike the insert of a
    // single row.
    void groupInsert_data()
    {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one column, one row") << QStringList{QStringLiteral("Name")} << 1
                                             << QStringLiteral("INSERT INTO EnrollData (Name) VALUES (?)");
        // Column names go into the text as given, so a name that needs brackets must arrive with
        // them. Three rows of two columns make six markers.
        QTest::newRow("two columns, three rows")
            << QStringList{QStringLiteral("Name"), QStringLiteral("[IDCard]")} << 3
            << QStringLiteral("INSERT INTO EnrollData (Name, [IDCard]) VALUES (?, ?), (?, ?), (?, ?)");
    }
    void groupInsert()
    {
        QFETCH(QStringList, columns);
        QFETCH(int, rows);
        QFETCH(QString, expected);
        QCOMPARE(tolvane::db::buildGroupInsert(QStringLiteral("EnrollData"), columns, rows), expected);
    }

    // The limit is a number of rows, found from the values each row binds. Seven values a row give
    // 285 rows on SQL Server, which is 285 * 7 = 1,995 parameters and so below the server's
    // maximum.
    void groupRowLimit_data()
    {
        QTest::addColumn<ServerKind>("kind");
        QTest::addColumn<int>("valuesPerRow");
        QTest::addColumn<int>("rows");
        // SQL Server takes 2,100 parameters a statement at most.
        QTest::newRow("SQL Server, seven values a row") << ServerKind::SqlServer << 7 << 285;
        // The parameters would allow more rows here, but a group stops at 1,000.
        QTest::newRow("SQL Server, one value a row") << ServerKind::SqlServer << 1 << 1000;
        // The result does not fall to 0 even when a single row is over the maximum, so a caller
        // stepping through rows by this limit still moves forward.
        QTest::newRow("SQL Server, more values than a statement takes") << ServerKind::SqlServer << 5000 << 1;
        // 13 * 1,000 = 13,000 parameters, so the cap on rows decides.
        QTest::newRow("postgres, thirteen values a row") << ServerKind::PostgreSql << 13 << 1000;
        // Here the parameters decide: 750 * 40 = 30,000, where 1,000 rows would need 40,000.
        QTest::newRow("postgres, forty values a row") << ServerKind::PostgreSql << 40 << 750;
        // Zero values must not lead to a division by zero; the cap on rows is the answer.
        QTest::newRow("ODBC, no values") << ServerKind::Odbc << 0 << 1000;
    }
    void groupRowLimit()
    {
        QFETCH(ServerKind, kind);
        QFETCH(int, valuesPerRow);
        QFETCH(int, rows);
        QCOMPARE(tolvane::db::groupRowLimit(kind, valuesPerRow), rows);
    }

    void savepoints_data()
    {
        QTest::addColumn<ServerKind>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("postgres") << ServerKind::PostgreSql
                                  << QStringList{"SAVEPOINT tolvane_row", "ROLLBACK TO SAVEPOINT tolvane_row",
                                                 "RELEASE SAVEPOINT tolvane_row"};
        // SQL Server has no statement to release a savepoint, so the text is empty and a caller
        // must check for that before running it.
        QTest::newRow("SQL Server, no release") << ServerKind::SqlServer
                                                << QStringList{"SAVE TRANSACTION tolvane_row",
                                                               "ROLLBACK TRANSACTION tolvane_row", QString()};
    }
    void savepoints()
    {
        QFETCH(ServerKind, kind);
        QFETCH(QStringList, expected);
        const tolvane::db::SavepointStatements statements = tolvane::db::savepointStatements(kind);
        // The outer parentheses keep the commas inside the braces from being read as separate
        // arguments of the macro.
        QCOMPARE((QStringList{statements.set, statements.undo, statements.release}), expected);
    }
};

QTEST_GUILESS_MAIN(TestRowStatements)
#include "test_rowstatements.moc"
