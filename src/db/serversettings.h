#pragma once

#include "serverkind.h"
#include <QString>

namespace tolvane::db {

/// @brief How a network server is reached, read once and handed to the connection as a value.
///
/// Each setting comes from a command-line option, else the environment, else `Tolvane.ini`;
/// readServerSettings() reads the last two, and the command line lays its options over them.
struct ServerSettings
{
    ServerKind kind = ServerKind::PostgreSql;
    /// The ODBC driver as set; empty for the kind's own (see odbcDriverName()).
    QString odbcDriver;

    /// The ODBC driver to use: the one set, else "FreeTDS" for SQL Server and
    /// "PostgreSQL Unicode" for "odbc".
    QString odbcDriverName() const;
};

/// The kind a setting's text names, in any case and with blanks around: "sqlserver" or "mssql",
/// "odbc" (PostgreSQL reached through its ODBC driver); any other text is PostgreSQL.
ServerKind serverKindFromText(const QString &text);

/// The server settings of the environment, else of the program's settings file:
/// TOLVANE_SERVER_KIND or `server/kind`, and TOLVANE_ODBC_DRIVER or `server/odbcDriver`.
ServerSettings readServerSettings();

/// The embedded database file: TOLVANE_EMBEDDED_DB, else Kavrel.sqlite in the user's data directory.
QString embeddedDatabaseFile();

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
