// Seat assignment and exam time walking a real enrolment dataset on SQLite and PostgreSQL.

#include "examdoubles.h"
#include "servertest.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "core/error.h"
#include "exam/seatassignment.h"
#include "exam/random.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::Error;
using tolvane::db::Dataset;
using tolvane::exam::LcgRandom;

using Pairs = QList<QPair<int, int>>;

namespace {

const QString kClosed = QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset");
const QString kConversion = QStringLiteral("Could not convert variant of type (String) into type (Double)");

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

/// Every row's plan and exam time, by Id, as the server holds them.
QMap<int, QVariantList> tableRows(const TestDatabase &database)
{
    QMap<int, QVariantList> rows;
    QSqlQuery query(database.admin());
    if (!query.exec(QStringLiteral("SELECT Id, Name, ExamRoom, ExamChair, ExamNumber, ExamTime FROM EnrollData")))
        return rows;
    while (query.next())
        rows.insert(query.value(0).toInt(), {query.value(1), query.value(2), query.value(3), query.value(4), query.value(5)});
    return rows;
}

/// Every record's plan and exam time as the dataset shows them, in walk order; the cursor comes back.
QStringList shownRows(Dataset &dataset)
{
    const int cursor = dataset.recNo();
    QStringList rows;
    dataset.first();
    while (!dataset.eof()) {
        QStringList values;
        for (const char16_t *field : {u"Name", u"ExamRoom", u"ExamChair", u"ExamNumber", u"ExamTime"})
            values << dataset.displayText(field);
        rows << values.join(u'|');
        dataset.next();
    }
    dataset.first();
    for (int j = 0; j < cursor; ++j)
        dataset.next();
    return rows;
}

/// Five candidates of 2006 who already hold a plan and an exam time.
void seedPlanned(const TestDatabase &database, const QStringList &names = {"a", "b", "c", "d", "e"})
{
    int chair = 0;
    for (const QString &name : names) {
        ++chair;
        database.insertRow({{"Name", name}, {"ExamYear", "2006"}, {"ExamRoom", 9}, {"ExamChair", chair},
                            {"ExamNumber", QStringLiteral("20060009%1").arg(chair, 4, 10, QChar(u'0'))},
                            {"ExamTime", "earlier"}});
    }
}

enum class Command { Seats, ExamTime };

/// Why a row of the walk is refused: a rule of the server, or another desk's change since it was read.
enum class Cause { ServerRule, OtherDesk };

const QString kCard = QStringLiteral("110101199001011234");

void runCommand(Command command, Dataset &dataset)
{
    if (command == Command::Seats) {
        FixedDraws draws(QList<int>(4, 0));
        tolvane::exam::assignSeats(dataset, QStringLiteral("2"), draws);
    } else {
        tolvane::exam::stampExamTime(dataset, QStringLiteral("2006-12-23 9:00"));
    }
}

void addCommandRows()
{
    QTest::addColumn<Command>("command");
    QTest::newRow("seats") << Command::Seats;
    QTest::newRow("exam time") << Command::ExamTime;
}

} // namespace

/// @brief Tests of assignSeats and stampExamTime on a real database.
class TestSeatAssignment : public ServerTest
{
    Q_OBJECT

private Q_SLOTS:
    void workedExample();
    void narrowedResultSet();
    void closedDataset();
    void roomSizeNotANumber_data();
    void roomSizeNotANumber();
    void noRecords();
    void pendingRecordIsNumbered_data();
    void pendingRecordIsNumbered();
    void failureMidwayChangesNothing_data();
    void failureMidwayChangesNothing();
    void anotherDesksChangeRefusesTheWhole_data();
    void anotherDesksChangeRefusesTheWhole();
    void serverStoppedMidWalk_data();
    void serverStoppedMidWalk();
    void examTime_data();
    void examTime();
    void examTimeNarrowed();
    void examTimePendingInsert();
};

