#pragma once

#include "connection.h"

#include <QString>

namespace tolvane::db {

class Dataset;

/// Writes the SQL Server client alias for @p address and @p port and the default network
/// library, each only when it differs (byte for byte) from what the store holds.
void ensureClientAlias(const QString &address, const QString &port);

/// Sets the 30-second time-out, opens the connection with @p login and @p server, then the dataset.
void openEnrolment(Connection &connection, Dataset &dataset, const Login &login, const ServerSettings &server);
/// As above, with the server settings of the environment and settings file.
void openEnrolment(Connection &connection, Dataset &dataset, const Login &login);

} // namespace tolvane::db
