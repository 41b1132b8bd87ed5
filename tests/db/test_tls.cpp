#include "db/serversettings.h"
#include "db/tls.h"

#include "core/error.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>

using namespace tolvane;
using db::ServerKind;
using db::ServerSettings;
using db::TlsMode;

namespace {

// An empty driver means the kind's own default, which is FreeTDS for SQL Server.
ServerSettings settings(ServerKind kind, TlsMode tls, const QString &rootCert, const QString &driver)
{
    ServerSettings server;
    server.kind = kind;
    server.tls = tls;
    server.tlsRootCert = rootCert;
    server.odbcDriver = driver;
    return server;
}

// Leaves the other setting texts at their defaults, so that serverSettingsFrom has only the TLS
// ones to judge.
db::ServerSettingTexts tlsTexts(const QString &tls, const QString &rootCert)
{
    db::ServerSettingTexts texts;
    texts.tls = tls;
    texts.tlsRootCert = rootCert;
    return texts;
}

} // namespace

/// @brief The TLS settings as texts: their names, libpq's connect options, FreeTDS's attribute and file.
class TestTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modeNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<TlsMode>("mode");
        // Each known name is also turned back into text in modeNames(), so the spelling has to
        // survive both ways.
        QTest::newRow("disable") << "disable" << true << TlsMode::Disable;
        QTest::newRow("prefer") << "prefer" << true << TlsMode::Prefer;
        QTest::newRow("require") << "require" << true << TlsMode::Require;
        QTest::newRow("verify-ca") << "verify-ca" << true << TlsMode::VerifyCa;
        QTest::newRow("verify-full") << "verify-full" << true << TlsMode::VerifyFull;
        // Taken exactly as libpq spells the modes, or not at all.
        QTest::newRow("capitals") << "Verify-Full" << false << TlsMode::Prefer;
        QTest::newRow("blank before") << " require" << false << TlsMode::Prefer;
        QTest::newRow("libpq's allow, which verifies nothing and may stay plain") << "allow" << false
                                                                                 << TlsMode::Prefer;
        // An empty text is no mode here; it is serverSettingsFrom that turns an unset one into
        // prefer. The mode given in the unknown rows is not looked at.
        QTest::newRow("empty") << "" << false << TlsMode::Prefer;
    }
    void modeNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(TlsMode, mode);
        const std::optional<TlsMode> read = db::tlsModeFromText(text);
        QCOMPARE(read.has_value(), known);
        // An unknown name gives an empty optional, which must not be dereferenced.
        if (known) {
            QCOMPARE(*read, mode);
            QCOMPARE(db::tlsModeText(mode), text);
        }
    }

    void refusalSentences_data()
    {
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("disable") << TlsMode::Disable << QString();
        QTest::newRow("prefer") << TlsMode::Prefer << "An encrypted connection could not be made (prefer): ";
        QTest::newRow("require") << TlsMode::Require << "An encrypted connection could not be made (require): ";
        QTest::newRow("verify-ca") << TlsMode::VerifyCa << "The server's identity could not be verified (verify-ca): ";
        QTest::newRow("verify-full") << TlsMode::VerifyFull
                                     << "The server's identity could not be verified (verify-full): ";
    }
    void refusalSentences()
    {
        QFETCH(TlsMode, mode);
        QFETCH(QString, sentence);
        QCOMPARE(db::tlsRefusalSentence(mode), sentence);
    }

    void postgresOptions_data()
    {
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<QString>("options");
        // The leading semicolon lets the text be appended to other connect options. Without a
        // certificate there is no sslrootcert at all, not an empty one.
        QTest::newRow("default") << TlsMode::Prefer << QString() << ";sslmode=prefer";
        QTest::newRow("disable") << TlsMode::Disable << QString() << ";sslmode=disable";
        QTest::newRow("plain path") << TlsMode::VerifyFull << "/etc/tolvane/root.crt"
                                    << ";sslmode=verify-full;sslrootcert='/etc/tolvane/root.crt'";
        // Single quotes keep a path with blanks together as one value; an apostrophe inside gets a
        // backslash before it.
        QTest::newRow("blank and quote") << TlsMode::VerifyCa << "/srv/o'neil certs/root.crt"
                                         << ";sslmode=verify-ca;sslrootcert='/srv/o\\'neil certs/root.crt'";
        // The backslash is libpq's escape character and is therefore doubled: C:\certs\root.crt
        // becomes C:\\certs\\root.crt. The C++ literals double each one once more.
        QTest::newRow("backslash") << TlsMode::Require << "C:\\certs\\root.crt"
                                   << ";sslmode=require;sslrootcert='C:\\\\certs\\\\root.crt'";
        // Without escaping, the first apostrophe would close the value and "sslmode='disable'"
        // would follow as an option of its own, undoing verify-full. Escaped, it stays part of an
        // odd file name.
        QTest::newRow("a second option hidden in the path")
            << TlsMode::VerifyFull << "x' sslmode='disable" << ";sslmode=verify-full;sslrootcert='x\\' sslmode=\\'disable'";
    }
    void postgresOptions()
    {
        QFETCH(TlsMode, mode);
        QFETCH(QString, rootCert);
        QFETCH(QString, options);
        QCOMPARE(db::postgresTlsOptions(mode, rootCert), options);
    }

    void postgresRefusesSemicolon()
    {
        // Quoting is no help against a semicolon, because Qt's PostgreSQL driver takes it for a
        // separator between options even inside quotes. The path is refused rather than cut in
        // two.
        const QString error = test::errorOf([] { db::postgresTlsOptions(TlsMode::VerifyFull, QStringLiteral("/a;b/root.crt")); });
        QCOMPARE(error, QStringLiteral("The TLS root certificate's path holds \";\", which the PostgreSQL driver "
                                       "cannot pass on: move the file to a path without it"));
        // The path is the site's key material: it stays out of the message.
        QVERIFY(!error.contains(QStringLiteral("/a;b")));
    }

    void odbcAttributes_data()
    {
        QTest::addColumn<ServerSettings>("server");
        QTest::addColumn<QString>("attributes");
        QTest::newRow("FreeTDS, disable") << settings(ServerKind::SqlServer, TlsMode::Disable, QString(), QString())
                                          << ";Encryption=off";
        QTest::newRow("FreeTDS, prefer") << settings(ServerKind::SqlServer, TlsMode::Prefer, QString(), QString()) << ";Encryption=request";
        QTest::newRow("FreeTDS, require") << settings(ServerKind::SqlServer, TlsMode::Require, QString(), QString())
                                          << ";Encryption=require";
        QTest::newRow("FreeTDS, verify-ca")
            << settings(ServerKind::SqlServer, TlsMode::VerifyCa, "/r.crt", QString())
            << ";Encryption=require";
        QTest::newRow("FreeTDS, verify-full")
            << settings(ServerKind::SqlServer, TlsMode::VerifyFull, "/r.crt", QString())
            << ";Encryption=require";
        QTest::newRow("FreeTDS by another spelling")
            << settings(ServerKind::SqlServer, TlsMode::Disable, QString(), "freetds")
            << ";Encryption=off";
        QTest::newRow("another SQL Server driver, default") << settings(ServerKind::SqlServer, TlsMode::VerifyFull, QString(), "Other")
                                                            << QString();
        QTest::newRow("psqlODBC, verify-full")
            << settings(ServerKind::Odbc, TlsMode::VerifyFull, "/r 1.crt", QString())
            << ";SSLmode=verify-full;pqopt={sslrootcert='/r 1.crt'}";
        QTest::newRow("psqlODBC, braces in the path")
            << settings(ServerKind::Odbc, TlsMode::VerifyCa, "/a}b.crt", QString())
            << ";SSLmode=verify-ca;pqopt={sslrootcert='/a}}b.crt'}";
        QTest::newRow("psqlODBC, default") << settings(ServerKind::Odbc, TlsMode::Prefer, QString(), QString()) << ";SSLmode=prefer";
    }
    void odbcAttributes()
    {
        QFETCH(ServerSettings, server);
        QFETCH(QString, attributes);
        QCOMPARE(db::odbcTlsAttributes(server), attributes);
    }

    void otherSqlServerDriverTakesNoTls()
    {
        ServerSettings server = settings(ServerKind::SqlServer, TlsMode::VerifyFull, QString(), "Other");
        server.tlsNamed = true;
        QCOMPARE(test::errorOf([&] { db::odbcTlsAttributes(server); }),
                 QStringLiteral("TLS settings reach SQL Server through the FreeTDS driver only: leave tls and "
                                "tlsRootCert unset for the driver \"Other\""));
    }

    void freeTdsFile_data()
    {
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<QString>("text");
        // A certificate path alone does not call for a file; only the two verifying modes produce
        // one.
        QTest::newRow("require writes none") << TlsMode::Require << "/r.crt" << QString();
        QTest::newRow("prefer writes none") << TlsMode::Prefer << QString() << QString();
        // The path is written without quotes although it holds a blank, since FreeTDS reads the
        // value up to the end of the line.
        QTest::newRow("verify-ca") << TlsMode::VerifyCa << "/etc/ssl/site root.crt"
                                   << "[global]\n\tencryption = require\n\tca file = /etc/ssl/site root.crt\n"
                                      "\tcheck certificate hostname = no\n";
        // Differs from verify-ca in the last line only: the host name is checked as well.
        QTest::newRow("verify-full") << TlsMode::VerifyFull << "/etc/ssl/root.crt"
                                     << "[global]\n\tencryption = require\n\tca file = /etc/ssl/root.crt\n"
                                        "\tcheck certificate hostname = yes\n";
    }
    void freeTdsFile()
    {
        QFETCH(TlsMode, mode);
        QFETCH(QString, rootCert);
        QFETCH(QString, text);
        QCOMPARE(db::freeTdsConfiguration(mode, rootCert), text);
    }

    void freeTdsFileRefusals_data()
    {
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<QString>("error");
        const QString unreadable = QStringLiteral("The TLS root certificate's path holds a character FreeTDS cannot "
                                                  "read back (\";\", \"#\", a line break, or blanks around it): move "
                                                  "the file to a plain path");
        // Without a certificate there is nothing to verify against, so the call fails instead of
        // writing a file that checks nothing. The message names the mode and the places where the
        // path can be set.
        QTest::newRow("no root certificate") << TlsMode::VerifyFull << QString()
                                             << "SQL Server can only be verified (verify-full) against a root "
                                                "certificate: set tlsRootCert in Tolvane.ini, TOLVANE_TLS_ROOT_CERT "
                                                "or --tls-root-cert";
        // Written as it is, the path would end at the line break and the rest would open a second
        // [global] section.
        QTest::newRow("line break") << TlsMode::VerifyFull << "/r.crt\n[global]" << unreadable;
        // "#" and ";" begin a comment in the FreeTDS file, so this path would be read back as
        // "/certs".
        QTest::newRow("comment sign") << TlsMode::VerifyCa << "/certs#1/r.crt" << unreadable;
        QTest::newRow("semicolon") << TlsMode::VerifyCa << "/certs;1/r.crt" << unreadable;
        // Blanks at the ends are lost on reading and the path would name another file. A blank in
        // the middle, as in "site root.crt" above, is accepted.
        QTest::newRow("blank at the end") << TlsMode::VerifyFull << "/r.crt " << unreadable;
    }
    void freeTdsFileRefusals()
    {
        QFETCH(TlsMode, mode);
        QFETCH(QString, rootCert);
        QFETCH(QString, error);
        QCOMPARE(test::errorOf([&] { db::freeTdsConfiguration(mode, rootCert); }), error);
    }

    void freeTdsFileIsPrivate()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        // Runs on every way out, also when a failed QVERIFY returns early. It is declared after
        // home and so runs before the folder is deleted. A variable that was not set before
        // becomes empty, which the XDG rules treat the same.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_DATA_HOME", oldData);
            qunsetenv("FREETDSCONF");
        });
        // Has to be set before useFreeTdsConfiguration(), which puts the file below this folder.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString text = db::freeTdsConfiguration(TlsMode::VerifyFull, QStringLiteral("/etc/ssl/root.crt"));
        db::useFreeTdsConfiguration(text);
        const QString path = QFile::decodeName(qgetenv("FREETDSCONF"));
        // The temporary folder was empty, so the Tolvane folder inside it had to be made by the
        // call.
        QCOMPARE(path, home.filePath(QStringLiteral("Tolvane/freetds.conf")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask leaves out the file type bits; 0600 means that the owner may read and write and
        // nobody else may do either.
        QCOMPARE(status.st_mode & 0777, 0600u);
        // A mode that needs no file leaves FreeTDS to its own.
        db::useFreeTdsConfiguration(QString());
        // Dropping the variable matters as much as setting it: otherwise a change from verify-full
        // to require would keep using the old file.
        QVERIFY(!qEnvironmentVariableIsSet("FREETDSCONF"));
    }

    void settingsRefuseUnknownMode()
    {
        const QString error = test::errorOf([] { db::serverSettingsFrom(tlsTexts(QStringLiteral("verify"), QString())); });
        QCOMPARE(error, QStringLiteral("The TLS mode \"verify\" is not one of disable, prefer, require, verify-ca and "
                                       "verify-full: correct --tls, TOLVANE_TLS or tls in the [server] group of "
                                       "Tolvane.ini"));
        // None named: verified, and known to be the default.
        QCOMPARE(db::serverSettingsFrom({}).tls, TlsMode::VerifyFull);
        QVERIFY(!db::serverSettingsFrom({}).tlsNamed);
        QVERIFY(db::serverSettingsFrom(tlsTexts(QStringLiteral("verify-full"), QString())).tlsNamed);
        const ServerSettings read = db::serverSettingsFrom(tlsTexts(QStringLiteral("verify-ca"), QStringLiteral("/r.crt")));
        QCOMPARE(read.tls, TlsMode::VerifyCa);
        QCOMPARE(read.tlsRootCert, QStringLiteral("/r.crt"));
    }

    /// The modes a connect tries: prefer is built of require and then disable, never libpq's own.
    void attempts_data()
    {
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<bool>("localSocket");
        QTest::addColumn<QList<TlsMode>>("attempts");
        QTest::newRow("prefer") << TlsMode::Prefer << false << QList<TlsMode>{TlsMode::Require, TlsMode::Disable};
        QTest::newRow("prefer over a local socket") << TlsMode::Prefer << true << QList<TlsMode>{TlsMode::Disable};
        QTest::newRow("disable") << TlsMode::Disable << false << QList<TlsMode>{TlsMode::Disable};
        QTest::newRow("require") << TlsMode::Require << false << QList<TlsMode>{TlsMode::Require};
        QTest::newRow("verify-ca") << TlsMode::VerifyCa << false << QList<TlsMode>{TlsMode::VerifyCa};
        QTest::newRow("verify-full") << TlsMode::VerifyFull << false << QList<TlsMode>{TlsMode::VerifyFull};
    }
    void attempts()
    {
        QFETCH(TlsMode, mode);
        QFETCH(bool, localSocket);
        QFETCH(QList<TlsMode>, attempts);
        QCOMPARE(db::tlsAttempts(mode, localSocket), attempts);
        QCOMPARE(db::allowsPlainText(mode), mode == TlsMode::Disable || mode == TlsMode::Prefer);
    }

    /// Only a server without TLS lets prefer go on in plain text; a failed handshake does not.
    void serverLacksTls_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("lacks");
        QTest::newRow("no TLS") << "connection to server at \"127.0.0.1\", port 5432 failed: server does not support SSL, but SSL was required" << true;
        QTest::newRow("untrusted certificate") << "SSL error: certificate verify failed" << false;
        QTest::newRow("handshake cut") << "SSL SYSCALL error: EOF detected" << false;
        QTest::newRow("wrong password") << "FATAL:  password authentication failed for user \"x\"" << false;
        QTest::newRow("nothing") << "" << false;
    }
    void serverLacksTls()
    {
        QFETCH(QString, reason);
        QFETCH(bool, lacks);
        QCOMPARE(db::serverLacksTls(reason), lacks);
    }

    void localSocketAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        QTest::newRow("a folder") << "/tmp/x" << true;
        QTest::newRow("a folder with blanks around") << " /run/postgresql " << true;
        QTest::newRow("an abstract socket") << "@pg" << true;
        QTest::newRow("an address") << "127.0.0.1" << false;
        QTest::newRow("a host name") << "db.example" << false;
        QTest::newRow("a relative name") << "tmp/x" << false;
    }
    void localSocketAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        QCOMPARE(db::isLocalSocketAddress(address), local);
    }

    /// libpq's default root certificate: PGSSLROOTCERT, else ~/.postgresql/root.crt, when there.
    void defaultRootCert()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QCOMPARE(db::defaultRootCert(home.path(), QString()), QString());
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".postgresql")));
        const QString file = home.filePath(QStringLiteral(".postgresql/root.crt"));
        QFile crt(file);
        QVERIFY(crt.open(QIODevice::WriteOnly));
        crt.close();
        QCOMPARE(db::defaultRootCert(home.path(), QString()), file);
        QCOMPARE(db::defaultRootCert(home.path(), home.filePath(QStringLiteral("missing.crt"))), QString());
        QCOMPARE(db::defaultRootCert(QString(), file), file);
        QCOMPARE(db::effectiveRootCert(QStringLiteral("/set/root.crt")), QStringLiteral("/set/root.crt"));
    }

    /// Refused before anything is sent: a verifying mode without a root certificate, a local socket
    /// under a mode that requires encryption.
    void refusals_data()
    {
        QTest::addColumn<ServerSettings>("server");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("rootCert");
        QTest::addColumn<db::TlsRefusal>("refusal");
        using R = db::TlsRefusal;
        const auto pg = [](TlsMode mode) { return settings(ServerKind::PostgreSql, mode, QString(), QString()); };
        QTest::newRow("the default without a root certificate") << pg(TlsMode::VerifyFull) << "10.0.0.5" << "" << R::NoRootCertificate;
        QTest::newRow("the default with one") << pg(TlsMode::VerifyFull) << "10.0.0.5" << "/r.crt" << R::None;
        QTest::newRow("verify-ca without one") << pg(TlsMode::VerifyCa) << "10.0.0.5" << "" << R::NoRootCertificate;
        QTest::newRow("require without one") << pg(TlsMode::Require) << "10.0.0.5" << "" << R::None;
        QTest::newRow("prefer") << pg(TlsMode::Prefer) << "10.0.0.5" << "" << R::None;
        QTest::newRow("disable") << pg(TlsMode::Disable) << "10.0.0.5" << "" << R::None;
        QTest::newRow("the embedded database") << pg(TlsMode::VerifyFull) << "" << "" << R::None;
        QTest::newRow("a local socket, verify-full") << pg(TlsMode::VerifyFull) << "/tmp/x" << "/r.crt" << R::LocalSocket;
        QTest::newRow("a local socket, no root certificate") << pg(TlsMode::VerifyFull) << "/tmp/x" << "" << R::LocalSocket;
        QTest::newRow("a local socket, require") << pg(TlsMode::Require) << "@pg" << "" << R::LocalSocket;
        QTest::newRow("a local socket, prefer") << pg(TlsMode::Prefer) << "/tmp/x" << "" << R::None;
        QTest::newRow("a local socket, disable") << pg(TlsMode::Disable) << "/tmp/x" << "" << R::None;
        QTest::newRow("a list with a local socket second") << pg(TlsMode::VerifyFull) << "10.0.0.5;/tmp/x" << "/r.crt" << R::LocalSocket;
        QTest::newRow("a list without a root certificate") << pg(TlsMode::VerifyFull) << "10.0.0.5;10.0.0.6:5433" << "" << R::NoRootCertificate;
        QTest::newRow("a list, verified") << pg(TlsMode::VerifyFull) << "10.0.0.5;10.0.0.6:5433" << "/r.crt" << R::None;
        QTest::newRow("psqlODBC, the default without one")
            << settings(ServerKind::Odbc, TlsMode::VerifyFull, QString(), QString()) << "10.0.0.5" << "" << R::NoRootCertificate;
        QTest::newRow("psqlODBC, a local socket")
            << settings(ServerKind::Odbc, TlsMode::Require, QString(), QString()) << "/tmp/x" << "" << R::LocalSocket;
        QTest::newRow("FreeTDS, the default without one")
            << settings(ServerKind::SqlServer, TlsMode::VerifyFull, QString(), QString()) << "10.0.0.5" << "" << R::NoRootCertificate;
        QTest::newRow("FreeTDS reads no local socket")
            << settings(ServerKind::SqlServer, TlsMode::Require, QString(), QString()) << "/tmp/x" << "" << R::None;
        QTest::newRow("another SQL Server driver takes no TLS of ours")
            << settings(ServerKind::SqlServer, TlsMode::VerifyFull, QString(), "Other") << "10.0.0.5" << "" << R::None;
    }
    void refusals()
    {
        QFETCH(ServerSettings, server);
        QFETCH(QString, address);
        QFETCH(QString, rootCert);
        QFETCH(db::TlsRefusal, refusal);
        QCOMPARE(db::tlsRefusal(server, db::parseServerList(address, QString(), db::RefusalSurface::CommandLine), rootCert), refusal);
    }

    void refusalTexts_data()
    {
        QTest::addColumn<db::TlsRefusal>("refusal");
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<QString>("address");
        QTest::addColumn<db::RefusalSurface>("surface");
        QTest::addColumn<QString>("text");
        using R = db::TlsRefusal;
        using S = db::RefusalSurface;
        QTest::newRow("no root certificate, command line")
            << R::NoRootCertificate << TlsMode::VerifyFull << "10.0.0.5" << S::CommandLine
            << "No root certificate for verify-full: put the site's certificate in ~/.postgresql/root.crt or name it "
               "with --tls-root-cert, or choose --tls disable to connect without encryption.";
        QTest::newRow("no root certificate, window")
            << R::NoRootCertificate << TlsMode::VerifyFull << "10.0.0.5" << S::Window
            << "No root certificate for verify-full: put the site's certificate in ~/.postgresql/root.crt, or set "
               "tlsRootCert (or tls=disable) in the [server] group of Tolvane.ini.";
        QTest::newRow("a local socket, command line")
            << R::LocalSocket << TlsMode::Require << "/tmp/\x1b[2Jx" << S::CommandLine
            << "The server address \"/tmp/\\x1B[2Jx\" names a local socket, which carries no encryption (tls=require): "
               "give the server's host name, or choose --tls prefer or --tls disable.";
        QTest::newRow("a local socket, window")
            << R::LocalSocket << TlsMode::VerifyFull << "/tmp/x" << S::Window
            << "The server address \"/tmp/x\" names a local socket, which carries no encryption (tls=verify-full): "
               "give the server's host name, or set tls=prefer (or tls=disable) in the [server] group of Tolvane.ini.";
        QTest::newRow("none") << R::None << TlsMode::VerifyFull << "x" << S::Window << "";
    }
    void refusalTexts()
    {
        QFETCH(db::TlsRefusal, refusal);
        QFETCH(TlsMode, mode);
        QFETCH(QString, address);
        QFETCH(db::RefusalSurface, surface);
        QFETCH(QString, text);
        QCOMPARE(db::tlsRefusalText(refusal, mode, address, surface), text);
        QCOMPARE(db::plainTextNotice(TlsMode::Prefer), QStringLiteral("connected without encryption (tls=prefer)"));
    }
};

QTEST_GUILESS_MAIN(TestTls)
#include "test_tls.moc"