void TestSeatAssignment::workedExample()
{
    TOLVANE_SERVER_DATABASE(database);
    const auto ids = insertNamed(database, {"a", "b", "c", "d", "e"}, {{"ExamYear", "2006"}});
    Desk desk(database);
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

void TestSeatAssignment::narrowedResultSet()
{
    TOLVANE_SERVER_DATABASE(database);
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

    Desk desk(database, false);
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

void TestSeatAssignment::closedDataset()
{
    TOLVANE_SERVER_DATABASE(database);
    const int id = database.insertRow({{"Name", "a"}, {"ExamTime", "old"}});
    Desk desk(database, false); // no connect yet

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

void TestSeatAssignment::roomSizeNotANumber_data()
{
    QTest::addColumn<QString>("size");
    for (const char *size : {"abc", ""})
        QTest::addRow("'%s'", size) << QString::fromLatin1(size);
}

void TestSeatAssignment::roomSizeNotANumber()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(QString, size);
    insertNamed(database, {"a", "b", "c"}, {{"ExamYear", "2006"}});
    Desk desk(database);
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

void TestSeatAssignment::noRecords()
{
    TOLVANE_SERVER_DATABASE(database);
    Desk desk(database);
    // With no record the room size is never read, so "abc" passes; nothing to draw or write.
    FixedDraws draws({});
    tolvane::exam::assignSeats(desk.dataset, QStringLiteral("abc"), draws);
    tolvane::exam::stampExamTime(desk.dataset, QStringLiteral("9:00"));
    QCOMPARE(database.rowCount(), 0);
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
}

void TestSeatAssignment::pendingRecordIsNumbered_data()
{
    QTest::addColumn<bool>("inserting");
    QTest::newRow("insert") << true;
    QTest::newRow("edit") << false;
}

void TestSeatAssignment::pendingRecordIsNumbered()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(bool, inserting);
    insertNamed(database, {"a", "b", "c"}, {{"ExamYear", "2006"}});
    Desk desk(database);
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

void TestSeatAssignment::examTime_data()
{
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
    for (const auto &c : cases)
        QTest::newRow(c.name) << c.text << c.stored;
}

void TestSeatAssignment::examTime()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    const auto ids = insertNamed(database, {"a", "b"}, {{"ExamTime", "old"}});
    const int unset = database.insertRow({{"Name", "c"}}); // null before
    Desk desk(database);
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

void TestSeatAssignment::examTimeNarrowed()
{
    TOLVANE_SERVER_DATABASE(database);
    const auto a = insertNamed(database, {"a1", "a2"}, {{"College", "A"}, {"ExamTime", "old"}});
    const auto b = insertNamed(database, {"b1", "b2"}, {{"College", "B"}, {"ExamTime", "old"}});
    Desk desk(database, false);
    desk.open(QStringLiteral("select * from EnrollData where College = ?"), {QStringLiteral("B")});

    tolvane::exam::stampExamTime(desk.dataset, QStringLiteral("10:00"));

    for (int id : a)
        QCOMPARE(database.value(id, QStringLiteral("ExamTime")).toString(), QStringLiteral("old"));
    for (int id : b)
        QCOMPARE(database.value(id, QStringLiteral("ExamTime")).toString(), QStringLiteral("10:00"));
}

void TestSeatAssignment::examTimePendingInsert()
{
    TOLVANE_SERVER_DATABASE(database);
    insertNamed(database, {"a", "b"}, {});
    Desk desk(database);
    desk.dataset.insert();
    desk.dataset.setFieldValue(u"Name", QStringLiteral("new"));

    // First saves the new record before the count, so it is stamped with the rest.
    tolvane::exam::stampExamTime(desk.dataset, QStringLiteral("10:00"));
    QCOMPARE(database.rowCount(), 3);
    QCOMPARE(nullCount(database, QStringLiteral("ExamTime")), 0);
}

void TestSeatAssignment::failureMidwayChangesNothing_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<bool>("throughOdbc");
    QTest::addColumn<QString>("named"); // what the message must hold
    const QString rule = QStringLiteral("update refused");
    const QString record = QStringLiteral("the record c (") + kCard + u')';
    QTest::newRow("seats, first record refused") << Command::Seats << QStringLiteral("a") << Cause::ServerRule << false << rule;
    QTest::newRow("seats, middle record refused") << Command::Seats << QStringLiteral("c") << Cause::ServerRule << false << rule;
    QTest::newRow("seats, last record refused") << Command::Seats << QStringLiteral("e") << Cause::ServerRule << false << rule;
    QTest::newRow("exam time, middle record refused") << Command::ExamTime << QStringLiteral("c") << Cause::ServerRule << false << rule;
    QTest::newRow("exam time, last record refused") << Command::ExamTime << QStringLiteral("e") << Cause::ServerRule << false << rule;
    // On a server the rows go a group a statement: one row of the group changed refuses the group.
    QTest::newRow("seats, middle record refused, through ODBC")
        << Command::Seats << QStringLiteral("c") << Cause::ServerRule << true << rule;
    QTest::newRow("seats, middle record changed by another desk")
        << Command::Seats << QStringLiteral("c") << Cause::OtherDesk << false << record;
    QTest::newRow("seats, last record changed by another desk")
        << Command::Seats << QStringLiteral("e") << Cause::OtherDesk << false << QStringLiteral("the record e");
    QTest::newRow("exam time, middle record changed by another desk")
        << Command::ExamTime << QStringLiteral("c") << Cause::OtherDesk << false << record;
    QTest::newRow("seats, middle record changed by another desk, through ODBC")
        << Command::Seats << QStringLiteral("c") << Cause::OtherDesk << true << record;
    QTest::newRow("exam time, middle record changed by another desk, through ODBC")
        << Command::ExamTime << QStringLiteral("c") << Cause::OtherDesk << true << record;
}

void TestSeatAssignment::failureMidwayChangesNothing()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(Command, command);
    QFETCH(QString, refused);
    QFETCH(Cause, cause);
    QFETCH(bool, throughOdbc);
    QFETCH(QString, named);
    if (throughOdbc && database.backend() == tolvane::test::Backend::Sqlite)
        QSKIP("ODBC reaches the PostgreSQL server only");
    if (throughOdbc && qEnvironmentVariable("ODBCSYSINI").isEmpty())
        QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
    if (throughOdbc)
        qputenv("TOLVANE_SERVER_KIND", "odbc");
    const auto serverKind = qScopeGuard([] { qunsetenv("TOLVANE_SERVER_KIND"); });
    seedPlanned(database);
    database.exec(QStringLiteral("UPDATE EnrollData SET IDCard = '%1' WHERE Name = 'c'").arg(kCard));
    Desk desk(database);
    QCOMPARE(desk.connection.kind() == tolvane::db::ServerKind::Odbc, throughOdbc);
    desk.dataset.next();
    desk.dataset.next(); // the operator stands on the third record
    if (cause == Cause::ServerRule) {
        database.refuseUpdatesNaming(refused, QStringLiteral("update refused"));
    } else {
        // Both commands compare what they write with what was read.
        database.exec(QStringLiteral("UPDATE EnrollData SET ExamChair = 7, ExamTime = 'moved' WHERE Name = '%1'").arg(refused));
    }
    const auto tableBefore = tableRows(database);
    const QStringList shownBefore = shownRows(desk.dataset);

    const QString message = tolvane::test::errorOf([&] { runCommand(command, desk.dataset); });
    QVERIFY2(message.contains(named), qPrintable(message));
    if (cause == Cause::OtherDesk)
        QVERIFY2(message.startsWith(u"Row cannot be located for updating"), qPrintable(message));
    // Nothing of the walk is kept, on the server or in the dataset, and the operator is where he was.
    QCOMPARE(tableRows(database), tableBefore);
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
    QCOMPARE(desk.dataset.recNo(), 2);
    QCOMPARE(shownRows(desk.dataset), shownBefore);

    // Once the cause is gone the same press goes through, from the values the desk holds (read
    // again, when another desk had changed them).
    if (cause == Cause::ServerRule) {
        database.exec(database.backend() == tolvane::test::Backend::Sqlite
                          ? QStringLiteral("DROP TRIGGER refuse")
                          : QStringLiteral("DROP TRIGGER refuse ON EnrollData"));
    } else {
        desk.dataset.close();
        desk.dataset.open();
    }
    runCommand(command, desk.dataset);
    for (const QVariantList &row : tableRows(database)) {
        if (command == Command::Seats)
            QVERIFY(row.at(1).toInt() != 9);
        else
            QCOMPARE(row.at(4).toString(), QStringLiteral("2006-12-23 9:00"));
    }
    QCOMPARE(desk.dataset.recNo(), 0);
}

void TestSeatAssignment::anotherDesksChangeRefusesTheWhole_data()
{
    addCommandRows();
}

void TestSeatAssignment::anotherDesksChangeRefusesTheWhole()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(Command, command);
    seedPlanned(database);
    Desk first(database);
    Desk second(database); // read before the first desk's command

    runCommand(command, first.dataset);
    const auto committed = tableRows(database);
    const QStringList secondSees = shownRows(second.dataset);

    // The second desk's rows were changed since it read them: it refuses as a whole.
    const QString message = tolvane::test::errorOf([&] { runCommand(command, second.dataset); });
    QVERIFY2(message.startsWith(u"Row cannot be located for updating"), qPrintable(message));
    QCOMPARE(tableRows(database), committed);
    QCOMPARE(shownRows(second.dataset), secondSees);
}

