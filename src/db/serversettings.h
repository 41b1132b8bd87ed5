#pragma once

#include "connection.h"

#include <QString>

namespace tolvane::db {

/// The embedded database file: TOLVANE_EMBEDDED_DB, else Kavrel.sqlite in the user's data directory.
QString embeddedDatabaseFile();

/// Which network server an address reaches: TOLVANE_SERVER_KIND, else the setting
/// `server/kind` of the program's settings: "postgresql" (the default), "sqlserver", or
/// "odbc" (PostgreSQL reached through its ODBC driver).
ServerKind serverKindSetting();

/// The ODBC driver: TOLVANE_ODBC_DRIVER, else `server/odbcDriver`, else "FreeTDS" for SQL Server
/// and "PostgreSQL Unicode" for "odbc".
QString odbcDriverSetting();

/// The dataset's photo cache bound in bytes: TOLVANE_PHOTO_CACHE_MIB, else `photos/cacheMiB` of the
/// program's settings, in mebibytes; 64 MiB when neither holds a positive number.
qint64 photoCacheBytesSetting();

/// How long, in seconds, a statement may go without any answer from a network server before its
/// connection counts as lost: TOLVANE_ANSWER_TIMEOUT, else `server/answerTimeout`, else 30.
/// Throws for a value that is not a whole number of seconds from 1 to 86400.
int answerTimeoutSetting();

/// ODBC connection text for @p driver reaching @p address at @p port (no port: the driver's default),
/// without the login (see odbcLoginAttributes).
QString odbcConnectionString(const QString &driver, const QString &address, int port, const QString &catalog);

} // namespace tolvane::db
