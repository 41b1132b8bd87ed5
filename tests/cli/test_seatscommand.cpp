// The seats and exam-time commands against the window's own walk, on every server.

#include "commandrun.h"
#include "testdb.h"

#include "cli/commands.h"
#include "db/search.h"
#include "exam/random.h"
#include "exam/seatassignment.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

using namespace tolvane;
using test::Backend;
using test::seatPlans;
using test::TestDatabase;

namespace {

enum class Command { Seats, ExamTime };

} // namespace

// Makes the enum usable as a test column. It must be visible before addColumn and QFETCH name it.
Q_DECLARE_METATYPE(Command)

/// @brief `tolvane seats` and `tolvane exam-time` give the plan the window's buttons give for the same draws.
class TestSeatsCommand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows added here are global data: Qt Test repeats each test function, with its own rows, for
    // each server row.
    void initTestCase_data() { test::addServerRows(); }
    void cleanup() { qunsetenv("TOLVANE_SERVER_KIND"); }

    void sameAsWindow_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QStringList>("exact");
        QTest::addColumn<QStringList>("contains");
        // The empty kind leaves the server's own driver in charge, and "odbc" takes the same cases
        // through ODBC.
        for (const char *kind : {"", "odbc"}) {
            const QByteArray driver = *kind ? QByteArray(kind) : QByteArray("own driver");
            QTest::addRow("seats, all, %s", driver.constData()) << Command::Seats << QByteArray(kind) << QStringList() << QStringList();
            QTest::addRow("seats, a college, %s", driver.constData())
                << Command::Seats << QByteArray(kind) << QStringList{QStringLiteral("College=理学院")} << QStringList();
            QTest::addRow("seats, names containing, %s", driver.constData())
                << Command::Seats << QByteArray(kind) << QStringList() << QStringList{QStringLiteral("Name=生")};
            QTest::addRow("exam time, a college, %s", driver.constData())
                << Command::ExamTime << QByteArray(kind) << QStringList{QStringLiteral("College=文学院")} << QStringList();
        }
    }
    void sameAsWindow()
    {
        QFETCH(Command, command);
        QFETCH(QByteArray, kind);
        QFETCH(QStringList, exact);
        QFETCH(QStringList, contains);
        TOLVANE_SERVER_DATABASE(tdb);
        if (!kind.isEmpty() && tdb.backend() != Backend::Postgres)
            QSKIP("ODBC reaches only the network server");
        // Of the eight rows, five belong to 理学院, more than one room of 3 holds, and two to 文学院.
        // Rows 3 and 6 have names with 师, so the filter on 生 matches the other six. The old exam
        // time makes a new stamp visible.
        int n = 0;
        for (const char *college : {"理学院", "文学院", "理学院", "理学院", "文学院", "理学院", "其他", "理学院"}) {
            ++n;
            tdb.insertRow({{"Name", QStringLiteral("%1%2").arg(n % 3 ? QStringLiteral("生") : QStringLiteral("师")).arg(n)},
                           {"College", QString::fromUtf8(college)}, {"ExamYear", n % 2 ? "2025" : "2026"},
                           {"ExamTime", "earlier"}});
        }
        const QMap<int, QStringList> before = seatPlans(tdb);
        const cli::Filter filter = cli::parseFilter(exact, contains);
        const db::Login login = tdb.login();
        // The command takes its password from the environment. The guard removes it even when a
        // failed comparison leaves the function early.
        qputenv("TOLVANE_PASSWORD", login.password.toUtf8());
        const auto forgetPassword = qScopeGuard([] { qunsetenv("TOLVANE_PASSWORD"); });
        // The command gets the kind as an option; the variable for the window's half is set only
        // after the command has run.
        const cli::ServerOptions server{login.address, login.port, login.user, QString::fromLatin1(kind), {}, {}};
        const QString roomSize = QStringLiteral("3");
        const QString examTime = QStringLiteral("2025-06-07 上午9:00");

        // The command, with the draws of a seed.
        exam::LcgRandom commandDraws(4711);
        // Only seating consumes draws; stamping a time takes none.
        if (command == Command::Seats)
            QCOMPARE(cli::assignSeats({roomSize, filter, server}, &commandDraws), 0);
        else
            QCOMPARE(cli::stampExamTime({examTime, filter, server}), 0);
        const QMap<int, QStringList> byCommand = seatPlans(tdb);
        // Without this, two walks that both changed nothing would agree and the test would pass.
        QVERIFY(byCommand != before);

        // The window's walk from the same table: its search, then its button's function.
        QSqlQuery restore(tdb.admin());
        // Seats and numbers go back to NULL because the inserted rows had none. The time is put
        // back from index 3 of the saved plan.
        for (auto row = before.cbegin(); row != before.cend(); ++row) {
            QVERIFY(restore.prepare(QStringLiteral("UPDATE EnrollData SET ExamRoom = NULL, ExamChair = NULL, "
                                                   "ExamNumber = NULL, ExamTime = ? WHERE Id = ?")));
            restore.addBindValue(row.value().at(3));
            restore.addBindValue(row.key());
            QVERIFY(restore.exec());
        }
        // The second walk has to start from exactly the table the command saw, or the final
        // comparison would prove nothing.
        QCOMPARE(seatPlans(tdb), before);
        // Set before the Desk is built, so that its connection can follow the same kind as the
        // command's.
        if (!kind.isEmpty())
            qputenv("TOLVANE_SERVER_KIND", kind);
        test::Desk desk(tdb);
        db::runSearch(desk.dataset, filter.texts, filter.kind);
        // A fresh generator with the same seed repeats the sequence from its start; reusing the
        // command's would continue where that one stopped.
        exam::LcgRandom windowDraws(4711);
        if (command == Command::Seats)
            exam::assignSeats(desk.dataset, roomSize, windowDraws);
        else
            exam::stampExamTime(desk.dataset, examTime);
        QCOMPARE(seatPlans(tdb), byCommand);
    }
};

QTEST_GUILESS_MAIN(TestSeatsCommand)
#include "test_seatscommand.moc"
