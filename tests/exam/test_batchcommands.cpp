// Seat assignment and exam time as one transaction each: a failure anywhere leaves nothing
// changed, on the server or in the dataset; a server that drops is survived.

#include "doubles.h"
#include "testdb.h"

#include "core/error.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "exam/seatassignment.h"

#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

#include <functional>

using tolvane::Error;
using tolvane::db::Dataset;
using tolvane::test::Backend;
using tolvane::test::Desk;
using tolvane::test::errorOf;
using tolvane::test::FixedDraws;
using tolvane::test::TestDatabase;

namespace {

// Seeding follows this order, so the tests can speak of "a", "c" and "e" as the first, middle and
// last candidate. The size also sets how many draws run() supplies and how many records are
// expected after a reconnect.
const QStringList kNames = {"a", "b", "c", "d", "e"};

/// Every row's values, by Id, as the server holds them.
QMap<int, QVariantList> tableRows(const TestDatabase &database)
{
    QMap<int, QVariantList> rows;
    // Reads through the admin connection and not through a dataset, so the result shows what is
    // stored, whatever a desk still displays. Keying by Id makes two snapshots comparable without
    // an ORDER BY.
    QSqlQuery query(database.admin());
    if (!query.exec(QStringLiteral("SELECT Id, Name, ExamRoom, ExamChair, ExamNumber, ExamTime FROM EnrollData")))
        return rows;
    while (query.next())
        rows.insert(query.value(0).toInt(), {query.value(1), query.value(2), query.value(3), query.value(4), query.value(5)});
    return rows;
}

/// Every record's values as the dataset shows them, in walk order; the cursor comes back where it was.
QStringList datasetRows(Dataset &dataset)
{
    // The walk below moves the dataset's only cursor, so its zero-based position is saved first; a
    // test that checks recNo() afterwards would otherwise see the helper's movement.
    const int cursor = dataset.recNo();
    QStringList rows;
    for (int i = 0; i < dataset.recordCount(); ++i) {
        // Each record is reached afresh from the start: for i = 3 that is first() and three next()
        // calls. The loop is bounded by recordCount(), so it doesn't depend on eof().
        dataset.first();
        for (int j = 0; j < i; ++j)
            dataset.next();
        QStringList values;
        for (const char16_t *field : {u"Name", u"ExamRoom", u"ExamChair", u"ExamNumber", u"ExamTime"})
            values << dataset.displayText(field);
        rows << values.join(u'|');
    }
    // Restores the position by counting: a saved cursor of 2 means first() and two next() calls,
    // which lands on the third record.
    dataset.first();
    for (int j = 0; j < cursor; ++j)
        dataset.next();
    return rows;
}

/// Refuses an update of the row named @p name, as a server rule might.
void refuseUpdatesOf(const TestDatabase &database, const QString &name)
{
    if (database.backend() == Backend::Sqlite) {
        // SQLite takes the refusal inside the trigger body, and ABORT undoes the failing
        // statement. The text 'update refused' has to match the PostgreSQL branch, because the
        // test looks for it in the message on both.
        database.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON EnrollData WHEN NEW.Name = '%1' "
                                     "BEGIN SELECT RAISE(ABORT, 'update refused'); END")
                          .arg(name));
    } else {
        // PostgreSQL triggers can only call a function, so that comes first. OR REPLACE is needed
        // because dropRefusal() removes the trigger but leaves the function in place.
        database.exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_update() RETURNS trigger LANGUAGE plpgsql AS "
                                     "$$ BEGIN RAISE EXCEPTION 'update refused'; END $$"));
        database.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON EnrollData FOR EACH ROW "
                                     "WHEN (NEW.Name = '%1') EXECUTE FUNCTION refuse_update()")
                          .arg(name));
    }
}

// Must follow refuseUpdatesOf(), since DROP TRIGGER without IF EXISTS fails when there is none.
// PostgreSQL names triggers per table and so needs the ON clause, which SQLite's syntax doesn't
// accept.
void dropRefusal(const TestDatabase &database)
{
    database.exec(database.backend() == Backend::Sqlite ? QStringLiteral("DROP TRIGGER refuse")
                                                        : QStringLiteral("DROP TRIGGER refuse ON EnrollData"));
}

/// The test script's server control: "pause" stops PostgreSQL and keeps its data, "resume" starts it.
bool controlServer(const QString &action)
{
    const QString control = qEnvironmentVariable("TOLVANE_TEST_PG_CONTROL");
    // Waits for the script to end. The result is false when the variable is unset, the script
    // can't be started, or it exits with anything but 0, so callers can check one value.
    return !control.isEmpty() && QProcess::execute(control, {action}) == 0;
}

enum class Command { Seats, ExamTime };

