/*
 * Prepares the client side of a SQL Server connection and runs the opening sequence of an
 * enrolment. The sequence is fixed: the connection must be open before the dataset runs its
 * statement on it.
 */
#include "connect.h"

#include "connection.h"
#include "dataset.h"
#include "registry.h"
#include "serversettings.h"

namespace tolvane::db {

namespace {
const auto kNetLibrary = QStringLiteral("DBMSSOCN");
const auto kConnectToKey = QStringLiteral("\\SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo");
constexpr int kConnectTimeoutSeconds = 30;
} // namespace

void ensureClientAlias(const QString &address, const QString &port)
{
    // The address is the value's name, so db1 with port 1433 is stored under db1 as
    // DBMSSOCN,db1,1433, and another port for db1 replaces it.
    RegistryKey key(kConnectToKey);
    // Compared exactly, so a change of letter case is written too.
    const QString alias = kNetLibrary + u',' + address + u',' + port;
    if (!key.valueExists(address) || key.readString(address) != alias)
        key.writeString(address, alias);

    const QString defaultLibrary = QStringLiteral("DSQUERY");
    if (!key.valueExists(defaultLibrary) || key.readString(defaultLibrary) != kNetLibrary)
        key.writeString(defaultLibrary, kNetLibrary);
    key.close();
}

void openEnrolment(Connection &connection, Dataset &dataset, const Login &login, const ServerSettings &server)
{
    // Set first, because Connection::open reads the time-out while it builds the driver's options.
    connection.setConnectTimeout(kConnectTimeoutSeconds);
    connection.open(login, server);
    dataset.open();
}

void openEnrolment(Connection &connection, Dataset &dataset, const Login &login)
{
    openEnrolment(connection, dataset, login, readServerSettings());
}

} // namespace tolvane::db
