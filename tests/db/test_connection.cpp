// A server that drops between commands or during a save: the desk reconnects with the login
// it kept, tells the operator once, keeps the typed values, and never stores a record twice.

#include "servertest.h"

#include "db/connection.h"
#include "db/dataset.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using tolvane::db::Dataset;

namespace {

void seed(const TestDatabase &database)
{
    for (const char *name : {"a", "b", "c"})
        database.insertRow({{"Name", QString::fromLatin1(name)}, {"College", "old"}});
}

QString collegeOf(const TestDatabase &database, const QString &name)
{
    QSqlQuery query(database.admin());
    query.prepare(QStringLiteral("SELECT College FROM EnrollData WHERE Name = ?"));
    query.addBindValue(name);
    return query.exec() && query.next() ? query.value(0).toString() : QStringLiteral("<none>");
}

} // namespace

/// @brief Losing and regaining the server.
class TestConnection : public ServerTest
{
    Q_OBJECT
private Q_SLOTS:

    void keepsTheLoginOutOfItsParameters()
    {
        TOLVANE_SERVER_DATABASE(database);
        Desk desk(database);
        QVERIFY(!desk.connection.parameterString().contains(u"Password", Qt::CaseInsensitive));
        // The login itself stays with the connection, so a reopen needs no typing.
        desk.connection.close();
        desk.dataset.close();
        desk.dataset.open();
        QVERIFY(desk.connection.isOpen());
    }

    void serverStoppedBetweenCommands()
    {
        TOLVANE_SERVER_DATABASE(database);
        TOLVANE_REQUIRE_SERVER_CONTROL(database);
        seed(database);
        Desk desk(database);
        StoppedServer stopped(database);
        QVERIFY(stopped.stopped());

        // The refresh finds the connection lost and says so once; the next one tries to reconnect
        // and gives the server's reason.
        desk.dataset.close();
        QCOMPARE(errorOf([&] { desk.dataset.open(); }), Dataset::lostConnectionMessage());
        const QString reason = errorOf([&] { desk.dataset.open(); });
        QVERIFY(!reason.trimmed().isEmpty());
        QVERIFY(reason != Dataset::lostConnectionMessage());

        QVERIFY(stopped.restart());
        desk.dataset.open();
        QCOMPARE(desk.dataset.recordCount(), 3);
    }

    void saveCutOffIsSafeToRepeat()
    {
        TOLVANE_SERVER_DATABASE(database);
        TOLVANE_REQUIRE_SERVER_CONTROL(database);
        seed(database);
        Desk desk(database);
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"College", QStringLiteral("typed"));
        {
            StoppedServer stopped(database);
            QVERIFY(stopped.stopped());
            QCOMPARE(errorOf([&] { desk.dataset.post(); }), Dataset::lostConnectionMessage());
            // The record being edited keeps its typed values.
            QCOMPARE(desk.dataset.state(), Dataset::State::Edit);
            QCOMPARE(desk.dataset.displayText(u"College"), QStringLiteral("typed"));
            QVERIFY(stopped.restart());
        }
        // The cut-off save had not landed: its repeat saves.
        desk.dataset.post();
        QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
        QCOMPARE(collegeOf(database, QStringLiteral("a")), QStringLiteral("typed"));

        // Had it landed, the check on the values read refuses the repeat instead of applying it twice.
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"College", QStringLiteral("again"));
        database.exec(QStringLiteral("UPDATE EnrollData SET College = 'again' WHERE Name = 'a'"));
        QVERIFY(errorOf([&] { desk.dataset.post(); }).startsWith(u"Row cannot be located for updating"));
    }

    void insertCutOffIsNotStoredTwice_data()
    {
        QTest::addColumn<bool>("landed");
        QTest::newRow("the first sending had reached the server") << true;
        QTest::newRow("the first sending had not") << false;
    }
    void insertCutOffIsNotStoredTwice()
    {
        TOLVANE_SERVER_DATABASE(database);
        QFETCH(bool, landed);
        TOLVANE_REQUIRE_SERVER_CONTROL(database);
        seed(database);
        Desk desk(database);
        QSignalSpy notices(&desk.dataset, &Dataset::notice);
        desk.dataset.insert();
        desk.dataset.setFieldValue(u"Name", QStringLiteral("新生"));
        desk.dataset.setFieldValue(u"IDCard", QStringLiteral("110101200001011234"));
        {
            StoppedServer stopped(database);
            QVERIFY(stopped.stopped());
            QCOMPARE(errorOf([&] { desk.dataset.post(); }), Dataset::lostConnectionMessage());
            QCOMPARE(desk.dataset.state(), Dataset::State::Insert);
            QVERIFY(stopped.restart());
        }
        // Had the row landed before the drop, it would be on the server now, as this one is.
        int landedId = -1;
        if (landed)
            landedId = database.insertRow({{"Name", QStringLiteral("新生")}, {"IDCard", QStringLiteral("110101200001011234")}});
        desk.dataset.post();
        QCOMPARE(desk.dataset.state(), Dataset::State::Browse);
        QCOMPARE(database.rowCount(), 4);
        QCOMPARE(notices.count(), 1);
        const QString notice = notices.first().first().toString();
        QVERIFY2(notice.contains(landed ? u"it was not saved a second time" : u"it has been saved now"),
                 qPrintable(notice));
        if (landed) {
            // The record is the landed row: a later change reaches it.
            desk.dataset.edit();
            desk.dataset.setFieldValue(u"College", QStringLiteral("理学院"));
            desk.dataset.post();
            QCOMPARE(database.value(landedId, QStringLiteral("College")).toString(), QStringLiteral("理学院"));
        }
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
