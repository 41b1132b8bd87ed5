#include "db/connect.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/rowwriter.h"
#include "core/error.h"
#include "candidates.h"
#include "servertest.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::db::Dataset;

namespace {

/// Another client's photo write: row @p id gets @p bytes.
void storePhoto(const TestDatabase &tdb, int id, const QByteArray &bytes)
{
    QSqlQuery query(tdb.admin());
    QVERIFY(query.prepare(QStringLiteral("UPDATE EnrollData SET Photo = ? WHERE Id = ?")));
    query.addBindValue(bytes);
    query.addBindValue(id);
    QVERIFY(query.exec());
}

} // namespace

/// @brief The enrolment dataset: connect, cursor, states, settling and row writes, on SQLite and PostgreSQL.
class TestDataset : public ServerTest
{
    Q_OBJECT

    void seed(const TestDatabase &tdb, int count) const { seedNames(tdb, numberedNames(QStringLiteral("n"), count)); }

private Q_SLOTS:

    void connectOpensFirstRecord()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        Desk desk(tdb);
        QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
        QCOMPARE(desk.dataset.displayText(u"Name"), QStringLiteral("n1"));
        QVERIFY(desk.dataset.bof());
        QVERIFY(!desk.dataset.eof());
        QCOMPARE(desk.dataset.recordCount(), 2);
        // The password is not kept once the connection is open.
        QVERIFY(!desk.connection.parameterString().contains(u"Password", Qt::CaseInsensitive));
    }

    void wrongPasswordThenCorrected()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        if (tdb.backend() == Backend::Sqlite)
            QSKIP("the embedded database asks for no password");
        Desk desk(tdb, false);
        db::Login &login = desk.login;
        const QString right = login.password;
        login.password = right + QStringLiteral("-wrong");
        const QString message = errorOf([&] { db::openEnrolment(desk.connection, desk.dataset, login); });
        QVERIFY2(message.contains(u"password", Qt::CaseInsensitive), qPrintable(message));
        QVERIFY(!message.contains(login.password));
        QVERIFY(!desk.connection.isOpen());
        QVERIFY(!desk.dataset.isActive());
        login.password = right;
        db::openEnrolment(desk.connection, desk.dataset, login);
        QVERIFY(desk.dataset.isActive());
    }

    void openFails_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message"); // empty: the server's own text
        QTest::addColumn<bool>("serverOnly");
        // The embedded database makes its table when it is missing, so only a server can lack it.
        QTest::newRow("missing table") << QStringLiteral("DROP TABLE EnrollData") << QString() << true;
        QTest::newRow("missing column") << QStringLiteral("ALTER TABLE EnrollData DROP COLUMN Grade")
                                        << QStringLiteral("ADOQuery1: Field 'Grade' not found") << false;
        QTest::newRow("column of another kind")
            << QStringLiteral("ALTER TABLE EnrollData DROP COLUMN ExamRoom;ALTER TABLE EnrollData ADD COLUMN ExamRoom VARCHAR(5)")
            << QStringLiteral("ADOQuery1: Type mismatch for field 'ExamRoom', expecting: Integer actual: String") << false;
    }
    void openFails()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QFETCH(QString, sql);
        QFETCH(QString, message);
        QFETCH(bool, serverOnly);
        if (serverOnly && tdb.backend() == Backend::Sqlite)
            QSKIP("the embedded database makes its table when it is missing");
        QStringList statements = sql.split(u';');
        if (tdb.backend() == Backend::Sqlite) {
            // The embedded EnrollData is a view over the records' table: the change is made there.
            statements.replaceInStrings(QStringLiteral("TABLE EnrollData"), QStringLiteral("TABLE EnrollRecord"));
            statements.prepend(QStringLiteral("DROP VIEW EnrollData"));
            statements.append(QStringLiteral("CREATE VIEW EnrollData AS SELECT r.*, p.Photo FROM EnrollRecord r "
                                             "LEFT JOIN EnrollPhoto p ON p.Id = r.Id"));
        }
        for (const QString &s : statements)
            tdb.exec(s);
        Desk desk(tdb, false);
        const QString shown = errorOf([&] { db::openEnrolment(desk.connection, desk.dataset, desk.login); });
        QVERIFY(!shown.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(shown, message);
        QVERIFY(desk.connection.isOpen()); // the connection stays open
        QVERIFY(!desk.dataset.isActive());
    }

    void connectWhileConnected()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        Desk desk(tdb);
        desk.dataset.next();
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"Name", QStringLiteral("x"));
        const QString shown = errorOf([&] { db::openEnrolment(desk.connection, desk.dataset, tdb.login()); });
        QCOMPARE(shown, QStringLiteral("Operation is not allowed when the object is open."));
        QCOMPARE(desk.dataset.state(), Dataset::State::Edit);
        QCOMPARE(desk.dataset.displayText(u"Name"), QStringLiteral("x"));
        QCOMPARE(desk.dataset.recNo(), 1);
    }

    // Moves and the two end messages, as the record buttons show them:
    // F first, L last, P prior (message "head" when Bof after it), N next (message "tail" when Eof).
    void moves_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("trace"); // position and messages after each key
        // Right after opening Bof is set: "<<" only shows the message.
        QTest::newRow("prior after open") << 3 << "P" << "0 head";
        QTest::newRow("next next prior prior") << 3 << "NPP" << "1|0|0 head";
        QTest::newRow("last then next") << 3 << "LN" << "2|2 tail";
        QTest::newRow("walk to the end") << 3 << "NNN" << "1|2|2 tail";
        // One record: the first ">>" does not move but sets Eof; "<<" then hits Bof.
        QTest::newRow("one record") << 1 << "NP" << "0 tail|0 head";
        // Empty: both messages, first and last silent.
        QTest::newRow("empty") << 0 << "PNFL" << "-1 head|-1 tail|-1|-1";
    }
    void moves()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QFETCH(int, records);
        QFETCH(QString, keys);
        QFETCH(QString, trace);
        seed(tdb, records);
        Desk desk(tdb);
        Dataset &ds = desk.dataset;
        QStringList seen;
        for (QChar key : keys) {
            QString step;
            switch (key.toLatin1()) {
            case 'F': ds.first(); break;
            case 'L': ds.last(); break;
            case 'P': ds.prior(); if (ds.bof()) step = QStringLiteral(" head"); break;
            case 'N': ds.next(); if (ds.eof()) step = QStringLiteral(" tail"); break;
            }
            seen << QString::number(ds.recNo()) + step;
        }
        QCOMPARE(seen.join(u'|'), trace);
    }

    void settling()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        Desk desk(tdb);
        Dataset &ds = desk.dataset;
        // Typed, then moved: saved.
        ds.edit();
        ds.setFieldValue(u"Name", QStringLiteral("typed"));
        ds.next();
        QCOMPARE(ds.state(), Dataset::State::Browse);
        QCOMPARE(tdb.value(1, QStringLiteral("Name")).toString(), QStringLiteral("typed"));
        // Opened for editing but untouched, then moved: no trace.
        ds.edit();
        ds.prior();
        QCOMPARE(ds.state(), Dataset::State::Browse);
        QCOMPARE(tdb.value(2, QStringLiteral("Name")).toString(), QStringLiteral("n2"));
        // Insert then save at once: a row of nulls.
        ds.insert();
        QCOMPARE(ds.state(), Dataset::State::Insert);
        QCOMPARE(ds.recordCount(), 2); // not counted until saved
        ds.post();
        QCOMPARE(tdb.rowCount(), 3);
        QCOMPARE(ds.recordCount(), 3);
        QVERIFY(ds.fieldValue(u"Name").isNull());
        QVERIFY(!ds.bof() && !ds.eof());
        // Insert then delete: nothing reaches the server; the earlier record is current again.
        const int before = ds.recNo();
        ds.insert();
        ds.remove();
        QCOMPARE(tdb.rowCount(), 3);
        QCOMPARE(ds.recNo(), before);
        // A saved new record stays current.
        ds.insert();
        ds.setFieldValue(u"Name", QStringLiteral("new"));
        ds.post();
        QCOMPARE(ds.displayText(u"Name"), QStringLiteral("new"));
    }

    void refusedSave()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        tdb.refuseUpdatesNaming(QStringLiteral("bad"), QStringLiteral("name refused"));
        Desk desk(tdb);
        Dataset &ds = desk.dataset;
        ds.edit();
        ds.setFieldValue(u"Name", QStringLiteral("bad"));
        const QString shown = errorOf([&] { ds.next(); });
        QVERIFY2(shown.contains(QStringLiteral("name refused")), qPrintable(shown));
        QVERIFY(!shown.startsWith(QStringLiteral("ADOQuery1")));
        QCOMPARE(ds.state(), Dataset::State::Edit);
        QCOMPARE(ds.recNo(), 0);
        QCOMPARE(ds.displayText(u"Name"), QStringLiteral("bad"));
        QCOMPARE(tdb.value(1, QStringLiteral("Name")).toString(), QStringLiteral("n1"));
    }

    void deletes()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        Desk desk(tdb);
        Dataset &ds = desk.dataset;
        ds.last();
        ds.remove(); // the last: the new last becomes current
        QCOMPARE(ds.displayText(u"Name"), QStringLiteral("n1"));
        ds.remove(); // the only one: empty
        QCOMPARE(ds.recNo(), -1);
        QVERIFY(ds.bof() && ds.eof());
        QCOMPARE(tdb.rowCount(), 0);
        QCOMPARE(errorOf([&] { ds.remove(); }),
                 QStringLiteral("ADOQuery1: Cannot perform this operation on an empty dataset"));
        // Edit on an empty result set starts a new record.
        ds.edit();
        QCOMPARE(ds.state(), Dataset::State::Insert);
    }

    void closedAndBrowsingErrors()
    {
        TOLVANE_WITHOUT_SERVER();
        db::Connection connection;
        Dataset ds(&connection);
        const QString closed = QStringLiteral("ADOQuery1: Cannot perform this operation on a closed dataset");
        QCOMPARE(errorOf([&] { ds.first(); }), closed);
        QCOMPARE(errorOf([&] { ds.next(); }), closed);
        QCOMPARE(errorOf([&] { ds.insert(); }), closed);
        QCOMPARE(errorOf([&] { ds.remove(); }), closed);
        QCOMPARE(errorOf([&] { ds.edit(); }), closed);
        QCOMPARE(errorOf([&] { (void)ds.recordCount(); }), closed);
        QCOMPARE(errorOf([&] { ds.post(); }), QStringLiteral("ADOQuery1: Dataset not in edit or insert mode"));
        QCOMPARE(errorOf([&] { ds.cancel(); }), QString());
        // Refresh before any connect: only the provider is named, so the open fails.
        QVERIFY(!errorOf([&] { ds.open(); }).isEmpty());
        QVERIFY(!ds.isActive());
    }

    void refreshAndWidths()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        Desk desk(tdb);
        Dataset &ds = desk.dataset;
        QCOMPARE(errorOf([&] { ds.post(); }), QStringLiteral("ADOQuery1: Dataset not in edit or insert mode"));
        ds.next();
        ds.edit();
        // Four Chinese characters do not fit six bytes; a rare character counts four bytes and is kept.
        ds.setFieldValue(u"Name", QString::fromUtf8("欧阳建国"));
        QCOMPARE(ds.displayText(u"Name"), QString::fromUtf8("欧阳建"));
        ds.setFieldValue(u"Sex", QString::fromUtf8("𠀀"));
        QCOMPARE(ds.displayText(u"Sex"), QString());
        ds.setFieldValue(u"IDCard", QString::fromUtf8("𠀀号"));
        ds.setFieldValue(u"ExamRoom", 7);
        QCOMPARE(errorOf([&] { ds.setFieldValue(u"Nope", 1); }), QStringLiteral("ADOQuery1: Field 'Nope' not found"));
        ds.post();
        QCOMPARE(tdb.value(2, QStringLiteral("IDCard")).toString(), QString::fromUtf8("𠀀号"));
        QCOMPARE(ds.displayText(u"ExamRoom"), QStringLiteral("7"));
        // Refresh during an edit drops it and shows the first record of a fresh snapshot.
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("other")}});
        ds.edit();
        ds.setFieldValue(u"Name", QStringLiteral("lost"));
        ds.close();
        ds.open();
        QCOMPARE(ds.recNo(), 0);
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(desk.walkOrder().join(u','), QStringLiteral("n1,欧阳建,other"));
    }

    void emptyTextIsNotNull()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 1);
        Desk desk(tdb);
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"ExamTime", QStringLiteral(""));
        desk.dataset.post();
        const QVariant stored = tdb.value(1, QStringLiteral("ExamTime"));
        QVERIFY(!stored.isNull());
        QCOMPARE(stored.toString(), QString());
    }

    void photosAreReadByKey()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const QByteArray bytes("BM-photo-bytes");
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("a")}, {QStringLiteral("Photo"), bytes}});
        tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("b")}});
        Desk desk(tdb);
        QCOMPARE(desk.dataset.photo(), bytes);
        desk.dataset.next();
        QVERIFY(desk.dataset.isPhotoNull());
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"Photo", QByteArray("new"));
        desk.dataset.post();
        QCOMPARE(tdb.value(2, QStringLiteral("Photo")).toByteArray(), QByteArray("new"));
        QCOMPARE(tdb.value(1, QStringLiteral("Photo")).toByteArray(), bytes);
    }

    // The photo cache holds a bounded amount; a photo it dropped is read again by key and is
    // then the server's current photo, whether another desk or this one wrote it meanwhile.
    void droppedPhotoIsReadAgain()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        const QByteArray first(1000, 'a');
        for (char c : {'a', 'b', 'c'})
            tdb.insertRow({{QStringLiteral("Name"), QString(QLatin1Char(c))}, {QStringLiteral("Photo"), QByteArray(1000, c)}});
        Desk desk(tdb);
        desk.dataset.photoCache().setCapacity(1500); // room for one photo
        QCOMPARE(desk.dataset.photo(), first);
        const QVariant firstKey = desk.dataset.keyAt(0);
        storePhoto(tdb, 1, QByteArray(1000, 'x')); // another desk
        // This desk writes the second photo, then reads the third.
        desk.dataset.next();
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"Photo", QByteArray(1000, 'y'));
        desk.dataset.post();
        desk.dataset.next();
        QCOMPARE(desk.dataset.photo(), QByteArray(1000, 'c'));
        QVERIFY(!desk.dataset.photoCache().contains(firstKey));
        QVERIFY(desk.dataset.photoCache().bytes() <= 1500);
        desk.dataset.first();
        QCOMPARE(desk.dataset.photo(), QByteArray(1000, 'x'));
        QCOMPARE(desk.dataset.photoAt(1), QByteArray(1000, 'y'));
        QCOMPARE(desk.dataset.photoByKey(firstKey), QByteArray(1000, 'x'));
    }

    // A walk that reads every photo once (printing) leaves the cache as it found it: the
    // operator's photos stay, the walked ones are not kept, and each read is the server's photo.
    void walkedPhotosAreNotKept()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        for (char c : {'a', 'b', 'c'})
            tdb.insertRow({{QStringLiteral("Name"), QString(QLatin1Char(c))}, {QStringLiteral("Photo"), QByteArray(1000, c)}});
        Desk desk(tdb);
        desk.dataset.photoCache().setCapacity(1500); // room for one photo
        QCOMPARE(desk.dataset.photo(), QByteArray(1000, 'a'));
        const QVariant firstKey = desk.dataset.keyAt(0);
        storePhoto(tdb, 2, QByteArray(1000, 'x'));
        QByteArray walked;
        for (desk.dataset.next(); !desk.dataset.eof(); desk.dataset.next())
            walked += desk.dataset.photoWithoutKeeping().left(1);
        QCOMPARE(walked, QByteArray("xc"));
        QCOMPARE(desk.dataset.photoCache().count(), 1);
        QVERIFY(desk.dataset.photoCache().contains(firstKey));
        // A photo the cache holds is what a walk reads too.
        desk.dataset.first();
        QCOMPARE(desk.dataset.photoWithoutKeeping(), QByteArray(1000, 'a'));
    }

    void walkReadsPhotosInGroups_data()
    {
        QTest::addColumn<bool>("odbc");
        QTest::newRow("own driver") << false;
        QTest::newRow("odbc") << true;
    }
    // A walk over more records than one group of photos reads (printing) gets each record's
    // photo as a read by its key alone gives it, also a row's that another desk deleted, or
    // whose photo it changed, between two groups.
    void walkReadsPhotosInGroups()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        QFETCH(bool, odbc);
        if (odbc && tdb.backend() != Backend::Postgres)
            QSKIP("ODBC is driven against PostgreSQL");
        if (odbc && qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        if (odbc)
            qputenv("TOLVANE_SERVER_KIND", "odbc");
        const auto ownDriver = qScopeGuard([] { qunsetenv("TOLVANE_SERVER_KIND"); });
        constexpr int kGroup = db::RowWriter::kPhotoGroup;
        constexpr int kRecords = 2 * kGroup + 50; // two whole groups and a short one
        QVERIFY(tdb.admin().transaction());
        for (int i = 0; i < kRecords; ++i) {
            QVariantMap values{{QStringLiteral("Name"), QStringLiteral("n%1").arg(i)}};
            if (i % 7 != 3) // some records have no photo
                values.insert(QStringLiteral("Photo"), QByteArray("BM") + QByteArray::number(i).repeated(40));
            tdb.insertRow(values);
        }
        QVERIFY(tdb.admin().commit());
        Desk desk(tdb);
        Desk reference(tdb);
        QCOMPARE(desk.dataset.recordCount(), kRecords);
        const int gone = kGroup + 10;    // deleted after the first group was read
        const int changed = kGroup + 20; // its photo changed after the first group was read
        int position = 0;
        for (desk.dataset.first(); !desk.dataset.eof(); desk.dataset.next(), ++position) {
            if (position == kGroup) {
                QSqlQuery query(tdb.admin());
                QVERIFY(query.exec(QStringLiteral("DELETE FROM EnrollData WHERE Id = %1")
                                       .arg(desk.dataset.keyAt(gone).toInt())));
                storePhoto(tdb, desk.dataset.keyAt(changed).toInt(), QByteArray("BMchanged"));
            }
            const QVariant key = desk.dataset.keyAt(position);
            const QByteArray walked = desk.dataset.photoWithoutKeeping();
            QCOMPARE(walked, reference.dataset.photoByKey(key));
            if (position == gone)
                QVERIFY(walked.isEmpty());
            else if (position == changed)
                QCOMPARE(walked, QByteArray("BMchanged"));
            else if (const int i = desk.dataset.displayText(u"Name").mid(1).toInt(); i % 7 != 3)
                QCOMPARE(walked, QByteArray("BM") + QByteArray::number(i).repeated(40));
        }
        QCOMPARE(position, kRecords);
        // Nothing of the walk is kept.
        QCOMPARE(desk.dataset.photoCache().count(), 0);
    }

    // The record being edited keeps the photo it read, however many others are read meanwhile
    // (a preview drawing its pages): the conflict check compares with what this desk saw.
    void editedPhotoStaysForTheConflictCheck()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        for (char c : {'a', 'b', 'c'})
            tdb.insertRow({{QStringLiteral("Name"), QString(QLatin1Char(c))}, {QStringLiteral("Photo"), QByteArray(1000, c)}});
        Desk desk(tdb);
        desk.dataset.photoCache().setCapacity(1500);
        desk.dataset.edit();
        QCOMPARE(desk.dataset.photo(), QByteArray(1000, 'a'));
        storePhoto(tdb, 1, QByteArray(1000, 'x')); // another desk changes it meanwhile
        QCOMPARE(desk.dataset.photoByKey(desk.dataset.keyAt(1)), QByteArray(1000, 'b'));
        QCOMPARE(desk.dataset.photoByKey(desk.dataset.keyAt(2)), QByteArray(1000, 'c'));
        QVERIFY(desk.dataset.photoCache().contains(desk.dataset.keyAt(0)));
        desk.dataset.setFieldValue(u"Photo", QByteArray(1000, 'z'));
        const QString refused = errorOf([&] { desk.dataset.post(); });
        QVERIFY2(refused.contains(QStringLiteral("another desk")), qPrintable(refused));
        QCOMPARE(tdb.value(1, QStringLiteral("Photo")).toByteArray(), QByteArray(1000, 'x'));
    }

    // Two desks on the same table: nothing one desk saved is overwritten by the other.
    void twoDesks()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        seed(tdb, 2);
        Desk a(tdb);
        Desk b(tdb);
        // Same field: the second save is refused and the first stays.
        a.dataset.edit();
        a.dataset.setFieldValue(u"Name", QStringLiteral("A"));
        a.dataset.post();
        b.dataset.edit();
        b.dataset.setFieldValue(u"Name", QStringLiteral("B"));
        const QString refused = errorOf([&] { b.dataset.post(); });
        QVERIFY2(refused.contains(QStringLiteral("another desk")), qPrintable(refused));
        QCOMPARE(b.dataset.state(), Dataset::State::Edit);
        QCOMPARE(tdb.value(1, QStringLiteral("Name")).toString(), QStringLiteral("A"));
        b.dataset.cancel();
        // Different fields: both land.
        a.dataset.edit();
        a.dataset.setFieldValue(u"Grade", QStringLiteral("g"));
        a.dataset.post();
        b.dataset.edit();
        b.dataset.setFieldValue(u"Major", QStringLiteral("m"));
        b.dataset.post();
        QCOMPARE(tdb.value(1, QStringLiteral("Grade")).toString(), QStringLiteral("g"));
        QCOMPARE(tdb.value(1, QStringLiteral("Major")).toString(), QStringLiteral("m"));
        // One deletes a row; the other's save and delete of it are refused and touch nothing else.
        a.dataset.next();
        a.dataset.remove();
        b.dataset.next();
        b.dataset.edit();
        b.dataset.setFieldValue(u"Name", QStringLiteral("ghost"));
        QVERIFY(errorOf([&] { b.dataset.post(); }).contains(QStringLiteral("another desk")));
        b.dataset.cancel();
        QVERIFY(errorOf([&] { b.dataset.remove(); }).contains(QStringLiteral("another desk")));
        QCOMPARE(tdb.rowCount(), 1);
        QCOMPARE(b.dataset.recordCount(), 2);
    }

    void keylessTwins()
    {
        TOLVANE_SERVER_DATABASE(tdb);
        tdb.makeKeyless();
        tdb.exec(QStringLiteral("INSERT INTO EnrollData (Name, Photo) VALUES ('twin', NULL)"));
        tdb.exec(QStringLiteral("INSERT INTO EnrollData (Name, Photo) VALUES ('twin', NULL)"));
        tdb.exec(QStringLiteral("INSERT INTO EnrollData (Name) VALUES ('solo')"));
        Desk desk(tdb);
        Dataset &ds = desk.dataset;
        ds.edit();
        ds.setFieldValue(u"Name", QStringLiteral("x"));
        const QString refused = errorOf([&] { ds.post(); });
        QVERIFY2(refused.contains(QStringLiteral("told apart")), qPrintable(refused));
        ds.cancel();
        QVERIFY(errorOf([&] { ds.remove(); }).contains(QStringLiteral("told apart")));
        QSqlQuery q(tdb.admin());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM EnrollData WHERE Name = 'twin'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        q.finish(); // an open read would hold SQLite's lock against the writes below
        // A row that can be told apart is written.
        ds.last();
        changeGradeAndAddRow(ds, QStringLiteral("3"), QStringLiteral("added"));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM EnrollData WHERE Grade = '3' OR Name = 'added'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDataset)
#include "test_dataset.moc"
