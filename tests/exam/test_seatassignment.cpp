// Seat assignment and exam time walking a real enrolment dataset on SQLite and PostgreSQL.

#include "doubles.h"
#include "testdb.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "core/error.h"
#include "exam/seatassignment.h"
#include "exam/random.h"

#include <QSqlQuery>
#include <QtTest>

using tolvane::Error;
using tolvane::db::Connection;
using tolvane::db::Dataset;
using tolvane::test::FixedDraws;
using tolvane::exam::LcgRandom;
using tolvane::test::Backend;
using tolvane::test::TestDatabase;

using Pairs = QList<QPair<int, int>>;

namespace {

const QString kClosed = QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset");
const QString kConversion = QStringLiteral("Could not convert variant of type (String) into type (Double)");

/// @brief One desk: the connection and the enrolment dataset on the test database.
struct Desk
{
    explicit Desk(const TestDatabase &database)
        : login(database.login())
        , dataset(&connection)
    {
    }

    void open(const QString &sql = {}, const QVariantList &params = {})
    {
        connection.open(login);
        if (!sql.isEmpty())
            dataset.setStatement(sql, params);
        dataset.open();
    }

    /// Names of the records in the order the dataset walks them, cursor back on the first.
    QStringList walkOrder()
    {
        QStringList names;
        dataset.first();
        while (!dataset.eof()) {
            names << dataset.displayText(u"Name");
            dataset.next();
        }
        dataset.first();
        return names;
    }

    tolvane::db::Login login;
    Connection connection;
    Dataset dataset;
};

/// Id of every row, by name.
QHash<QString, int> insertNamed(const TestDatabase &database, const QStringList &names, const QVariantMap &common)
{
    QHash<QString, int> ids;
    for (const QString &name : names) {
        QVariantMap values = common;
        values.insert(QStringLiteral("Name"), name);
        ids.insert(name, database.insertRow(values));
    }
    return ids;
}

QPair<int, int> pairOf(const TestDatabase &database, int id)
{
    return {database.value(id, QStringLiteral("ExamRoom")).toInt(), database.value(id, QStringLiteral("ExamChair")).toInt()};
}

int nullCount(const TestDatabase &database, const QString &column)
{
    QSqlQuery query(database.admin());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM EnrollData WHERE %1 IS NULL").arg(column)) || !query.next())
        return -1;
    return query.value(0).toInt();
}

/// Refuses any update of a row named "refuse", as a server rule might.
void addRefusingTrigger(const TestDatabase &database)
{
    if (database.backend() == Backend::Sqlite) {
        database.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON EnrollData WHEN NEW.Name = 'refuse' "
                                     "BEGIN SELECT RAISE(ABORT, 'update refused'); END"));
    } else {
        database.exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_update() RETURNS trigger LANGUAGE plpgsql AS "
                                     "$$ BEGIN RAISE EXCEPTION 'update refused'; END $$"));
        database.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON EnrollData FOR EACH ROW "
                                     "WHEN (NEW.Name = 'refuse') EXECUTE FUNCTION refuse_update()"));
    }
}

} // namespace

/// @brief Tests of assignSeats and stampExamTime on a real database.
class TestCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExample_data() { tolvane::test::addBackendColumn(); tolvane::test::addBackendRows(); }
    void workedExample();
    void narrowedResultSet_data() { tolvane::test::addBackendColumn(); tolvane::test::addBackendRows(); }
    void narrowedResultSet();
    void closedDataset_data() { tolvane::test::addBackendColumn(); tolvane::test::addBackendRows(); }
    void closedDataset();
    void roomSizeNotANumber_data();
    void roomSizeNotANumber();
    void noRecords_data() { tolvane::test::addBackendColumn(); tolvane::test::addBackendRows(); }
    void noRecords();
    void pendingRecordIsNumbered_data();
    void pendingRecordIsNumbered();
    void refusalStopsTheWalk_data();
    void refusalStopsTheWalk();
    void examTime_data();
    void examTime();
    void examTimeNarrowed_data() { tolvane::test::addBackendColumn(); tolvane::test::addBackendRows(); }
    void examTimeNarrowed();
    void examTimePendingInsert_data() { tolvane::test::addBackendColumn(); tolvane::test::addBackendRows(); }
    void examTimePendingInsert();
};

