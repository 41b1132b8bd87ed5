#include "serverlist.h"

#include "core/error.h"
#include "core/textclean.h"
#include "tls.h"

#include <QStringList>

#include <libintl.h>
#include <libpq-fe.h>

#include <algorithm>

namespace tolvane::db {

namespace {

/// The port @p text names: a whole number from 1 to 65535, digits only (no sign, no blank inside).
int portFrom(const QString &text, const QString &where)
{
    bool ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const int port = ok ? text.toInt(&ok) : 0;
    if (!ok || port <= 0 || port > 65535)
        throw Error(QStringLiteral("Invalid port%1: %2").arg(where, core::echoValue(text)));
    return port;
}

QString entryName(qsizetype index, qsizetype count)
{
    return count > 1 ? QStringLiteral(" in server %1 of the list").arg(index + 1) : QString();
}

/// One `host[:port]` entry; @p fieldPort is the Port field's, for an entry without a port.
ServerEntry entryFrom(const QString &text, int fieldPort, qsizetype index, qsizetype count)
{
    const QString where = entryName(index, count);
    ServerEntry entry;
    QString portText;
    bool hasPort = false;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            throw Error(QStringLiteral("The IPv6 address%1 lacks its \"]\": write it as [address] or [address]:port")
                            .arg(where));
        entry.host = text.mid(1, close - 1);
        const QString rest = text.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                throw Error(QStringLiteral("Only \":port\" may follow the IPv6 address%1, not %2")
                                .arg(where, core::echoValue(rest)));
            portText = rest.sliced(1);
            hasPort = true;
        }
        if (entry.host.isEmpty())
            throw Error(QStringLiteral("The brackets%1 hold no IPv6 address").arg(where));
    } else if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        entry.host = text.left(colon);
        portText = text.sliced(colon + 1);
        hasPort = true;
        if (entry.host.isEmpty())
            throw Error(QStringLiteral("Server %1 of the list names a port but no host").arg(index + 1));
    } else {
        // No colon, or a bare IPv6 address, whose colons name no port.
        entry.host = text;
    }
    entry.port = hasPort ? portFrom(portText, where) : fieldPort;
    return entry;
}

} // namespace

ServerList parseServerList(const QString &address, const QString &port)
{
    const QString typed = address.trimmed();
    if (typed.isEmpty())
        return {};
    // libpq reads "," in a host or port as a list of its own; a port goes after ":" or in the Port field.
    if (typed.contains(u','))
        throw Error(QStringLiteral("The server address holds a \",\": write several servers as host:port entries "
                                   "separated by \";\", and a port after \":\" or in the Port field"));
    const int fieldPort = port.trimmed().isEmpty() ? -1 : portFrom(port.trimmed(), QString());
    const QStringList parts = typed.split(u';');
    ServerList servers;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString text = parts[i].trimmed();
        if (text.isEmpty())
            throw Error(QStringLiteral("Server %1 of the list is empty: write host:port entries separated by one \";\"")
                            .arg(i + 1));
        servers.append(entryFrom(text, fieldPort, i, parts.size()));
    }
    return servers;
}

void requireOneServerUnlessPostgres(const ServerList &servers, ServerKind kind)
{
    if (servers.size() > 1 && kind != ServerKind::PostgreSql)
        throw Error(QStringLiteral("A server list works with PostgreSQL only; give one address for ODBC."));
}

bool anyLocalSocket(const ServerList &servers)
{
    return std::any_of(servers.begin(), servers.end(), [](const ServerEntry &e) { return isLocalSocketAddress(e.host); });
}

bool allLocalSockets(const ServerList &servers)
{
    return !servers.isEmpty()
        && std::all_of(servers.begin(), servers.end(), [](const ServerEntry &e) { return isLocalSocketAddress(e.host); });
}

QByteArray libpqHosts(const ServerList &servers)
{
    QByteArrayList hosts;
    for (const ServerEntry &entry : servers)
        hosts.append(entry.host.toUtf8());
    return hosts.join(',');
}

QByteArray libpqPorts(const ServerList &servers)
{
    if (std::none_of(servers.begin(), servers.end(), [](const ServerEntry &e) { return e.port > 0; }))
        return {};
    QByteArrayList ports;
    for (const ServerEntry &entry : servers)
        ports.append(entry.port > 0 ? QByteArray::number(entry.port) : QByteArray());
    return ports.join(',');
}

int perServerConnectTimeout(int totalSeconds, qsizetype servers)
{
    if (servers <= 1)
        return totalSeconds;
    return std::max(2, int(totalSeconds / servers));
}

bool foundOnlyReadOnlyServers(const QString &reason)
{
    // libpq's reasons for a server passed over under target_session_attrs=read-write; the
    // translations are looked up in libpq's text domain, named for its version, on each call:
    // libpq binds its domain only once it has translated a message of its own.
    const QStringList texts = [] {
        QStringList found;
        const QByteArray domain = "libpq5-" + QByteArray::number(PQlibVersion() / 10000);
        for (const char *text : {"session is read-only", "session is read-only\n", "server is in hot standby mode",
                                 "server is in hot standby mode\n"}) {
            found.append(QString::fromLatin1(text).trimmed());
            const char *translated = dgettext(domain.constData(), text);
            if (translated != text)
                found.append(QString::fromLocal8Bit(translated).trimmed());
        }
        found.removeDuplicates();
        found.removeAll(QString());
        return found;
    }();
    return std::any_of(texts.begin(), texts.end(), [&](const QString &text) { return reason.contains(text); });
}

} // namespace tolvane::db
