#include "core/enrolfields.h"
#include "core/error.h"
#include "db/recordstore.h"
#include "db/rowwriter.h"
#include "servertest.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QTest>

#include <optional>
#include <vector>

// QTest's data tables keep their cells as QVariant, so the bit sets and error kinds have to be
// known to the meta-type system.
Q_DECLARE_METATYPE(std::bitset<tolvane::core::kFieldCount>)
Q_DECLARE_METATYPE(tolvane::ErrorKind)

using namespace tolvane;
using namespace tolvane::test;
using namespace tolvane::db;

namespace {

using Fields = std::bitset<core::kFieldCount>;

// Position of Name in RecordValues::values and among the changed bits. It has to agree with the
// order of core::enrolFields(), or the tests would write one column and check another.
constexpr int kName = 0;

/// Points @p writer at the table's columns as the server spells them, as the dataset does on opening.
void useTableColumns(RowWriter &writer)
{
    // The names come from a result of the server itself, so its own spelling is kept, such as
    // PostgreSQL's lower case for unquoted names. QSqlRecord::indexOf ignores case and therefore
    // still finds them.
    const QSqlRecord record = writer.columnsOf(QString::fromLatin1(core::kDefaultStatement), {});
    std::array<QString, core::kFieldCount> columns;
    for (int f = 0; f < core::kFieldCount; ++f)
        columns[f] = record.fieldName(record.indexOf(QString::fromLatin1(core::enrolFields()[f].name)));
    // A missing key column gives -1 and is passed on as an empty name. errorKinds expects keyed()
    // to be false once the table was made keyless.
    const int key = record.indexOf(QString::fromLatin1(core::kKeyColumn));
    writer.useColumns(key >= 0 ? record.fieldName(key) : QString(), columns);
}

/// Every row of the table as the writer reads it, in the server's order.
std::vector<RecordValues> readAll(RowWriter &writer)
{
    std::vector<RecordValues> rows;
    writer.readRows(QString::fromLatin1(core::kDefaultStatement), {},
                    [&](const QVariant &key, std::array<QVariant, core::kFieldCount> &values) {
                        // No changed bit is set here, so a row from this list can later stand for
                        // the unedited state in update() or remove().
                        RecordValues row;
                        row.key = key;
                        row.values = values;
                        rows.push_back(row);
                    });
    return rows;
}

/// @p original with its name typed as @p name.
RecordValues renamed(const RecordValues &original, const QString &name)
{
    // The copy keeps the key and the other values, so it still means the same row. The changed bit
    // goes with the value, since it tells the writer that this field was typed; the row passed in
    // stays as it was read.
    RecordValues record = original;
    record.values[kName] = name;
    record.changed.set(kName);
    return record;
}

/// The kind of the error @p action throws; none when it throws none.
std::optional<ErrorKind> kindOf(const std::function<void()> &action)
{
    // Catches only the program's own Error. Another exception passes through and fails the test
    // instead of being taken for "threw none".
    try {
        action();
    } catch (const Error &e) {
        return e.kind();
    }
    return std::nullopt;
}

// Given to update() as its last argument. It yields an invalid QVariant, as these tests change
// nothing but names.
QVariant noPhoto()
{
    return {};
}

} // namespace

/// @brief The row writer on its own: the kinds its errors carry, its batch, its repeat of a cut-off insert, its statement keys.
class TestRowWriter : public ServerTest
{
    Q_OBJECT

private Q_SLOTS:

