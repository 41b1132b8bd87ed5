// The command line against a primary and a streaming standby: a server list reaches the one that
// takes writes, a standby alone refuses writes in plain words and still prints, and a list is
// refused where it cannot work.

#include "commandrun.h"
#include "db/recordstore.h"
#include "db/registry.h"
#include "standbypair.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using test::Run;
using test::pdfPages;
using test::StandbyPair;

namespace {

constexpr int kRecords = 6;

Run runOn(const QString &server, QStringList arguments, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    arguments << QStringLiteral("--server") << server << QStringLiteral("--user")
              << qEnvironmentVariable("TOLVANE_TEST_PG_DESK_USER");
    env.insert(QStringLiteral("TOLVANE_PASSWORD"), qEnvironmentVariable("TOLVANE_TEST_PG_DESK_PASSWORD"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const test::ChildRun run = test::runChild(QStringLiteral(TOLVANE_EXECUTABLE), arguments, env);
    return {run.status, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

} // namespace

/// @brief Server lists on the command line: the writer found, a standby named, a list refused where it cannot work.
class TestStandbyCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }

    void listRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString odbc = QStringLiteral("A server list works with PostgreSQL only; give one address for ODBC.");
        QTest::newRow("through psqlODBC") << QStringList{QStringLiteral("--kind"), QStringLiteral("odbc"),
                                                         QStringLiteral("--server"), QStringLiteral("a;b")}
                                          << 1 << odbc;
        QTest::newRow("to SQL Server") << QStringList{QStringLiteral("--kind"), QStringLiteral("sqlserver"),
                                                      QStringLiteral("--server"), QStringLiteral("a:1433;b:1433")}
                                       << 1 << odbc;
        QTest::newRow("a list mixed with ,port")
            << QStringList{QStringLiteral("--server"), QStringLiteral("a:5432;b,5433")} << 2
            << QStringLiteral("--server takes HOST,PORT or a list of HOST:PORT entries separated by \";\", not both");
        QTest::newRow("an empty entry") << QStringList{QStringLiteral("--server"), QStringLiteral("a;;b")} << 2
                                        << QStringLiteral("--server: Server 2 of the list is empty");
        QTest::newRow("a port that is no number") << QStringList{QStringLiteral("--server"), QStringLiteral("a:x;b")} << 2
                                                  << QStringLiteral("--server: Invalid port in server 1 of the list: x");
    }
    /// Refused before a password is asked for or anything is sent.
    void listRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const test::ChildRun run = test::runChild(QStringLiteral(TOLVANE_EXECUTABLE),
                                                  QStringList{QStringLiteral("check"), QStringLiteral("--user"),
                                                              QStringLiteral("clerk")}
                                                      + arguments);
        QCOMPARE(run.status, status);
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
        QVERIFY(!run.err.contains("Password"));
    }

    /// A list in either order: the batch lands on the primary, and the alias is named by the text as typed.
    void listReachesThePrimary()
    {
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        StandbyPair &pair = seeded.pair();
        const QString list = StandbyPair::entry(pair.standbyPort()) + u';' + StandbyPair::entry(pair.primaryPort());
        const Run run = runOn(list, {QStringLiteral("exam-time"), QStringLiteral("9:00")});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(StandbyPair::valueOn(pair.primaryPort(),
                                      QStringLiteral("SELECT count(*) FROM EnrollData WHERE ExamTime = '9:00'")),
                 QVariant(qint64(kRecords)));
        db::RegistryKey key(QStringLiteral("\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo"));
        QCOMPARE(key.readString(list), QStringLiteral("DBMSSOCN,") + list + u',');
    }

