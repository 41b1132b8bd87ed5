#pragma once

#include <QString>

namespace tolvane::db {

class Connection;
class Dataset;

/// @brief What the operator typed into the connection group.
struct Login
{
    QString user;
    QString password;
    QString address;
    QString port;
};

/// The message shown once the client alias is in place.
QString aliasConfiguredMessage();

/// Writes the SQL Server client alias for @p address and @p port and the default network
/// library, each only when it differs (byte for byte) from what the store holds.
void ensureClientAlias(const QString &address, const QString &port);

/// The OLE DB parameter string the connect command gives the connection.
QString buildParameterString(const Login &login);

/// Sets the parameter string and the 30-second time-out, opens the connection, then the dataset.
void openEnrolment(Connection &connection, Dataset &dataset, const Login &login);

} // namespace tolvane::db