void run(Command command, Dataset &dataset)
{
    if (command == Command::Seats) {
        // Fixed zero draws make the seating repeatable, so two desks running the command on the
        // same rows work out the same plan. Five candidates use four draws, which leaves one
        // spare.
        FixedDraws draws(QList<int>(kNames.size(), 0));
        // With two chairs a room, five candidates fill rooms 1 to 3. The seeded plan has everyone
        // in room 9, so each row really changes and a missing rollback would show in the
        // snapshots.
        tolvane::exam::assignSeats(dataset, QStringLiteral("2"), draws);
    } else {
        tolvane::exam::stampExamTime(dataset, QStringLiteral("2006-12-23 9:00"));
    }
}

/// Seeds the five named candidates, year 2006, with an earlier plan and exam time.
void seedCandidates(const TestDatabase &database)
{
    int chair = 1;
    for (const QString &name : kNames) {
        // The first candidate gets chair 1 and number 200609001, the fifth chair 5 and 200609005.
        // ExamTime "earlier" differs from what run() stamps, so old and new values can be told
        // apart.
        database.insertRow({{"Name", name}, {"ExamYear", "2006"}, {"ExamRoom", 9}, {"ExamChair", chair},
                            {"ExamNumber", QStringLiteral("20060900%1").arg(chair)}, {"ExamTime", "earlier"}});
        ++chair;
    }
}

} // namespace

/// @brief The batch commands at site scale: all or nothing, another desk, a server that drops.
class TestBatchCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test treats rows added here as global data: every test function runs for each of them,
    // combined with the rows of its own _data function.
    void initTestCase_data() { tolvane::test::addServerRows(); }

    void failureMidwayChangesNothing_data();
    void failureMidwayChangesNothing();
    void anotherDesksChangeRefusesTheWhole_data();
    void anotherDesksChangeRefusesTheWhole();
    void serverStoppedMidWalk_data();
    void serverStoppedMidWalk();
    void serverStoppedBetweenCommands();
    void saveCutOffIsSafeToRepeat();
    void insertCutOffIsNotStoredTwice_data();
    void insertCutOffIsNotStoredTwice();
};

void TestBatchCommands::failureMidwayChangesNothing_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("refused");
    // The position of the refused row decides how much of the walk lies before it: nothing for
    // "a", two candidates for "c", four for "e". The later ones show that earlier changes are
    // taken back too.
    QTest::newRow("seats, first row refused") << Command::Seats << QStringLiteral("a");
    QTest::newRow("seats, middle row refused") << Command::Seats << QStringLiteral("c");
    QTest::newRow("seats, last row refused") << Command::Seats << QStringLiteral("e");
    QTest::newRow("exam time, middle row refused") << Command::ExamTime << QStringLiteral("c");
    QTest::newRow("exam time, last row refused") << Command::ExamTime << QStringLiteral("e");
}

void TestBatchCommands::failureMidwayChangesNothing()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(Command, command);
    QFETCH(QString, refused);
    seedCandidates(database);
    Desk desk(database);
    desk.dataset.next();
    desk.dataset.next(); // the operator stands on the third record
    const auto tableBefore = tableRows(database);
    const QStringList shownBefore = datasetRows(desk.dataset);
    // Comes after the seeding and both snapshots, so the only thing that differs between "before"
    // and the failed command is the refusal itself.
    refuseUpdatesOf(database, refused);

    const QString message = errorOf([&] { run(command, desk.dataset); });
    QVERIFY2(message.contains(u"update refused"), qPrintable(message));
    QCOMPARE(tableRows(database), tableBefore);
    // The walk moves the cursor and puts records into Edit, so a failed command has to undo that
    // as well: Browse state, and the operator back on index 2.
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
    QCOMPARE(desk.dataset.recNo(), 2);
    QCOMPARE(datasetRows(desk.dataset), shownBefore);

    // Once the cause is gone the same press goes through, from the values the desk holds.
    dropRefusal(database);
    // The dataset is deliberately not reopened. Updates are checked against the values read, so
    // this run succeeds only if the failed one left the dataset holding what the server still has.
    run(command, desk.dataset);
    const auto after = tableRows(database);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (command == Command::Seats)
            QVERIFY(it.value().at(3).toString().startsWith(u"2006"));
        else
            QCOMPARE(it.value().at(4).toString(), QStringLiteral("2006-12-23 9:00"));
    }
    // Success ends on the first record, unlike the failure above, which returned to the third.
    QCOMPARE(desk.dataset.recNo(), 0);
}

void TestBatchCommands::anotherDesksChangeRefusesTheWhole_data()
{
    QTest::addColumn<Command>("command");
    QTest::newRow("seats") << Command::Seats;
    QTest::newRow("exam time") << Command::ExamTime;
}