    void updateShapesDiffer_data()
    {
        QTest::addColumn<Fields>("setA");
        QTest::addColumn<Fields>("comparedA");
        QTest::addColumn<Fields>("nullsA");
        QTest::addColumn<Fields>("setB");
        QTest::addColumn<Fields>("comparedB");
        QTest::addColumn<Fields>("nullsB");
        // first is bit 0 and last the highest bit. With n fields, a shape packed as (set << (n -
        // 1)) | compared would give bit n - 1 both for "last compared" and for "first set"; the
        // two rows that pair last with first would catch such an overlap.
        const Fields none;
        const Fields first(1);
        const Fields last = Fields().set(core::kFieldCount - 1);
        const Fields all = ~Fields();
        // The same field moved from one set to another must alter the shape. Sets merely joined by
        // "or" would give 1 on both sides here.
        QTest::newRow("set or compared") << first << none << none << none << first << none;
        QTest::newRow("compared or null") << none << first << none << none << none << first;
        QTest::newRow("set or null") << first << none << none << none << none << first;
        QTest::newRow("last compared against first set") << none << last << none << first << none << none;
        QTest::newRow("last null against first compared") << none << none << last << none << first << none;
        QTest::newRow("every field set against every field compared") << all << none << none << none << all << none;
        QTest::newRow("every field null against none") << all << all << all << all << all << none;
    }
    void updateShapesDiffer()
    {
        TOLVANE_WITHOUT_SERVER();
        QFETCH(Fields, setA);
        QFETCH(Fields, comparedA);
        QFETCH(Fields, nullsA);
        QFETCH(Fields, setB);
        QFETCH(Fields, comparedB);
        QFETCH(Fields, nullsB);
        QVERIFY(db::updateShape(setA, comparedA, nullsA) != db::updateShape(setB, comparedB, nullsB));
        // Equal sets must also give equal shapes, which the inequality above does not show.
        QCOMPARE(db::updateShape(setA, comparedA, nullsA), db::updateShape(setA, comparedA, nullsA));
    }

