#pragma once

#include "refusalsurface.h"
#include "serverkind.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tolvane::db {

/// @brief One server the IP field names: a host as libpq reads it, and its port when one is given.
struct ServerEntry
{
    QString host;
    int port = -1; ///< -1: the server kind's default port

    friend bool operator==(const ServerEntry &, const ServerEntry &) = default;
};

/// The servers named by the IP field, in the order typed.
using ServerList = QList<ServerEntry>;

/// The servers that the IP field's @p address and the Port field's @p port name.
///
/// @p address is one host (today's form, its port in @p port) or `host[:port]` entries separated
/// by ";", an IPv6 address written `[addr]` or `[addr]:port` (a bare IPv6 address is a host
/// without a port). The Port field's value applies to every entry that has no port of its own.
/// An empty @p address names no server (the embedded database). Throws, naming the entry and the
/// fix, for an empty entry, a "," anywhere in the address (libpq would read it as a list of its
/// own; a port goes after ":" or in the Port field), an unclosed "[", and a port that is not a
/// whole number from 1 to 65535, in the words of @p surface.
ServerList parseServerList(const QString &address, const QString &port, RefusalSurface surface);

/// Throws "A server list works with PostgreSQL only; give one address for ODBC." when
/// @p servers names more than one server and @p kind reaches it through ODBC.
void requireOneServerUnlessPostgres(const ServerList &servers, ServerKind kind);

/// Whether any of @p servers is a local socket as libpq reads a host (see isLocalSocketAddress).
bool anyLocalSocket(const ServerList &servers);
/// Whether every one of @p servers is a local socket.
bool allLocalSockets(const ServerList &servers);

/// libpq's `host` value for @p servers: the hosts joined by ",".
QByteArray libpqHosts(const ServerList &servers);
/// libpq's `port` value for @p servers: a port an entry, joined by ","; an empty item is libpq's
/// default port. Empty when no entry has a port.
QByteArray libpqPorts(const ServerList &servers);

/// The connect time-out of each server when @p totalSeconds bound a list of @p servers: the
/// total shared out evenly, at least 2 s (libpq's own floor), the whole of it for one server.
int perServerConnectTimeout(int totalSeconds, qsizetype servers);

/// Whether @p reason, a failed connect's reason as libpq gives it (in English or in libpq's
/// translation), says that a server was reached but takes no writes (a standby, or a session
/// that is read-only), so that another attempt may take any server instead.
bool foundOnlyReadOnlyServers(const QString &reason);

} // namespace tolvane::db