void TestBatchCommands::anotherDesksChangeRefusesTheWhole()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(Command, command);
    seedCandidates(database);
    Desk first(database);
    Desk second(database); // read before the first desk's command

    run(command, first.dataset);
    const auto committed = tableRows(database);
    // Taken after the first desk's commit, yet it still holds the old plan, because the second
    // dataset hasn't read again. The last check relies on this: a refusal must not refresh or
    // alter what the desk shows.
    const QStringList secondSees = datasetRows(second.dataset);

    // Both desks would write identical values, but the check is on the old values: the second desk
    // looks for rows in room 9 or with time "earlier" and no longer finds them.
    const QString message = errorOf([&] { run(command, second.dataset); });
    QVERIFY2(message.startsWith(u"Row cannot be located for updating"), qPrintable(message));
    QCOMPARE(tableRows(database), committed);
    QCOMPARE(datasetRows(second.dataset), secondSees);
}

void TestBatchCommands::serverStoppedMidWalk_data()
{
    QTest::addColumn<Command>("command");
    QTest::newRow("seats") << Command::Seats;
    QTest::newRow("exam time") << Command::ExamTime;
}

void TestBatchCommands::serverStoppedMidWalk()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(Command, command);
    if (database.backend() != Backend::Postgres)
        QSKIP("the embedded database has no server to stop");
    if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_PG_CONTROL"))
        QSKIP("the test script's server control is not there");
    seedCandidates(database);
    const auto before = tableRows(database);
    Desk desk(database);

    // The server goes away while the third record is being written.
    int writes = 0;
    bool stopped = false;
    // The dataset enters Edit once for each record of the walk, so the third change to Edit is the
    // third record. The slot runs directly within the emit, so the server is down before the walk
    // goes on. Comparing with == 3 pauses it just once.
    const auto connection = connect(&desk.dataset, &Dataset::stateChanged, this, [&](Dataset::State state) {
        if (state == Dataset::State::Edit && ++writes == 3)
            stopped = controlServer(QStringLiteral("pause"));
    });
    const QString message = errorOf([&] { run(command, desk.dataset); });
    // The lambda holds references to local variables, so the connection must end before they do;
    // the later run() also shouldn't count its edits.
    disconnect(connection);
    // A failing QVERIFY or QCOMPARE returns from the function at once; the guard still brings the
    // server back for the tests that follow.
    const auto resume = qScopeGuard([] { controlServer(QStringLiteral("resume")); });
    // Checked before the message, so that a control script that failed to pause is reported as
    // such and not as a wrong error text.
    QVERIFY(stopped);
    QCOMPARE(message, Dataset::lostConnectionMessage());
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);

    // Back again: a refresh reconnects with the kept login and shows the old plan.
    QVERIFY(controlServer(QStringLiteral("resume")));
    desk.dataset.close();
    desk.dataset.open();
    // The transaction was never committed, so PostgreSQL drops its changes and the table equals
    // the snapshot taken before the walk.
    QCOMPARE(tableRows(database), before);
    QCOMPARE(desk.dataset.recordCount(), kNames.size());
    QCOMPARE(desk.dataset.displayText(u"ExamTime"), QStringLiteral("earlier"));
    run(command, desk.dataset);
    QVERIFY(tableRows(database) != before);
}

void TestBatchCommands::serverStoppedBetweenCommands()
{
    TOLVANE_SERVER_DATABASE(database);
    if (database.backend() != Backend::Postgres)
        QSKIP("the embedded database has no server to stop");
    if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_PG_CONTROL"))
        QSKIP("the test script's server control is not there");
    seedCandidates(database);
    Desk desk(database);
    QVERIFY(controlServer(QStringLiteral("pause")));
    // Covers the early returns between here and the explicit resume. Once that has worked the
    // guard is dismissed, so the server isn't started a second time.
    auto resume = qScopeGuard([] { controlServer(QStringLiteral("resume")); });

    // The refresh finds the connection lost; the one after it cannot reconnect and says why.
    desk.dataset.close();
    QCOMPARE(errorOf([&] { desk.dataset.open(); }), Dataset::lostConnectionMessage());
    const QString reason = errorOf([&] { desk.dataset.open(); });
    QVERIFY(!reason.isEmpty());
    QVERIFY(reason != Dataset::lostConnectionMessage());

    QVERIFY(controlServer(QStringLiteral("resume")));
    resume.dismiss();
    desk.dataset.open();
    QCOMPARE(desk.dataset.recordCount(), kNames.size());
}

