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

/// What is wrong with a server list.
enum class Fault {
    EmptyEntry,
    Comma,
    UnclosedBracket,
    AfterBracket,
    EmptyBrackets,
    PortWithoutHost,
    InvalidPort,
};

/// Where a fault lies: the entry (from 1) of a list of @p count, and the text at fault.
struct Place
{
    qsizetype entry = 0;
    qsizetype count = 1;
    QString value;
};

/// The refusal of @p fault at @p place in the words of @p surface: English on the command line,
/// short Chinese phrases in the window, as the window's own texts are.
Error refusal(Fault fault, const Place &place, RefusalSurface surface)
{
    const QString value = core::echoValue(place.value);
    if (surface == RefusalSurface::Window) {
        const QString in = place.count > 1 ? QStringLiteral("服务器列表第%1项的").arg(place.entry) : QString();
        switch (fault) {
        case Fault::EmptyEntry:
            return Error(QStringLiteral("服务器列表第%1项为空").arg(place.entry));
        case Fault::Comma:
            return Error(QStringLiteral("服务器地址不能含逗号，多个服务器请用分号分隔"));
        case Fault::UnclosedBracket:
            return Error(QStringLiteral("%1IPv6地址缺少“]”").arg(in));
        case Fault::AfterBracket:
            return Error(QStringLiteral("%1IPv6地址的“]”后只能是“:端口”，不是%2").arg(in, value));
        case Fault::EmptyBrackets:
            return Error(QStringLiteral("%1方括号内没有IPv6地址").arg(in));
        case Fault::PortWithoutHost:
            return Error(QStringLiteral("服务器列表第%1项只有端口，没有主机").arg(place.entry));
        case Fault::InvalidPort:
            return Error(QStringLiteral("%1端口无效：%2").arg(in, value));
        }
    }
    const QString in = place.count > 1 ? QStringLiteral(" in server %1 of the list").arg(place.entry) : QString();
    switch (fault) {
    case Fault::EmptyEntry:
        return Error(QStringLiteral("Server %1 of the list is empty: write host:port entries separated by one \";\"")
                         .arg(place.entry));
    case Fault::Comma:
        return Error(QStringLiteral("The server address holds a \",\": write several servers as host:port entries "
                                    "separated by \";\", and a port after \":\""));
    case Fault::UnclosedBracket:
        return Error(QStringLiteral("The IPv6 address%1 lacks its \"]\": write it as [address] or [address]:port").arg(in));
    case Fault::AfterBracket:
        return Error(QStringLiteral("Only \":port\" may follow the IPv6 address%1, not %2").arg(in, value));
    case Fault::EmptyBrackets:
        return Error(QStringLiteral("The brackets%1 hold no IPv6 address").arg(in));
    case Fault::PortWithoutHost:
        return Error(QStringLiteral("Server %1 of the list names a port but no host").arg(place.entry));
    case Fault::InvalidPort:
        break;
    }
    return Error(QStringLiteral("Invalid port%1: %2").arg(in, value));
}

/// The port @p text names: a whole number from 1 to 65535, digits only (no sign, no blank inside).
int portFrom(const QString &text, Place place, RefusalSurface surface)
{
    bool ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const int port = ok ? text.toInt(&ok) : 0;
    if (!ok || port <= 0 || port > 65535) {
        place.value = text;
        throw refusal(Fault::InvalidPort, place, surface);
    }
    return port;
}

/// One `host[:port]` entry at @p place; @p fieldPort is the Port field's, for an entry without a port.
ServerEntry entryFrom(const QString &text, int fieldPort, const Place &place, RefusalSurface surface)
{
    ServerEntry entry;
    QString portText;
    bool hasPort = false;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            throw refusal(Fault::UnclosedBracket, place, surface);
        entry.host = text.mid(1, close - 1);
        const QString rest = text.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                throw refusal(Fault::AfterBracket, {place.entry, place.count, rest}, surface);
            portText = rest.sliced(1);
            hasPort = true;
        }
        if (entry.host.isEmpty())
            throw refusal(Fault::EmptyBrackets, place, surface);
    } else if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        entry.host = text.left(colon);
        portText = text.sliced(colon + 1);
        hasPort = true;
        if (entry.host.isEmpty())
            throw refusal(Fault::PortWithoutHost, place, surface);
    } else {
        // No colon, or a bare IPv6 address, whose colons name no port.
        entry.host = text;
    }
    entry.port = hasPort ? portFrom(portText, place, surface) : fieldPort;
    return entry;
}

} // namespace

ServerList parseServerList(const QString &address, const QString &port, RefusalSurface surface)
{
    const QString typed = address.trimmed();
    if (typed.isEmpty())
        return {};
    // libpq reads "," in a host or port as a list of its own; a port goes after ":" or in the Port field.
    if (typed.contains(u','))
        throw refusal(Fault::Comma, {}, surface);
    const int fieldPort = port.trimmed().isEmpty() ? -1 : portFrom(port.trimmed(), {}, surface);
    const QStringList parts = typed.split(u';');
    ServerList servers;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString text = parts[i].trimmed();
        const Place place{i + 1, parts.size(), {}};
        if (text.isEmpty())
            throw refusal(Fault::EmptyEntry, place, surface);
        servers.append(entryFrom(text, fieldPort, place, surface));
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
