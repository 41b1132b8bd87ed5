#include "db/serverlist.h"

#include "core/error.h"

#include <QTest>

using namespace tolvane;
using db::ServerEntry;
using db::ServerList;

Q_DECLARE_METATYPE(ServerList)

namespace {

ServerEntry entry(const char *host, int port = -1)
{
    return {QString::fromUtf8(host), port};
}

} // namespace

/// @brief The IP field's server list: parsing, libpq's host and port texts, the connect time-out a server.
class TestServerList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<ServerList>("servers");
        QTest::newRow("embedded") << "" << "" << ServerList{};
        QTest::newRow("blanks only: embedded") << "  " << "5432" << ServerList{};
        QTest::newRow("one host, the Port field") << "10.0.0.5" << "5433" << ServerList{entry("10.0.0.5", 5433)};
        QTest::newRow("one host, no port") << "db.site" << "" << ServerList{entry("db.site")};
        QTest::newRow("blanks around are not the host") << " db.site " << " 5433 " << ServerList{entry("db.site", 5433)};
        QTest::newRow("one entry with its port") << "db.site:5434" << "" << ServerList{entry("db.site", 5434)};
        QTest::newRow("its own port wins over the field") << "db.site:5434" << "5433" << ServerList{entry("db.site", 5434)};
        QTest::newRow("two entries with ports") << "10.0.0.5:5432;10.0.0.6:5433" << ""
                                                << ServerList{entry("10.0.0.5", 5432), entry("10.0.0.6", 5433)};
        QTest::newRow("the field's port for entries without") << "a;b:5434;c" << "5433"
                                                              << ServerList{entry("a", 5433), entry("b", 5434), entry("c", 5433)};
        QTest::newRow("the default port when neither") << "a;b" << "" << ServerList{entry("a"), entry("b")};
        QTest::newRow("blanks around entries") << " a:1 ; b:2 " << "" << ServerList{entry("a", 1), entry("b", 2)};
        QTest::newRow("IPv6 with a port") << "[::1]:5433;[fe80::2]" << "5432"
                                          << ServerList{entry("::1", 5433), entry("fe80::2", 5432)};
        QTest::newRow("a bare IPv6 address names no port") << "fe80::1:5433" << "5432" << ServerList{entry("fe80::1:5433", 5432)};
        QTest::newRow("a local socket") << "/run/postgresql" << "5433" << ServerList{entry("/run/postgresql", 5433)};
        QTest::newRow("the highest port") << "a:65535" << "" << ServerList{entry("a", 65535)};
    }
    void parses()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(ServerList, servers);
        QCOMPARE(db::parseServerList(address, port, db::RefusalSurface::CommandLine), servers);
    }

    /// Refused, naming what is wrong, in the command line's English and in the window's Chinese;
    /// never a server guessed from a malformed text.
    void refuses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("windowMessage");
        QTest::newRow("an empty entry") << "a;;b" << "" << "Server 2 of the list is empty" << "服务器列表第2项为空";
        QTest::newRow("a trailing semicolon") << "a;b;" << "" << "Server 3 of the list is empty" << "服务器列表第3项为空";
        QTest::newRow("a list mixed with ,port") << "a:1;b,5433" << "" << "holds a \",\"" << "不能含逗号";
        QTest::newRow("a comma in one host") << "a,b" << "5432" << "holds a \",\"" << "不能含逗号";
        QTest::newRow("a word for a port") << "a:five" << "" << "Invalid port: five" << "端口无效：five";
        QTest::newRow("port 0") << "a:0;b" << "" << "Invalid port in server 1 of the list: 0" << "服务器列表第1项的端口无效：0";
        QTest::newRow("a port too high") << "a;b:65536" << "" << "Invalid port in server 2 of the list: 65536"
                                         << "服务器列表第2项的端口无效：65536";
        QTest::newRow("a signed port") << "a:+5432" << "" << "Invalid port: +5432" << "端口无效：+5432";
        QTest::newRow("an empty port after the colon") << "a:" << "" << "Invalid port: " << "端口无效：";
        QTest::newRow("the Port field") << "a;b" << "x" << "Invalid port: x" << "端口无效：x";
        QTest::newRow("a port without host") << ":5432;b" << "" << "names a port but no host" << "服务器列表第1项只有端口，没有主机";
        QTest::newRow("an unclosed bracket") << "[::1:5432" << "" << "lacks its \"]\"" << "IPv6地址缺少“]”";
        QTest::newRow("something after the bracket") << "[::1]5432" << "" << "Only \":port\" may follow"
                                                     << "“]”后只能是“:端口”";
        QTest::newRow("empty brackets") << "[]:5432" << "" << "hold no IPv6 address" << "方括号内没有IPv6地址";
    }
    void refuses()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, message);
        QFETCH(QString, windowMessage);
        for (const auto &[surface, expected] : {std::pair{db::RefusalSurface::CommandLine, message},
                                                std::pair{db::RefusalSurface::Window, windowMessage}}) {
            try {
                db::parseServerList(address, port, surface);
                QFAIL("not refused");
            } catch (const Error &e) {
                QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            }
        }
    }

    void libpqTexts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QByteArray>("hosts");
        QTest::addColumn<QByteArray>("ports");
        QTest::newRow("one, no port") << "db" << "" << QByteArray("db") << QByteArray();
        QTest::newRow("one, a port") << "db" << "5433" << QByteArray("db") << QByteArray("5433");
        QTest::newRow("two with ports") << "a:1;b:2" << "" << QByteArray("a,b") << QByteArray("1,2");
        QTest::newRow("a default among them") << "a:1;b" << "" << QByteArray("a,b") << QByteArray("1,");
        QTest::newRow("IPv6 without brackets for libpq") << "[::1]:5433;[::2]" << "" << QByteArray("::1,::2")
                                                         << QByteArray("5433,");
    }
    void libpqTexts()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QByteArray, hosts);
        QFETCH(QByteArray, ports);
        const ServerList servers = db::parseServerList(address, port, db::RefusalSurface::CommandLine);
        QCOMPARE(db::libpqHosts(servers), hosts);
        QCOMPARE(db::libpqPorts(servers), ports);
    }

    void connectTimeout_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("servers");
        QTest::addColumn<int>("each");
        QTest::newRow("one server takes it all") << 30 << 1 << 30;
        QTest::newRow("two") << 30 << 2 << 15;
        QTest::newRow("three") << 30 << 3 << 10;
        QTest::newRow("seven, rounded down") << 30 << 7 << 4;
        QTest::newRow("twenty: at least 2 s") << 30 << 20 << 2;
    }
    void connectTimeout()
    {
        QFETCH(int, total);
        QFETCH(int, servers);
        QFETCH(int, each);
        QCOMPARE(db::perServerConnectTimeout(total, servers), each);
    }

    void odbcTakesOneServer_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<db::ServerKind>("kind");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a list to PostgreSQL") << "a;b" << db::ServerKind::PostgreSql << false;
        QTest::newRow("a list through psqlODBC") << "a;b" << db::ServerKind::Odbc << true;
        QTest::newRow("a list to SQL Server") << "a:1433;b:1433" << db::ServerKind::SqlServer << true;
        QTest::newRow("one entry with its port through ODBC") << "a:1433" << db::ServerKind::SqlServer << false;
    }
    void odbcTakesOneServer()
    {
        QFETCH(QString, address);
        QFETCH(db::ServerKind, kind);
        QFETCH(bool, refused);
        try {
            db::requireOneServerUnlessPostgres(db::parseServerList(address, QString(), db::RefusalSurface::CommandLine), kind);
            QVERIFY(!refused);
        } catch (const Error &e) {
            QVERIFY(refused);
            QCOMPARE(e.message(), QStringLiteral("A server list works with PostgreSQL only; give one address for ODBC."));
        }
    }

    void readOnlyReasons_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("a standby passed over") << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
                                                  "connection to server at \"127.0.0.1\", port 2 failed: session is read-only"
                                               << true;
        QTest::newRow("every server down") << "connection to server at \"127.0.0.1\", port 1 failed: Connection refused"
                                           << false;
        QTest::newRow("a wrong password") << "FATAL:  password authentication failed for user \"x\"" << false;
    }
    void readOnlyReasons()
    {
        QFETCH(QString, reason);
        QFETCH(bool, readOnly);
        QCOMPARE(db::foundOnlyReadOnlyServers(reason), readOnly);
    }
};

QTEST_GUILESS_MAIN(TestServerList)
#include "test_serverlist.moc"