void TestBatchCommands::saveCutOffIsSafeToRepeat()
{
    TOLVANE_SERVER_DATABASE(database);
    if (database.backend() != Backend::Postgres)
        QSKIP("the embedded database has no server to stop");
    if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_PG_CONTROL"))
        QSKIP("the test script's server control is not there");
    seedCandidates(database);
    Desk desk(database);
    // A newly opened desk stands on the first record, which is "a"; the queries below look for the
    // typed College under that name.
    desk.dataset.edit();
    desk.dataset.setFieldValue(u"College", QStringLiteral("typed"));
    QVERIFY(controlServer(QStringLiteral("pause")));
    auto resume = qScopeGuard([] { controlServer(QStringLiteral("resume")); });

    QCOMPARE(errorOf([&] { desk.dataset.post(); }), Dataset::lostConnectionMessage());
    // Unlike the batch commands, which fall back to Browse, a failed post() keeps the record in
    // Edit with the typed text, so the operator can simply save again.
    QCOMPARE(desk.dataset.state(), Dataset::State::Edit);
    QCOMPARE(desk.dataset.displayText(u"College"), QStringLiteral("typed"));

    QVERIFY(controlServer(QStringLiteral("resume")));
    resume.dismiss();
    // Had the cut-off save landed, its repeat would be refused by the check on the values read;
    // here it had not, and the repeat saves.
    desk.dataset.post();
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
    QSqlQuery query(database.admin());
    QVERIFY(query.exec(QStringLiteral("SELECT College FROM EnrollData WHERE Name = 'a'")) && query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("typed"));

    // A repeat of a save that did land is refused, not applied twice.
    desk.dataset.edit();
    desk.dataset.setFieldValue(u"College", QStringLiteral("again"));
    // Plays the part of a save that landed without the desk hearing of it. The desk read 'typed'
    // and the server now holds 'again', so the check on the old value fails even though the new
    // value is already there.
    database.exec(QStringLiteral("UPDATE EnrollData SET College = 'again' WHERE Name = 'a'"));
    QVERIFY(errorOf([&] { desk.dataset.post(); }).startsWith(u"Row cannot be located for updating"));
}

void TestBatchCommands::insertCutOffIsNotStoredTwice_data()
{
    QTest::addColumn<bool>("landed");
    QTest::newRow("the first sending had reached the server") << true;
    QTest::newRow("the first sending had not") << false;
}

void TestBatchCommands::insertCutOffIsNotStoredTwice()
{
    TOLVANE_SERVER_DATABASE(database);
    QFETCH(bool, landed);
    if (database.backend() != Backend::Postgres)
        QSKIP("the embedded database has no server to stop");
    if (qEnvironmentVariableIsEmpty("TOLVANE_TEST_PG_CONTROL"))
        QSKIP("the test script's server control is not there");
    seedCandidates(database);
    Desk desk(database);
    // Set up before the first post(), so the count of 1 at the end also shows that the cut-off
    // attempt gave no notice of its own.
    QSignalSpy notices(&desk.dataset, &Dataset::notice);
    desk.dataset.insert();
    desk.dataset.setFieldValue(u"Name", QStringLiteral("新生"));
    desk.dataset.setFieldValue(u"IDCard", QStringLiteral("110101200001011234"));
    QVERIFY(controlServer(QStringLiteral("pause")));
    auto resume = qScopeGuard([] { controlServer(QStringLiteral("resume")); });
    QCOMPARE(errorOf([&] { desk.dataset.post(); }), Dataset::lostConnectionMessage());
    QCOMPARE(desk.dataset.state(), Dataset::State::Insert);
    QVERIFY(controlServer(QStringLiteral("resume")));
    resume.dismiss();

    // Had the row landed before the drop, it would be on the server now, as this one is.
    int landedId = -1;
    // The same Name and IDCard as the pending record stand for the row the first sending would
    // have left. Without it landedId stays -1 and isn't used.
    if (landed)
        landedId = database.insertRow({{"Name", QStringLiteral("新生")}, {"IDCard", QStringLiteral("110101200001011234")}});
    desk.dataset.post();
    QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
    // Five seeded rows plus one make 6 in both cases: the repeat either recognises the landed row
    // or stores the record for the first time.
    QCOMPARE(database.rowCount(), kNames.size() + 1);
    QCOMPARE(notices.count(), 1);
    const QString notice = notices.first().first().toString();
    QVERIFY2(notice.contains(landed ? u"it was not saved a second time" : u"it has been saved now"), qPrintable(notice));
    if (landed) {
        // The record is the landed row: a later change reaches it.
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"College", QStringLiteral("理学院"));
        desk.dataset.post();
        // Looks the row up by the Id the server gave it, which proves that the dataset took over
        // the landed row's identity and didn't merely skip the second insert.
        QCOMPARE(database.value(landedId, QStringLiteral("College")).toString(), QStringLiteral("理学院"));
    }
}

// Generates main(). The .moc include after it is needed because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TestBatchCommands)
#include "test_batchcommands.moc"