    void crossedByAnotherDesk_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("crossed");
        QTest::newRow("serialisation failure") << QStringLiteral("40001") << true;
        QTest::newRow("deadlock") << QStringLiteral("40P01") << true;
        QTest::newRow("SQL Server deadlock victim") << QStringLiteral("1205") << true;
        QTest::newRow("unique violation") << QStringLiteral("23505") << false;
        QTest::newRow("lock time-out") << QStringLiteral("55P03") << false;
        QTest::newRow("ODBC's generic code") << QStringLiteral("1") << false;
        QTest::newRow("none") << QString() << false;
    }
    void crossedByAnotherDesk()
    {
        TOLVANE_WITHOUT_SERVER();
        QFETCH(QString, code);
        QFETCH(bool, crossed);
        QCOMPARE(db::crossedByAnotherDesk(code), crossed);
        QCOMPARE(db::lockTimedOut(code), code == u"55P03");
    }

    void errorKinds_data()
    {
        QTest::addColumn<bool>("keyless");
        QTest::addColumn<QString>("otherDesk"); // what another client runs between the read and the write
        QTest::addColumn<QString>("typed"); // the name typed; empty: the row is deleted
        QTest::addColumn<ErrorKind>("kind");
        // The row is read as 'a', becomes 'b' on the server, and is then saved as 'c'. The table
        // no longer holds the 'a' the update starts from, so the save must fail and leave the 'b'
        // alone.
        QTest::newRow("row changed meanwhile") << false << QStringLiteral("UPDATE EnrollData SET Name = 'b'")
                                               << QStringLiteral("c") << ErrorKind::Conflict;
        QTest::newRow("row removed meanwhile, then deleted")
            << false << QStringLiteral("DELETE FROM EnrollData") << QString() << ErrorKind::Conflict;
        // Without a key a row is known by its values alone. After the second insert two rows hold
        // 'a', and the writer cannot tell which one is meant.
        QTest::newRow("keyless row held twice, then deleted")
            << true << QStringLiteral("INSERT INTO EnrollData (Name) VALUES ('a')") << QString() << ErrorKind::Ambiguous;
        // No other client takes part here: the name typed is the one the server is told to refuse
        // below.
        QTest::newRow("server rule") << false << QString() << QStringLiteral("refused") << ErrorKind::Refused;
    }
    void errorKinds()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QFETCH(bool, keyless);
        QFETCH(QString, otherDesk);
        QFETCH(QString, typed);
        QFETCH(ErrorKind, kind);
        if (keyless)
            tdb.makeKeyless();
        tdb.exec(QStringLiteral("INSERT INTO EnrollData (Name) VALUES ('a')"));
        tdb.refuseUpdatesNaming(QStringLiteral("refused"), QStringLiteral("names refused here"));
        Desk desk(tdb);
        RowWriter writer(&desk.connection);
        useTableColumns(writer);
        QCOMPARE(writer.keyed(), !keyless);
        const std::vector<RecordValues> rows = readAll(writer);
        // The keyless case gets its second 'a' only after this read, so rows[0] is a single row in
        // each case.
        QCOMPARE(rows.size(), size_t(1));
        if (!otherDesk.isEmpty())
            tdb.exec(otherDesk);
        // An empty name selects the deletion. Otherwise the renamed copy goes in together with the
        // row as read, which the writer needs to notice a change made in between.
        const auto write = [&] {
            if (typed.isEmpty())
                writer.remove(rows[0]);
            else
                writer.update(renamed(rows[0], typed), rows[0], noPhoto);
        };
        // A write that throws nothing gives an empty optional and fails this comparison too.
        QCOMPARE(kindOf(write), std::optional(kind));
    }

    void batchUndoesOnConflict()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const int first = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("a")}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("b")}});
        Desk desk(tdb);
        RowWriter writer(&desk.connection);
        useTableColumns(writer);
        std::vector<RecordValues> rows = readAll(writer);
        QCOMPARE(rows.size(), size_t(2));
        // Only the second row is changed, so the first update of the walk succeeds and there is
        // something to roll back when the second one fails.
        tdb.exec(QStringLiteral("UPDATE EnrollData SET Name = 'other' WHERE Name = 'b'"));
        int undone = 0;
        bool inBatchDuringWalk = false;
        const auto batch = [&] {
            // The first callback does the writes, the second is called when they are undone. The
            // error must still reach the caller, where kindOf picks it up.
            writer.runBatch(
                [&] {
                    inBatchDuringWalk = writer.inBatch();
                    writer.update(renamed(rows[0], QStringLiteral("a2")), rows[0], noPhoto);
                    writer.update(renamed(rows[1], QStringLiteral("b2")), rows[1], noPhoto);
                },
                [&] { ++undone; });
        };
        QCOMPARE(kindOf(batch), std::optional(ErrorKind::Conflict));
        QVERIFY(inBatchDuringWalk);
        // The batch has to end on the way out of an exception as well, or later single writes
        // would be taken for part of it.
        QVERIFY(!writer.inBatch());
        QCOMPARE(undone, 1);
        // The first write of the walk was rolled back with the second.
        QCOMPARE(tdb.value(first, QStringLiteral("Name")).toString(), QStringLiteral("a"));

        // A walk without error commits and undoes nothing.
        writer.runBatch([&] { writer.update(renamed(rows[0], QStringLiteral("a3")), rows[0], noPhoto); },
                        [&] { ++undone; });
        // Still 1 from the failed walk. The update passed with rows[0] as its starting state
        // because the rollback had put 'a' back.
        QCOMPARE(undone, 1);
        QCOMPARE(tdb.value(first, QStringLiteral("Name")).toString(), QStringLiteral("a3"));
    }

    void cutOffInsertIsMarkedAndRepeated()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        TOLVANE_REQUIRE_SERVER_CONTROL(tdb);
        Desk desk(tdb);
        RowWriter writer(&desk.connection);
        useTableColumns(writer);
        RecordValues record;
        record.values[kName] = QStringLiteral("new");
        record.changed.set(kName);
        {
            // The server is stopped only after useTableColumns, which needs an answer from it. The
            // scope ends after the restart, so the repeat below meets a running server.
            StoppedServer stopped(tdb);
            QVERIFY(stopped.stopped());
            QCOMPARE(kindOf([&] { writer.insert(record); }), std::optional(ErrorKind::ConnectionLost));
            // The writer cannot know whether the lost insert reached the table, so it leaves that
            // doubt on the record for the next attempt.
            QVERIFY(record.insertUnconfirmed);
            QVERIFY(stopped.restart());
        }
        // The mark makes insert() look for the row first. None is there, so it is sent again;
        // success clears the mark and the changed bits and fills in the key.
        QCOMPARE(writer.insert(record), RowWriter::InsertOutcome::SavedOnRepeat);
        QVERIFY(!record.insertUnconfirmed);
        QVERIFY(record.changed.none());
        QCOMPARE(tdb.value(record.key.toInt(), QStringLiteral("Name")).toString(), QStringLiteral("new"));
        QCOMPARE(tdb.rowCount(), 1);

        // Marked as cut off although it landed: found, and not sent again.
        RecordValues landed;
        landed.values[kName] = QStringLiteral("new");
        landed.changed.set(kName);
        // Set by hand to play the other outcome: the row is in the table but the answer was lost.
        // insert() must find it by its values and take over its key, or the table would hold "new"
        // twice.
        landed.insertUnconfirmed = true;
        QCOMPARE(writer.insert(landed), RowWriter::InsertOutcome::FoundLanded);
        QCOMPARE(landed.key, record.key);
        QCOMPARE(tdb.rowCount(), 1);
    }
};

QTEST_MAIN(TestRowWriter)
#include "test_rowwriter.moc"
