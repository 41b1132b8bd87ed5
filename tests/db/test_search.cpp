/*
 * Runs the exact and substring searches on seven seeded rows and compares the names they find.
 * Each test seeds the table through tdb, opens a Desk and calls runSearch on its dataset; names()
 * then walks the dataset and sorts what it meets, so the server's row order does not matter. The
 * later tests show that the dataset keeps the values of its last search: closing and opening runs
 * it again, and a search that failed for want of a connection is run by the next openEnrolment.
 */
#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "core/error.h"
#include "db/search.h"
#include "servertest.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::db;

Q_DECLARE_METATYPE(tolvane::db::SearchTexts)

namespace {

// Moves the dataset's current record to the end. The sort goes by UTF-16 code unit, so an expected
// list has to be written in that order: the empty name, blanks, Latin letters, then 李 (U+674E)
// before 王 (U+738B).
QString names(Dataset &ds)
{
    QStringList out;
    for (ds.first(); !ds.eof(); ds.next())
        out << ds.displayText(u"Name");
    out.sort();
    return out.join(u',');
}

// The search fields not named here stay empty and put no condition on the result.
db::SearchTexts criteria(const QString &name, const QString &college = {})
{
    return {.name = name, .college = college};
}

} // namespace

/// @brief The exact and substring searches against a real table on SQLite and PostgreSQL.
class TestSearch : public ServerTest
{
    Q_OBJECT

    static void seed(const TestDatabase &tdb)
    {
        const QString science = QString::fromUtf8("理学院");
        const QString arts = QString::fromUtf8("文学院");
        // 王 stands first in two names and last in a third, so a search that only looked at the
        // start of a name would miss 李王.
        tdb.insertRow({{QStringLiteral("Name"), QString::fromUtf8("王芳")}, {QStringLiteral("College"), science}});
        tdb.insertRow({{QStringLiteral("Name"), QString::fromUtf8("王强")}, {QStringLiteral("College"), arts}});
        tdb.insertRow({{QStringLiteral("Name"), QString::fromUtf8("李王")}, {QStringLiteral("College"), science}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("o'neil")}, {QStringLiteral("College"), arts}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("a_b")}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("  ")}});
        tdb.insertRow({{QStringLiteral("College"), arts}}); // no name
    }

private Q_SLOTS:

    void search_data()
    {
        // SearchKind travels as an int and is cast back in search().
        QTest::addColumn<db::SearchTexts>("texts");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("found");
        const int exact = int(SearchKind::Exact);
        const int like = int(SearchKind::Substring);
        // Sorted names; the unnamed row shows as an empty entry.
        QTest::newRow("nothing typed") << db::SearchTexts() << exact << QString::fromUtf8(",  ,a_b,o'neil,李王,王强,王芳");
        QTest::newRow("exact name") << criteria(QString::fromUtf8("王芳")) << exact << QString::fromUtf8("王芳");
        QTest::newRow("one character anywhere") << criteria(QString::fromUtf8("王")) << like
                                                << QString::fromUtf8("李王,王强,王芳");
        // Both conditions must hold: 王强 has the character but belongs to the other college and
        // drops out.
        QTest::newRow("name and college") << criteria(QString::fromUtf8("王"), QString::fromUtf8("理学院")) << like
                                          << QString::fromUtf8("李王,王芳");
        QTest::newRow("apostrophe") << criteria(QStringLiteral("o'neil")) << exact << QStringLiteral("o'neil");
        // "_" stays a wildcard under LIKE: one character, so "a_b" and nothing else here.
        QTest::newRow("underscore wildcard") << criteria(QStringLiteral("a_b")) << like << QStringLiteral("a_b");
        // A lone "%" matches every row whose name is not null.
        QTest::newRow("lone percent") << criteria(QStringLiteral("%")) << like
                                      << QString::fromUtf8("  ,a_b,o'neil,李王,王强,王芳");
        // The blanks are not trimmed away: two blanks find the row named with two blanks, whereas
        // an empty text would find all seven rows.
        QTest::newRow("blanks take part") << criteria(QStringLiteral("  ")) << exact << QStringLiteral("  ");
        // The whole text is looked for as a name. Did its apostrophe end the literal, '1'='1'
        // would be true for every row and all seven would come back.
        QTest::newRow("hostile or") << criteria(QStringLiteral("x' OR '1'='1")) << exact << QString();
        QTest::newRow("hostile drop") << criteria(QStringLiteral("'; DROP TABLE EnrollData; --")) << like << QString();
        // Longer than the column: simply nothing found.
        QTest::newRow("longer than column") << criteria(QStringLiteral("abcdefghijk")) << exact << QString();
    }
    void search()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QFETCH(db::SearchTexts, texts);
        QFETCH(int, kind);
        QFETCH(QString, found);
        seed(tdb);
        Desk desk(tdb);
        Dataset &ds = desk.dataset;
        db::runSearch(ds, texts, SearchKind(kind));
        QCOMPARE(ds.state(), Dataset::State::Browse);
        // names() gives an empty string both for no row and for one row without a name, so the
        // record number is checked as well: -1 means that nothing was found.
        QCOMPARE(ds.recNo(), found.isEmpty() ? -1 : 0);
        QCOMPARE(names(ds), found);
        // No search may add or remove a row; this also shows that the table is still there after
        // the DROP TABLE text.
        QCOMPARE(tdb.rowCount(), 7);
    }

    void refreshRunsTheSameSearch()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb);
        Desk desk(tdb);
        Dataset &ds = desk.dataset;
        db::SearchTexts texts = criteria(QString::fromUtf8("王"));
        db::runSearch(ds, texts, SearchKind::Substring);
        texts.name.clear(); // the edits change afterwards: the search keeps its values
        // A search drops an unsaved change of the current record.
        ds.edit();
        ds.setFieldValue(u"Name", QStringLiteral("lost"));
        // Opening again must use the 王 stored by runSearch, not the text cleared above, and the
        // name typed but not posted must be gone.
        ds.close();
        ds.open();
        QCOMPARE(names(ds), QString::fromUtf8("李王,王强,王芳"));
        // A new record is begun and never posted. The next search drops it, which the unchanged
        // count of 7 confirms.
        ds.insert();
        ds.setFieldValue(u"Name", QStringLiteral("new"));
        db::runSearch(ds, criteria({}, QString::fromUtf8("理学院")), SearchKind::Exact);
        // The new search replaces the old one instead of narrowing it: only the college decides
        // now.
        QCOMPARE(names(ds), QString::fromUtf8("李王,王芳"));
        QCOMPARE(tdb.rowCount(), 7);
    }

    void failedOpenKeepsTheSearch()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb);
        Desk desk(tdb, false);
        Dataset &ds = desk.dataset;
        // No connection yet: the open fails, and the next connect runs that search.
        bool failed = false;
        try {
            db::runSearch(ds, criteria(QString::fromUtf8("王芳")), SearchKind::Exact);
        } catch (const Error &) {
            failed = true;
        }
        // The catch block alone would let an open that wrongly succeeded go unnoticed.
        QVERIFY(failed);
        QVERIFY(!ds.isActive());
        // One name out of seven shows that connecting ran the kept search and not the statement
        // for the whole table.
        db::openEnrolment(desk.connection, ds, desk.login);
        QCOMPARE(names(ds), QString::fromUtf8("王芳"));
    }
};

QTEST_GUILESS_MAIN(TestSearch)
#include "test_search.moc"
