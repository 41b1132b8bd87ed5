#include "serversettings.h"

#include "connectionstring.h"
#include "core/error.h"
#include "core/textclean.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace tolvane::db {

namespace {

// A variable set to an empty text counts as unset, so it cannot blank out a value in the INI file.
// A key found in neither place gives an empty text, which the callers take as not set.
QString setting(const char *env, const QString &key)
{
    const QString fromEnv = qEnvironmentVariable(env);
    if (!fromEnv.isEmpty())
        return fromEnv;
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
    return settings.value(key).toString();
}

} // namespace

// Only the path is worked out; neither the folder nor the file is created here.
QString embeddedDatabaseFile()
{
    const QString fromEnv = qEnvironmentVariable("TOLVANE_EMBEDDED_DB");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dir + QStringLiteral("/Tolvane/Kavrel.sqlite");
}

ServerKind serverKindFromText(const QString &text)
{
    const QString kind = text.trimmed().toLower();
    if (kind == u"sqlserver" || kind == u"mssql")
        return ServerKind::SqlServer;
    if (kind == u"odbc")
        return ServerKind::Odbc;
    return ServerKind::PostgreSql;
}

QString ServerSettings::odbcDriverName() const
{
    if (!odbcDriver.isEmpty())
        return odbcDriver;
    return kind == ServerKind::Odbc ? QStringLiteral("PostgreSQL Unicode") : QStringLiteral("FreeTDS");
}

ServerSettingTexts serverSettingTexts()
{
    return {.kind = setting("TOLVANE_SERVER_KIND", QStringLiteral("server/kind")),
            .odbcDriver = setting("TOLVANE_ODBC_DRIVER", QStringLiteral("server/odbcDriver")),
            .tls = setting("TOLVANE_TLS", QStringLiteral("server/tls")),
            .tlsRootCert = setting("TOLVANE_TLS_ROOT_CERT", QStringLiteral("server/tlsRootCert"))};
}

ServerSettings serverSettingsFrom(const ServerSettingTexts &texts)
{
    ServerSettings server;
    server.kind = serverKindFromText(texts.kind);
    server.odbcDriver = texts.odbcDriver;
    if (!texts.tls.isEmpty()) {
        const std::optional<TlsMode> mode = tlsModeFromText(texts.tls);
        if (!mode)
            throw Error(QStringLiteral("The TLS mode \"%1\" is not one of disable, prefer, require, verify-ca and "
                                       "verify-full: correct --tls, TOLVANE_TLS or tls in the [server] group of Tolvane.ini")
                            .arg(core::echoValue(texts.tls)));
        server.tls = *mode;
        server.tlsNamed = true;
    }
    server.tlsRootCert = texts.tlsRootCert;
    return server;
}

ServerSettings readServerSettings()
{
    return serverSettingsFrom(serverSettingTexts());
}

qint64 photoCacheBytesSetting()
{
    bool ok = false;
    const double mebibytes = setting("TOLVANE_PHOTO_CACHE_MIB", QStringLiteral("photos/cacheMiB")).trimmed().toDouble(&ok);
    // The negated comparison also turns away NaN, which fails every comparison. The upper bound
    // keeps out infinity and leaves the byte count far inside the range of qint64.
    if (!ok || !(mebibytes > 0) || mebibytes > 1024.0 * 1024.0)
        return qint64(64) << 20;
    // Fractions count, because the cut to whole bytes comes after the multiplication: 0.5 gives
    // 524288.
    return qint64(mebibytes * 1024 * 1024);
}

namespace {

/// The whole number of seconds from 1 to 86400 that @p text holds; throws for another text,
/// naming the setting as @p what.
int wholeSeconds(const QString &text, const QString &what)
{
    bool ok = !text.startsWith(u'+');
    const int seconds = ok ? text.toInt(&ok) : 0;
    if (!ok || seconds < 1 || seconds > 86400)
        throw Error(QStringLiteral("The %1 must be a whole number of seconds from 1 to 86400, not \"%2\"")
                        .arg(what, core::echoValue(text)));
    return seconds;
}

} // namespace