void TestCommands::workedExample()
{
    TOLVANE_TEST_DATABASE(database);
    const auto ids = insertNamed(database, {"a", "b", "c", "d", "e"}, {{"ExamYear", "2006"}});
    Desk desk(database);
    desk.open();
    const QStringList order = desk.walkOrder();
    QCOMPARE(order.size(), 5);

    // Size 2 lays out (1,1) (1,2) (2,1) (2,2) (3,1); draws 7,0,4,1 swap (1,5) (2,3) (3,4) (4,5).
    FixedDraws draws({7, 0, 4, 1});
    tolvane::exam::assignSeats(desk.dataset, QStringLiteral("2"), draws);
    QCOMPARE(draws.drawsMade(), 4);

    const Pairs expected{{3, 1}, {2, 1}, {2, 2}, {1, 1}, {1, 2}};
    const QStringList numbers{"200600030001", "200600020001", "200600020002", "200600010001", "200600010002"};
    for (int k = 0; k < 5; ++k) {
        const int id = ids.value(order.at(k));
        QCOMPARE(pairOf(database, id), expected.at(k));
        QCOMPARE(database.value(id, QStringLiteral("ExamNumber")).toString(), numbers.at(k));
    }
    // Back on the first record, browsing.
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
    QCOMPARE(desk.dataset.recNo(), 0);
    QVERIFY(desk.dataset.bof());
    QCOMPARE(desk.dataset.fieldValue(u"ExamNumber").toString(), numbers.at(0));
}