void TestSeatAssignment::serverStoppedMidWalk_data()
{
    addCommandRows();
}

void TestSeatAssignment::serverStoppedMidWalk()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(Command, command);
    TOLVANE_REQUIRE_SERVER_CONTROL(database);
    seedPlanned(database);
    const auto before = tableRows(database);
    Desk desk(database);

    // The server goes away while the third record is being written.
    int edits = 0;
    std::unique_ptr<tolvane::test::StoppedServer> stopped;
    const auto connection = connect(&desk.dataset, &Dataset::stateChanged, this, [&](Dataset::State state) {
        if (state == Dataset::State::Edit && ++edits == 3)
            stopped = std::make_unique<tolvane::test::StoppedServer>(database);
    });
    const QString message = tolvane::test::errorOf([&] { runCommand(command, desk.dataset); });
    disconnect(connection);
    QVERIFY(stopped && stopped->stopped());
    QCOMPARE(message, Dataset::lostConnectionMessage());
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);

    // Back again: a refresh reconnects with the kept login and shows the old plan; a new press works.
    QVERIFY(stopped->restart());
    desk.dataset.close();
    desk.dataset.open();
    QCOMPARE(tableRows(database), before);
    QCOMPARE(desk.dataset.recordCount(), before.size());
    QCOMPARE(desk.dataset.displayText(u"ExamTime"), QStringLiteral("earlier"));
    runCommand(command, desk.dataset);
    QVERIFY(tableRows(database) != before);
}

QTEST_GUILESS_MAIN(TestSeatAssignment)
#include "test_seatassignment.moc"
