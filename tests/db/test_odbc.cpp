#include "core/enrolfields.h"
#include "db/connect.h"
#include "db/connectionstring.h"
#include "db/odbcwatch.h"
#include "db/search.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/rowstatements.h"
#include "db/serversettings.h"
#include "testdb.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

using namespace tolvane;
using tolvane::db::ServerKind;

/// @brief The ODBC road (used for SQL Server) driven against PostgreSQL's ODBC driver, and
/// the SQL Server forms that no server here can run, checked as text.
class TestOdbc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { qunsetenv("TOLVANE_SERVER_KIND"); }

    void sqlServerText_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("FreeTDS connection")
            << db::odbcConnectionString(QStringLiteral("FreeTDS"), QStringLiteral("10.0.0.5"), 1433, QStringLiteral("Kavrel"))
            << QStringLiteral("DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1433;DATABASE=Kavrel;TDS_Version=7.1;ClientCharset=UTF-8");
        // A value with a separator is wrapped in braces so it cannot add attributes.
        QTest::newRow("braced server")
            << db::odbcConnectionString(QStringLiteral("FreeTDS"), QStringLiteral("a;UID=x"), -1, QStringLiteral("Kavrel"))
            << QStringLiteral("DRIVER={FreeTDS};SERVER={a;UID=x};DATABASE=Kavrel;TDS_Version=7.1;ClientCharset=UTF-8");
        // SQL Server hands the new key back through OUTPUT INSERTED, before VALUES.
        QTest::newRow("insert with key")
            << db::buildInsert(ServerKind::SqlServer, QStringLiteral("EnrollData"), {{QStringLiteral("[Name]"), QStringLiteral("x")}},
                               QStringLiteral("[Id]")).sql
            << QStringLiteral("INSERT INTO EnrollData ([Name]) OUTPUT INSERTED.[Id] VALUES (?)");
        QTest::newRow("insert of nulls")
            << db::buildInsert(ServerKind::SqlServer, QStringLiteral("EnrollData"), {}, QStringLiteral("[Id]")).sql
            << QStringLiteral("INSERT INTO EnrollData OUTPUT INSERTED.[Id] DEFAULT VALUES");
        QTest::newRow("postgres insert")
            << db::buildInsert(ServerKind::PostgreSql, QStringLiteral("EnrollData"), {}, QStringLiteral("\"id\"")).sql
            << QStringLiteral("INSERT INTO EnrollData DEFAULT VALUES RETURNING \"id\"");
        // A null original is matched with IS NULL and takes no parameter.
        QTest::newRow("update null-safe")
            << db::buildUpdate(QStringLiteral("EnrollData"), {{QStringLiteral("Name"), QStringLiteral("n")}},
                               {{QStringLiteral("Id"), 4}, {QStringLiteral("Name"), QVariant()}}).sql
            << QStringLiteral("UPDATE EnrollData SET Name = ? WHERE Id = ? AND Name IS NULL");
    }
    void sqlServerText()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void driverLimits_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // FreeTDS's query time-out in every generated freetds.conf, the verify modes' lines kept.
        QTest::newRow("FreeTDS without verification")
            << db::withFreeTdsTimeout(QString(), 30) << QStringLiteral("[global]\n\ttimeout = 30\n");
        QTest::newRow("FreeTDS verified")
            << db::withFreeTdsTimeout(QStringLiteral("[global]\n\tencryption = require\n\tca file = /r.crt\n"), 2)
            << QStringLiteral("[global]\n\ttimeout = 2\n\tencryption = require\n\tca file = /r.crt\n");
        // psqlODBC takes libpq's options in one pqopt: the keepalives beside the root certificate.
        db::ServerSettings odbc;
        odbc.kind = ServerKind::Odbc;
        odbc.tls = db::TlsMode::Require;
        QTest::newRow("psqlODBC keepalives")
            << db::odbcTlsAttributes(odbc, db::psqlOdbcKeepalives(30))
            << QStringLiteral(";SSLmode=require;pqopt={keepalives=1 keepalives_idle=10 keepalives_interval=5 "
                              "keepalives_count=3 tcp_user_timeout=30000}");
        odbc.tlsRootCert = QStringLiteral("/site/root.crt");
        QTest::newRow("psqlODBC keepalives and root certificate")
            << db::odbcTlsAttributes(odbc, db::psqlOdbcKeepalives(2))
            << QStringLiteral(";SSLmode=require;pqopt={keepalives=1 keepalives_idle=1 keepalives_interval=1 "
                              "keepalives_count=3 tcp_user_timeout=2000 sslrootcert='/site/root.crt'}");
    }
    void driverLimits()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void idleDeskKeepsWorking()
    {
        // Idle for twice the answer time-out, between every step: a move, a save of typed text, a
        // search and a batch all go through, with the values on the server.
        test::TestDatabase tdb(test::Backend::Postgres);
        if (!tdb.ok())
            return;
        if (qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        const int first = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("one")}, {QStringLiteral("Grade"), QStringLiteral("1")}});
        const int second = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("two")}, {QStringLiteral("Grade"), QStringLiteral("1")}});
        qputenv("TOLVANE_SERVER_KIND", "odbc");
        qputenv("TOLVANE_ANSWER_TIMEOUT", "2");
        const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_ANSWER_TIMEOUT"); });
        test::Desk desk(tdb, false);
        desk.open(QStringLiteral("select * from EnrollData order by Id"));
        db::Dataset &ds = desk.dataset;
        const auto idle = [] { QTest::qWait(4000); };

        idle();
        ds.next();
        QCOMPARE(ds.displayText(u"Name"), QStringLiteral("two"));
        idle();
        ds.edit();
        ds.setFieldValue(u"Phone", QStringLiteral("13800000000"));
        idle(); // as while the photograph is taken
        ds.post();
        QCOMPARE(tdb.value(second, QStringLiteral("Phone")).toString(), QStringLiteral("13800000000"));
        idle();
        db::runSearch(ds, db::SearchTexts{.name = QStringLiteral("one")}, db::SearchKind::Exact);
        QCOMPARE(ds.displayText(u"Name"), QStringLiteral("one"));
        idle();
        db::runSearch(ds, db::SearchTexts{.grade = QStringLiteral("1")}, db::SearchKind::Exact);
        ds.runBatch([&ds] {
            for (ds.first(); !ds.eof(); ds.next()) {
                ds.edit();
                ds.setFieldValue(u"Grade", QStringLiteral("2"));
                ds.post();
            }
        });
        QCOMPARE(tdb.value(first, QStringLiteral("Grade")).toString(), QStringLiteral("2"));
        QCOMPARE(tdb.value(second, QStringLiteral("Grade")).toString(), QStringLiteral("2"));
        QVERIFY(desk.connection.isOpen());
    }

    void lockWaitIsNotSilence()
    {
        // Another desk holds the row past the answer time-out: the server, alive but waiting on the
        // lock, ends the save with its refusal; the connection is not taken for lost.
        test::TestDatabase tdb(test::Backend::Postgres);
        if (!tdb.ok())
            return;
        if (qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        const int id = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("held")}});
        qputenv("TOLVANE_SERVER_KIND", "odbc");
        qputenv("TOLVANE_ANSWER_TIMEOUT", "2");
        const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_ANSWER_TIMEOUT"); });
        test::Desk desk(tdb, false);
        desk.open();
        QSqlDatabase admin = tdb.admin();
        QVERIFY(admin.transaction());
        auto release = qScopeGuard([&admin] { admin.rollback(); });
        tdb.exec(QStringLiteral("SELECT * FROM EnrollData WHERE Id = %1 FOR UPDATE").arg(id));

        desk.dataset.edit();
        desk.dataset.setFieldValue(u"Phone", QStringLiteral("1"));
        QElapsedTimer timer;
        timer.start();
        const QString error = test::errorOf([&] { desk.dataset.post(); });
        QVERIFY2(timer.elapsed() < 2000 + 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(error.endsWith(QStringLiteral("Another desk was changing the same records; nothing was changed. Try again.")),
                 qPrintable(error));
        desk.dataset.cancel();
        admin.rollback();
        release.dismiss();

        // The same connection goes on once the other desk is done.
        QVERIFY(desk.connection.isOpen());
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"Phone", QStringLiteral("2"));
        desk.dataset.post();
        QCOMPARE(tdb.value(id, QStringLiteral("Phone")).toString(), QStringLiteral("2"));
    }

    void throughPsqlOdbc()
    {
        test::TestDatabase tdb(test::Backend::Postgres);
        if (!tdb.ok())
            return;
        if (qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        tdb.insertRow({{QStringLiteral("Name"), QString::fromUtf8("王芳")}, {QStringLiteral("Photo"), QByteArray("BMx")}});
        qputenv("TOLVANE_SERVER_KIND", "odbc");
        test::Desk desk(tdb);
        db::Dataset &ds = desk.dataset;
        QCOMPARE(desk.connection.kind(), ServerKind::Odbc);
        QCOMPARE(ds.displayText(u"Name"), QString::fromUtf8("王芳"));
        QCOMPARE(ds.photo(), QByteArray("BMx"));
        test::changeGradeAndAddRow(ds, QStringLiteral("2"), QStringLiteral("odbc"));
        QCOMPARE(tdb.rowCount(), 2);
        QCOMPARE(tdb.value(1, QStringLiteral("Grade")).toString(), QStringLiteral("2"));
        ds.remove();
        QCOMPARE(tdb.rowCount(), 1);
    }

    void socketIsWatched()
    {
        // A network path that drops silently is caught by the socket's keepalives and TCP user
        // time-out, set from the answer time-out as for PostgreSQL's own driver; the watchdog
        // counts silence only while the desk waits on the socket, so an idle desk stays connected.
        test::TestDatabase tdb(test::Backend::Postgres);
        if (!tdb.ok())
            return;
        if (qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        qputenv("TOLVANE_SERVER_KIND", "odbc");
        qputenv("TOLVANE_ANSWER_TIMEOUT", "2");
        const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_ANSWER_TIMEOUT"); });
        const std::set<int> before = db::openTcpSockets();
        test::Desk desk(tdb);
        QVERIFY(desk.connection.isOpen());
        std::vector<int> added;
        const std::set<int> after = db::openTcpSockets();
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        QCOMPARE(added.size(), size_t(1));
        const auto option = [socket = added.front()](int level, int name) {
            int value = -1;
            socklen_t length = sizeof value;
            return getsockopt(socket, level, name, &value, &length) == 0 ? value : -1;
        };
        QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPIDLE), 1);
        QCOMPARE(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
        QCOMPARE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 2000);

        QTest::qWait(3500); // idle for longer than the answer time-out
        QSqlQuery query(desk.connection.database());
        QVERIFY2(query.exec(QStringLiteral("SELECT 1")), qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 1);
    }

    void hostileLogins_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("connectsAs");
        // A role is made with exactly this name and password; the login must reach that role or none.
        QTest::newRow("semicolon in password") << "tv_semi" << "x;Port=1" << "tv_semi";
        QTest::newRow("braces in password") << "tv_brace" << "p}q{r}" << "tv_brace";
        QTest::newRow("blanks and equals around password") << "tv_blank" << " p=q " << "tv_blank";
        QTest::newRow("password naming another user") << "tv_pass" << "pw;UID=tolvane" << "tv_pass";
        // Read as a web form by psqlODBC unless braced.
        QTest::newRow("plus and percent in password") << "tv_plus" << "a+b%41" << "tv_plus";
        // A user name that would add a second UID. psqlODBC keeps the braces of a quoted user name
        // as part of it, so such a name cannot log in through it at all; it must not reach "tolvane".
        QTest::newRow("user naming another user") << "tv_u;UID=tolvane" << QString() << QString();
    }
    void hostileLogins()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, connectsAs);
        if (!test::postgresConfigured())
            QSKIP("PostgreSQL is not configured (run through scripts/test.sh)");
        if (qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        // An empty password in the table stands for the password of "tolvane", which an injected UID would use.
        if (password.isEmpty())
            password = qEnvironmentVariable("TOLVANE_TEST_PG_PASSWORD");

        const QString adminName = QStringLiteral("odbc-roles");
        const auto removeAdmin = qScopeGuard([&] { QSqlDatabase::removeDatabase(adminName); });
        {
            QSqlDatabase admin = test::addSuperuserDatabase(adminName);
            QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
            const QString quotedRole = admin.driver()->escapeIdentifier(user, QSqlDriver::TableName);
            QString literal = password;
            literal.replace(u'\'', QStringLiteral("''"));
            QSqlQuery query(admin);
            QVERIFY(query.exec(QStringLiteral("DROP ROLE IF EXISTS ") + quotedRole));
            QVERIFY2(query.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(quotedRole, literal)),
                     qPrintable(query.lastError().text()));
        }

        qputenv("TOLVANE_SERVER_KIND", "odbc");
        db::Login login{user, password, qEnvironmentVariable("TOLVANE_TEST_PG_HOST"),
                        qEnvironmentVariable("TOLVANE_TEST_PG_PORT")};
        db::Connection connection;
        const QString error = test::errorOf([&] { connection.open(login); });
        QString reached;
        if (error.isEmpty()) {
            QSqlQuery query(connection.database());
            QVERIFY(query.exec(QStringLiteral("SELECT current_user")) && query.next());
            reached = query.value(0).toString();
        }
        QVERIFY2(reached == connectsAs, qPrintable(QStringLiteral("reached '%1'; error: %2").arg(reached, error)));
        // Once open, the driver's connection text no longer holds the password.
        QVERIFY(!connection.database().databaseName().contains(password));
    }

    void unsignedIntegerColumn()
    {
        test::TestDatabase tdb(test::Backend::Postgres);
        if (!tdb.ok())
            return;
        if (qEnvironmentVariable("ODBCSYSINI").isEmpty())
            QSKIP("no ODBC driver list (ODBCSYSINI) from the test script");
        // psqlODBC reports an oid column as an unsigned 32-bit integer.
        tdb.exec(QStringLiteral("ALTER TABLE EnrollData ALTER COLUMN ExamRoom TYPE oid USING ExamRoom::oid"));
        const int small = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("small")}});
        tdb.exec(QStringLiteral("UPDATE EnrollData SET ExamRoom = 7 WHERE Id = %1").arg(small));
        const int large = tdb.insertRow({{QStringLiteral("Name"), QStringLiteral("large")}});
        tdb.exec(QStringLiteral("UPDATE EnrollData SET ExamRoom = '3000000000' WHERE Id = %1").arg(large));
        qputenv("TOLVANE_SERVER_KIND", "odbc");
        test::Desk desk(tdb, false);
        desk.open(QStringLiteral("select * from EnrollData order by Id"));
        QCOMPARE(desk.dataset.fieldValue(u"ExamRoom").toLongLong(), 7);
        desk.dataset.next();
        QCOMPARE(desk.dataset.displayText(u"ExamRoom"), QStringLiteral("3000000000"));
        desk.dataset.first();
        desk.dataset.edit();
        desk.dataset.setFieldValue(u"ExamRoom", 8);
        desk.dataset.post();
        QCOMPARE(tdb.value(small, QStringLiteral("ExamRoom")).toLongLong(), 8);
    }

    void sqlServerScriptHoldsUnicode()
    {
        // nvarchar keeps every character; the program still counts the widths in GB18030 bytes,
        // which are never fewer than the UTF-16 units nvarchar counts.
        const QString script = test::schemaScript(QStringLiteral("sqlserver.sql"));
        QVERIFY(!script.isEmpty());
        for (const core::FieldDef &field : core::enrolFields()) {
            if (field.kind != core::FieldKind::Text)
                continue;
            const QRegularExpression declaration(QStringLiteral("\\b%1\\s+(\\w+)\\((\\d+)\\)").arg(QLatin1StringView(field.name)));
            const QRegularExpressionMatch match = declaration.match(script);
            QVERIFY2(match.hasMatch(), field.name);
            QCOMPARE(match.captured(1) + u'(' + match.captured(2) + u')', QStringLiteral("nvarchar(%1)").arg(field.width));
        }
    }
};

QTEST_GUILESS_MAIN(TestOdbc)
#include "test_odbc.moc"