int answerTimeoutSetting()
{
    const QString text = setting("TOLVANE_ANSWER_TIMEOUT", QStringLiteral("server/answerTimeout")).trimmed();
    if (text.isEmpty())
        return 30;
    return wholeSeconds(text, QStringLiteral("answer time-out (TOLVANE_ANSWER_TIMEOUT or answerTimeout in Tolvane.ini)"));
}

QString odbcTlsAttributes(const ServerSettings &server, const QString &libpqOptions)
{
    if (server.kind == ServerKind::Odbc) {
        QString attributes = QStringLiteral(";SSLmode=") + tlsModeText(server.tls);
        QStringList pqopt;
        if (!libpqOptions.isEmpty())
            pqopt << libpqOptions;
        if (!server.tlsRootCert.isEmpty())
            pqopt << QStringLiteral("sslrootcert=") + quoteLibpqValue(server.tlsRootCert);
        if (!pqopt.isEmpty())
            attributes += QStringLiteral(";pqopt=") + quoteOdbcValue(pqopt.join(u' '));
        return attributes;
    }
    if (server.odbcDriverName().contains(u"FreeTDS", Qt::CaseInsensitive))
        return freeTdsEncryptionAttribute(server.tls);
    if (server.tlsNamed || !server.tlsRootCert.isEmpty())
        throw Error(QStringLiteral("TLS settings reach SQL Server through the FreeTDS driver only: "
                                   "leave tls and tlsRootCert unset for the driver \"%1\"")
                        .arg(server.odbcDriver));
    return {};
}

TlsRefusal tlsRefusal(const ServerSettings &server, const ServerList &servers, const QString &rootCert)
{
    if (servers.isEmpty())
        return TlsRefusal::None;
    const bool freeTds = server.odbcDriverName().contains(u"FreeTDS", Qt::CaseInsensitive);
    if (server.kind == ServerKind::SqlServer && !freeTds)
        return TlsRefusal::None;
    // libpq reads a host that starts with "/" or "@" as a local socket; FreeTDS does not.
    if (server.kind != ServerKind::SqlServer && anyLocalSocket(servers) && !allowsPlainText(server.tls))
        return TlsRefusal::LocalSocket;
    if (verifiesServer(server.tls) && rootCert.isEmpty())
        return TlsRefusal::NoRootCertificate;
    return TlsRefusal::None;
}

QString odbcConnectionString(const QString &driver, const QString &address, int port, const QString &catalog)
{
    // Both values are filled in by one arg() call, so a "%2" inside the driver's name is not taken
    // for a placeholder.
    QString text = QStringLiteral("DRIVER={%1};SERVER=%2").arg(driver, quoteOdbcValue(address));
    if (port > 0)
        text += QStringLiteral(";PORT=%1").arg(port);
    text += QStringLiteral(";DATABASE=%1").arg(quoteOdbcValue(catalog));
    if (driver.contains(u"FreeTDS", Qt::CaseInsensitive))
        text += QStringLiteral(";TDS_Version=7.1;ClientCharset=UTF-8");
    return text;
}

QString echoTypedValues(QString message, QStringList typed)
{
    // The longest first, so that a value inside another is not spelt out within it.
    std::sort(typed.begin(), typed.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &value : std::as_const(typed)) {
        const QString shown = core::echoValue(value);
        if (!value.isEmpty() && shown != value)
            message.replace(value, shown);
    }
    return message;
}

} // namespace tolvane::db

namespace tolvane::db {

int lockTimeoutSetting(int answerSeconds)
{
    const QString text = setting("TOLVANE_LOCK_TIMEOUT", QStringLiteral("server/lockTimeout")).trimmed();
    if (text.isEmpty())
        return std::min(10000, answerSeconds * 500);
    const int seconds = wholeSeconds(text, QStringLiteral("lock time-out (TOLVANE_LOCK_TIMEOUT or lockTimeout in Tolvane.ini)"));
    // A wait behind another desk's lock must end before the wait for an answer does.
    if (seconds >= answerSeconds)
        throw Error(QStringLiteral("The lock time-out (%1 s) must be below the answer time-out (%2 s): lower lockTimeout "
                                   "or raise answerTimeout in the [server] group of Tolvane.ini")
                        .arg(seconds)
                        .arg(answerSeconds));
    return seconds * 1000;
}

} // namespace tolvane::db