void TestCommands::narrowedResultSet()
{
    TOLVANE_TEST_DATABASE(database);
    const QVariantMap old{{"ExamRoom", 99}, {"ExamChair", 99}, {"ExamNumber", "old"}, {"ExamYear", "2006"}};
    QVariantMap inA = old;
    inA.insert(QStringLiteral("College"), QStringLiteral("A"));
    QVariantMap inB = old;
    inB.insert(QStringLiteral("College"), QStringLiteral("B"));
    const auto a = insertNamed(database, {"a1", "a2", "a3"}, inA);
    const auto b = insertNamed(database, {"b1", "b2"}, inB);
    // A record of A without a year: its number starts with the fixed "000".
    QVariantMap noYear = inA;
    noYear.remove(QStringLiteral("ExamYear"));
    const int bare = insertNamed(database, {"a4"}, noYear).value(QStringLiteral("a4"));

    Desk desk(database);
    desk.open(QStringLiteral("select * from EnrollData where College = ?"), {QStringLiteral("A")});
    LcgRandom rng(7);
    tolvane::exam::assignSeats(desk.dataset, QStringLiteral("30"), rng);

    // The four records of A share room 1, chairs 1..4 in some order; numbering started afresh.
    Pairs got;
    for (int id : a)
        got << pairOf(database, id);
    got << pairOf(database, bare);
    std::sort(got.begin(), got.end());
    QCOMPARE(got, (Pairs{{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
    for (int id : a)
        QVERIFY(database.value(id, QStringLiteral("ExamNumber")).toString().startsWith(QStringLiteral("20060001000")));
    QVERIFY(database.value(bare, QStringLiteral("ExamNumber")).toString().startsWith(QStringLiteral("0001000")));
    // B is outside the result set and keeps what it had.
    for (int id : b) {
        QCOMPARE(pairOf(database, id), (QPair<int, int>{99, 99}));
        QCOMPARE(database.value(id, QStringLiteral("ExamNumber")).toString(), QStringLiteral("old"));
    }
}

void TestCommands::closedDataset()
{
    TOLVANE_TEST_DATABASE(database);
    const int id = database.insertRow({{"Name", "a"}, {"ExamTime", "old"}});
    Desk desk(database); // never opened: no connect yet

    FixedDraws draws({});
    try {
        tolvane::exam::assignSeats(desk.dataset, QStringLiteral("30"), draws);
        QFAIL("seat assignment ran on a closed dataset");
    } catch (const Error &e) {
        QCOMPARE(e.message(), kClosed);
    }
    try {
        tolvane::exam::stampExamTime(desk.dataset, QStringLiteral("9:00"));
        QFAIL("exam time ran on a closed dataset");
    } catch (const Error &e) {
        QCOMPARE(e.message(), kClosed);
    }
    QVERIFY(!desk.dataset.isActive());
    QVERIFY(database.value(id, QStringLiteral("ExamRoom")).isNull());
    QCOMPARE(database.value(id, QStringLiteral("ExamTime")).toString(), QStringLiteral("old"));
}

void TestCommands::roomSizeNotANumber_data()
{
    tolvane::test::addBackendColumn();
    QTest::addColumn<QString>("size");
    for (const char *size : {"abc", ""}) {
        const QByteArray label = QByteArray("'") + size + "' ";
        QTest::newRow((label + "sqlite").constData()) << Backend::Sqlite << QString::fromLatin1(size);
        QTest::newRow((label + "postgres").constData()) << Backend::Postgres << QString::fromLatin1(size);
    }
}

void TestCommands::roomSizeNotANumber()
{
    TOLVANE_TEST_DATABASE(database);
    QFETCH(QString, size);
    insertNamed(database, {"a", "b", "c"}, {{"ExamYear", "2006"}});
    Desk desk(database);
    desk.open();
    desk.dataset.next();

    FixedDraws draws({});
    try {
        tolvane::exam::assignSeats(desk.dataset, size, draws);
        QFAIL("no error for a room size that is no number");
    } catch (const Error &e) {
        QCOMPARE(e.message(), kConversion);
    }
    // The reading fails before the walk: no record touched, the cursor not moved.
    QCOMPARE(nullCount(database, QStringLiteral("ExamRoom")), 3);
    QCOMPARE(nullCount(database, QStringLiteral("ExamNumber")), 3);
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
    QCOMPARE(desk.dataset.recNo(), 1);
}

void TestCommands::noRecords()
{
    TOLVANE_TEST_DATABASE(database);
    Desk desk(database);
    desk.open();
    // With no record the room size is never read, so "abc" passes; nothing to draw or write.
    FixedDraws draws({});
    tolvane::exam::assignSeats(desk.dataset, QStringLiteral("abc"), draws);
    tolvane::exam::stampExamTime(desk.dataset, QStringLiteral("9:00"));
    QCOMPARE(database.rowCount(), 0);
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
}

void TestCommands::pendingRecordIsNumbered_data()
{
    tolvane::test::addBackendColumn();
    QTest::addColumn<bool>("inserting");
    QTest::newRow("insert sqlite") << Backend::Sqlite << true;
    QTest::newRow("insert postgres") << Backend::Postgres << true;
    QTest::newRow("edit sqlite") << Backend::Sqlite << false;
    QTest::newRow("edit postgres") << Backend::Postgres << false;
}

void TestCommands::pendingRecordIsNumbered()
{
    TOLVANE_TEST_DATABASE(database);
    QFETCH(bool, inserting);
    insertNamed(database, {"a", "b", "c"}, {{"ExamYear", "2006"}});
    Desk desk(database);
    desk.open();
    if (inserting) {
        desk.dataset.insert();
        desk.dataset.setFieldValue(u"Name", QStringLiteral("new"));
        desk.dataset.setFieldValue(u"ExamYear", QStringLiteral("2007"));
    } else {
        desk.dataset.last();
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"ExamYear", QStringLiteral("2008"));
    }

    // The pending record is saved before the count, so all rows of the result set are walked:
    // four records with an insert (three draws), three with an edit (two draws).
    const int rows = inserting ? 4 : 3;
    LcgRandom lcg(99);
    QList<int> list;
    for (int i = 0; i < rows - 1; ++i)
        list << lcg.draw();
    FixedDraws draws(list);
    tolvane::exam::assignSeats(desk.dataset, QStringLiteral("30"), draws);
    QCOMPARE(draws.drawsMade(), rows - 1);

    QCOMPARE(database.rowCount(), rows);
    QCOMPARE(nullCount(database, QStringLiteral("ExamRoom")), 0);
    QSqlQuery query(database.admin());
    QVERIFY(query.exec(QStringLiteral("SELECT ExamRoom, ExamChair, ExamYear, ExamNumber FROM EnrollData")));
    Pairs got;
    while (query.next()) {
        got << QPair<int, int>{query.value(0).toInt(), query.value(1).toInt()};
        // Every number carries its own record's year, the saved pending one included.
        QCOMPARE(query.value(3).toString(), query.value(2).toString() + QStringLiteral("000")
                                                + QString::number(got.last().first) + QStringLiteral("000")
                                                + QString::number(got.last().second));
    }
    std::sort(got.begin(), got.end());
    Pairs expected;
    for (int chair = 1; chair <= rows; ++chair)
        expected << QPair<int, int>{1, chair};
    QCOMPARE(got, expected);
}

void TestCommands::refusalStopsTheWalk_data()
{
    tolvane::test::addBackendColumn();
    QTest::addColumn<bool>("seats"); // seat assignment, else exam time
    QTest::newRow("seats sqlite") << Backend::Sqlite << true;
    QTest::newRow("seats postgres") << Backend::Postgres << true;
    QTest::newRow("exam time sqlite") << Backend::Sqlite << false;
    QTest::newRow("exam time postgres") << Backend::Postgres << false;
}

void TestCommands::refusalStopsTheWalk()
{
    TOLVANE_TEST_DATABASE(database);
    QFETCH(bool, seats);
    const auto ids = insertNamed(database, {"a", "b", "refuse", "d", "e"}, {{"ExamYear", "2006"}});
    addRefusingTrigger(database);
    Desk desk(database);
    desk.open();
    const QStringList order = desk.walkOrder();
    const int failing = int(order.indexOf(QStringLiteral("refuse")));
    QVERIFY(failing >= 0);

    FixedDraws draws({0, 0, 0, 0});
    bool thrown = false;
    try {
        if (seats)
            tolvane::exam::assignSeats(desk.dataset, QStringLiteral("1"), draws);
        else
            tolvane::exam::stampExamTime(desk.dataset, QStringLiteral("9:00"));
    } catch (const Error &e) {
        thrown = true;
        QVERIFY2(e.message().contains(QStringLiteral("update refused")), qPrintable(e.message()));
    }
    QVERIFY(thrown);

    // Each Post stands on its own: records before the refused one keep their new values,
    // the refused one and those after it keep the old (null) ones.
    const QString column = seats ? QStringLiteral("ExamRoom") : QStringLiteral("ExamTime");
    for (int k = 0; k < order.size(); ++k) {
        const QVariant value = database.value(ids.value(order.at(k)), column);
        if (k < failing)
            QVERIFY2(!value.isNull(), qPrintable(order.at(k)));
        else
            QVERIFY2(value.isNull(), qPrintable(order.at(k)));
    }
    // The refused record is left in edit state with its new values unsaved.
    QCOMPARE(desk.dataset.state(), Dataset::State::Edit);
    QCOMPARE(desk.dataset.displayText(u"Name"), QStringLiteral("refuse"));
    if (seats)
        QVERIFY(!desk.dataset.fieldValue(u"ExamNumber").isNull());
    else
        QCOMPARE(desk.dataset.displayText(u"ExamTime"), QStringLiteral("9:00"));
    desk.dataset.cancel();
}

void TestCommands::examTime_data()
{
    tolvane::test::addBackendColumn();
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");

    const QString han = QStringLiteral("考");
    const struct
    {
        const char *name;
        QString text;
        QString stored;
    } cases[] = {
        {"plain", QStringLiteral("2006年6月17日 9:00-11:20"), QStringLiteral("2006年6月17日 9:00-11:20")},
        // Neither trimmed nor parsed.
        {"blanks kept", QStringLiteral("  9:00  "), QStringLiteral("  9:00  ")},
        // The empty edit clears the time: an empty text, not a missing value.
        {"empty", QStringLiteral(""), QStringLiteral("")},
        {"null text", QString(), QStringLiteral("")},
        // 26 Chinese characters are 52 bytes: 25 fit in 50.
        {"cut even", han.repeated(26), han.repeated(25)},
        // "a" and 25 characters are 51 bytes: the 25th would straddle the limit, so 49 bytes stay.
        {"cut odd", QStringLiteral("a") + han.repeated(25), QStringLiteral("a") + han.repeated(24)},
        // What the drivers would damage is cleaned before it is written.
        {"NUL removed", QStringLiteral("9:00") + QChar(0) + QStringLiteral("-11:20"), QStringLiteral("9:00-11:20")},
        {"lone surrogate replaced", QStringLiteral("9:00") + QChar(0xD800) + QStringLiteral("x"),
         QStringLiteral("9:00\uFFFDx")},
    };
    for (const auto &c : cases) {
        QTest::newRow((QByteArray(c.name) + " sqlite").constData()) << Backend::Sqlite << c.text << c.stored;
        QTest::newRow((QByteArray(c.name) + " postgres").constData()) << Backend::Postgres << c.text << c.stored;
    }
}

void TestCommands::examTime()
{
    TOLVANE_TEST_DATABASE(database);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    const auto ids = insertNamed(database, {"a", "b"}, {{"ExamTime", "old"}});
    const int unset = database.insertRow({{"Name", "c"}}); // null before
    Desk desk(database);
    desk.open();
    desk.dataset.last();

    tolvane::exam::stampExamTime(desk.dataset, text);

    QList<int> all = ids.values();
    all << unset;
    for (int id : all)
        QCOMPARE(database.value(id, QStringLiteral("ExamTime")).toString(), stored);
    QCOMPARE(nullCount(database, QStringLiteral("ExamTime")), 0);
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
    QCOMPARE(desk.dataset.recNo(), 0);
    QCOMPARE(desk.dataset.displayText(u"ExamTime"), stored);
}

void TestCommands::examTimeNarrowed()
{
    TOLVANE_TEST_DATABASE(database);
    const auto a = insertNamed(database, {"a1", "a2"}, {{"College", "A"}, {"ExamTime", "old"}});
    const auto b = insertNamed(database, {"b1", "b2"}, {{"College", "B"}, {"ExamTime", "old"}});
    Desk desk(database);
    desk.open(QStringLiteral("select * from EnrollData where College = ?"), {QStringLiteral("B")});

    tolvane::exam::stampExamTime(desk.dataset, QStringLiteral("10:00"));

    for (int id : a)
        QCOMPARE(database.value(id, QStringLiteral("ExamTime")).toString(), QStringLiteral("old"));
    for (int id : b)
        QCOMPARE(database.value(id, QStringLiteral("ExamTime")).toString(), QStringLiteral("10:00"));
}

void TestCommands::examTimePendingInsert()
{
    TOLVANE_TEST_DATABASE(database);
    insertNamed(database, {"a", "b"}, {});
    Desk desk(database);
    desk.open();
    desk.dataset.insert();
    desk.dataset.setFieldValue(u"Name", QStringLiteral("new"));

    // First saves the new record before the count, so it is stamped with the rest.
    tolvane::exam::stampExamTime(desk.dataset, QStringLiteral("10:00"));
    QCOMPARE(database.rowCount(), 3);
    QCOMPARE(nullCount(database, QStringLiteral("ExamTime")), 0);
}

QTEST_GUILESS_MAIN(TestCommands)
#include "test_seatassignment.moc"
