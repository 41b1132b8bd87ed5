/*
 * Checks the texts that carry the TLS settings to each driver: libpq's options, the ODBC
 * attributes and FreeTDS's configuration file. Most tests compare the result of one function with
 * the exact text expected, so the quoting rules of each target show in the data rows. Where a
 * setting cannot be passed on truthfully, an error is expected instead of a weaker connection.
 * Only freeTdsFileIsPrivate touches the disk and the environment, and it puts the environment back
 * through a scope guard.
 */
#include "db/serversettings.h"
#include "db/tls.h"

#include "core/error.h"
#include "testdb.h"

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
        // disable and prefer can do without encryption, so they have no sentence and give an empty
        // text.
        QTest::newRow("disable") << TlsMode::Disable << QString();
        QTest::newRow("prefer") << TlsMode::Prefer << QString();
        // The sentence ends in a colon and a blank, so that a further text can be put straight
        // after it.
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
        // FreeTDS has its own words for the modes: off, request and require stand for disable,
        // prefer and require.
        QTest::newRow("FreeTDS, disable") << settings(ServerKind::SqlServer, TlsMode::Disable, QString(), QString())
                                          << ";Encryption=off";
        QTest::newRow("FreeTDS, prefer") << settings(ServerKind::SqlServer, TlsMode::Prefer, QString(), QString()) << ";Encryption=request";
        QTest::newRow("FreeTDS, require") << settings(ServerKind::SqlServer, TlsMode::Require, QString(), QString())
                                          << ";Encryption=require";
        // The attribute is the same as for require. What verification adds, the certificate file
        // and the host name check, goes into the file that freeTdsConfiguration() writes.
        QTest::newRow("FreeTDS, verify-ca")
            << settings(ServerKind::SqlServer, TlsMode::VerifyCa, "/r.crt", QString())
            << ";Encryption=require";
        QTest::newRow("FreeTDS, verify-full")
            << settings(ServerKind::SqlServer, TlsMode::VerifyFull, "/r.crt", QString())
            << ";Encryption=require";
        // The driver's name is compared without regard to case, so this spelling gets FreeTDS's
        // attribute too.
        QTest::newRow("FreeTDS by another spelling")
            << settings(ServerKind::SqlServer, TlsMode::Disable, QString(), "freetds")
            << ";Encryption=off";
        // prefer is also the mode when nothing was set, so another driver gets no attribute and no
        // error. A mode asked for on purpose is refused in otherSqlServerDriverTakesNoTls().
        QTest::newRow("another SQL Server driver, default") << settings(ServerKind::SqlServer, TlsMode::Prefer, QString(), "Other")
                                                            << QString();
        // Two layers of quoting: the braces hold the value together for ODBC, and the single
        // quotes inside keep the blank in the path for libpq.
        QTest::newRow("psqlODBC, verify-full")
            << settings(ServerKind::Odbc, TlsMode::VerifyFull, "/r 1.crt", QString())
            << ";SSLmode=verify-full;pqopt={sslrootcert='/r 1.crt'}";
        // A closing brace would end the ODBC value early, so it is doubled: /a}b.crt is passed as
        // /a}}b.crt.
        QTest::newRow("psqlODBC, braces in the path")
            << settings(ServerKind::Odbc, TlsMode::VerifyCa, "/a}b.crt", QString())
            << ";SSLmode=verify-ca;pqopt={sslrootcert='/a}}b.crt'}";
        // Without a certificate path there is nothing to hand to libpq, and pqopt is left out.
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
        // The certificate is empty on purpose: the mode alone must be enough for the refusal.
        // Going on silently would leave the user believing that the server had been verified.
        const ServerSettings server = settings(ServerKind::SqlServer, TlsMode::VerifyFull, QString(), "Other");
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
        // Nothing set is different from something misspelt: the first gives prefer, the second
        // stops with the error above.
        QCOMPARE(db::serverSettingsFrom({}).tls, TlsMode::Prefer);
        const ServerSettings read = db::serverSettingsFrom(tlsTexts(QStringLiteral("verify-ca"), QStringLiteral("/r.crt")));
        // Mode and path are both carried over as given. The file need not exist at this point, as
        // only the text is taken.
        QCOMPARE(read.tls, TlsMode::VerifyCa);
        QCOMPARE(read.tlsRootCert, QStringLiteral("/r.crt"));
    }
};

QTEST_GUILESS_MAIN(TestTls)
#include "test_tls.moc"
