#include "serversettings.h"

#include "connectionstring.h"
#include "core/error.h"

#include <QSettings>
#include <QStandardPaths>

namespace tolvane::db {

namespace {

QString setting(const char *env, const QString &key)
{
    const QString fromEnv = qEnvironmentVariable(env);
    if (!fromEnv.isEmpty())
        return fromEnv;
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
    return settings.value(key).toString();
}

} // namespace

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

ServerSettings readServerSettings()
{
    ServerSettings server;
    server.kind = serverKindFromText(setting("TOLVANE_SERVER_KIND", QStringLiteral("server/kind")));
    server.odbcDriver = setting("TOLVANE_ODBC_DRIVER", QStringLiteral("server/odbcDriver"));
    return server;
}

qint64 photoCacheBytesSetting()
{
    bool ok = false;
    const double mebibytes = setting("TOLVANE_PHOTO_CACHE_MIB", QStringLiteral("photos/cacheMiB")).trimmed().toDouble(&ok);
    if (!ok || !(mebibytes > 0) || mebibytes > 1024.0 * 1024.0)
        return qint64(64) << 20;
    return qint64(mebibytes * 1024 * 1024);
}

int answerTimeoutSetting()
{
    const QString text = setting("TOLVANE_ANSWER_TIMEOUT", QStringLiteral("server/answerTimeout")).trimmed();
    if (text.isEmpty())
        return 30;
    bool ok = !text.startsWith(u'+');
    const int seconds = ok ? text.toInt(&ok) : 0;
    if (!ok || seconds < 1 || seconds > 86400)
        throw Error(QStringLiteral("The answer time-out (TOLVANE_ANSWER_TIMEOUT or answerTimeout in Tolvane.ini) "
                                   "must be a whole number of seconds from 1 to 86400, not \"%1\"")
                        .arg(text));
    return seconds;
}

QString odbcConnectionString(const QString &driver, const QString &address, int port, const QString &catalog)
{
    QString text = QStringLiteral("DRIVER={%1};SERVER=%2").arg(driver, quoteOdbcValue(address));
    if (port > 0)
        text += QStringLiteral(";PORT=%1").arg(port);
    text += QStringLiteral(";DATABASE=%1").arg(quoteOdbcValue(catalog));
    if (driver.contains(u"FreeTDS", Qt::CaseInsensitive))
        text += QStringLiteral(";TDS_Version=7.1;ClientCharset=UTF-8");
    return text;
}

} // namespace tolvane::db