    void standbyAlone_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("writes");
        QTest::newRow("seats") << QStringList{QStringLiteral("seats"), QStringLiteral("--room-size"), QStringLiteral("3")}
                               << true;
        QTest::newRow("exam-time") << QStringList{QStringLiteral("exam-time"), QStringLiteral("9:00")} << true;
        QTest::newRow("tickets") << QStringList{QStringLiteral("tickets"), QStringLiteral("%1/tickets.pdf")} << false;
        QTest::newRow("check") << QStringList{QStringLiteral("check")} << false;
        // psqlODBC passes on the server's text alone, without its SQLSTATE.
        QTest::newRow("seats through psqlODBC") << QStringList{QStringLiteral("seats"), QStringLiteral("--room-size"),
                                                               QStringLiteral("3"), QStringLiteral("--kind"),
                                                               QStringLiteral("odbc")}
                                                << true;
        QTest::newRow("tickets through psqlODBC") << QStringList{QStringLiteral("tickets"), QStringLiteral("%1/tickets.pdf"),
                                                                 QStringLiteral("--kind"), QStringLiteral("odbc")}
                                                  << false;
    }
    /// Pointed at the standby alone: a write is refused in the read-only server's words and
    /// changes nothing; reading and printing work.
    void standbyAlone()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, writes);
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        StandbyPair &pair = seeded.pair();
        arguments.replaceInStrings(QStringLiteral("%1"), m_dir.path());
        const Run run = runOn(StandbyPair::entry(pair.standbyPort()), arguments);
        if (writes) {
            QCOMPARE(run.status, 1);
            QVERIFY2(run.err.contains(db::RecordStore::readOnlyMessage()), qPrintable(run.err));
            QVERIFY2(!run.err.contains(QStringLiteral("25006")), qPrintable(run.err));
            QCOMPARE(StandbyPair::valueOn(pair.primaryPort(),
                                          QStringLiteral("SELECT count(*) FROM EnrollData WHERE ExamRoom IS NOT NULL "
                                                         "OR ExamTime IS NOT NULL")),
                     QVariant(qint64(0)));
        } else {
            QVERIFY2(run.status == 0, qPrintable(run.err));
        }
        if (arguments.first() == u"tickets")
            QCOMPARE(pdfPages(m_dir.filePath(QStringLiteral("tickets.pdf"))), kRecords / 2); // two tickets a page
    }

    /// With the primary down, libpq's reason for passing over the standby comes in the user's
    /// language: the desk still takes the standby, reads there, and names it on a write.
    void standbyFoundUnderAnotherLanguage()
    {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        const QString locales = m_dir.filePath(QStringLiteral("locales"));
        QVERIFY(QDir().mkpath(locales));
        QProcess make;
        make.start(localedef, {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-i"), QStringLiteral("zh_CN"),
                               locales + QStringLiteral("/zh_CN.UTF-8")});
        if (localedef.isEmpty() || !make.waitForFinished(60000)
            || !QFileInfo::exists(locales + QStringLiteral("/zh_CN.UTF-8/LC_CTYPE")))
            QSKIP("localedef cannot make zh_CN.UTF-8 here (the locales package's sources are missing)");
        test::SeededPair seeded(kRecords);
        if (!seeded.ok())
            return;
        QVERIFY(seeded.pair().stopPrimary());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCPATH"), locales);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("zh_CN.UTF-8"));
        env.remove(QStringLiteral("LANGUAGE"));

        const Run tickets = runOn(seeded.bothServers(), {QStringLiteral("tickets"), m_dir.filePath(QStringLiteral("t.pdf"))}, env);
        QVERIFY2(tickets.status == 0, qPrintable(tickets.err));
        QCOMPARE(pdfPages(m_dir.filePath(QStringLiteral("t.pdf"))), kRecords / 2);
        const Run seats = runOn(seeded.bothServers(), {QStringLiteral("seats"), QStringLiteral("--room-size"), QStringLiteral("3")}, env);
        QCOMPARE(seats.status, 1);
        QVERIFY2(seats.err.contains(db::RecordStore::readOnlyMessage()), qPrintable(seats.err));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestStandbyCommands)
#include "test_standby.moc"
