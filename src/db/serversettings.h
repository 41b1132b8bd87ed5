#pragma once

#include "serverkind.h"
#include "serverlist.h"
#include "tls.h"

#include <QString>
#include <QStringList>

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
    TlsMode tls = kDefaultTlsMode;
    /// Whether the mode was named (an option, the environment or the settings file), not the default.
    bool tlsNamed = false;
    /// The root certificate that verifies the server; empty for libpq's own default.
    QString tlsRootCert;

    /// The ODBC driver to use: the one set, else "FreeTDS" for SQL Server and
    /// "PostgreSQL Unicode" for "odbc".
    QString odbcDriverName() const;
};

/// The kind a setting's text names, in any case and with blanks around: "sqlserver" or "mssql",
/// "odbc" (PostgreSQL reached through its ODBC driver); any other text is PostgreSQL.
ServerKind serverKindFromText(const QString &text);

/// @brief The server settings as texts, each from where it was found first; the command line lays
/// its options over those of the environment and the settings file before they are read.
struct ServerSettingTexts
{
    QString kind;
    QString odbcDriver;
    QString tls;
    QString tlsRootCert;
};

/// Each setting from the environment, else the program's settings file: TOLVANE_SERVER_KIND or
/// `server/kind`, TOLVANE_ODBC_DRIVER or `server/odbcDriver`, TOLVANE_TLS or `server/tls`,
/// TOLVANE_TLS_ROOT_CERT or `server/tlsRootCert`.
ServerSettingTexts serverSettingTexts();

/// The settings @p texts give. An empty TLS mode is the default (verify-full); any other text that is not a
/// mode as libpq spells it is refused with an error that names the ways to set it.
ServerSettings serverSettingsFrom(const ServerSettingTexts &texts);

/// The settings of the environment, else of the program's settings file (see serverSettingTexts).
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

/// The TLS attributes of the ODBC connection text for @p server, each led by ";": FreeTDS's
/// Encryption for SQL Server, psqlODBC's SSLmode (and the root certificate among its libpq
/// options) for "odbc". Throws for a TLS setting the driver cannot be given: SQL Server through
/// a driver other than FreeTDS takes only the default.
/// @p libpqOptions (blank-separated) join the root certificate in psqlODBC's one `pqopt`.
QString odbcTlsAttributes(const ServerSettings &server, const QString &libpqOptions = {});

/// Why a connection to @p servers under @p server must be refused before anything is sent, with
/// @p rootCert the root certificate it would verify against (effectiveRootCert()): a verifying
/// mode without one, or a local socket among them under a mode that requires encryption. The
/// embedded database (no server) and SQL Server through a driver other than FreeTDS, which takes
/// no TLS settings of ours, are never refused here.
TlsRefusal tlsRefusal(const ServerSettings &server, const ServerList &servers, const QString &rootCert);

/// ODBC connection text for @p driver reaching @p address at @p port (no port: the driver's default),
/// without the login (see odbcLoginAttributes).
QString odbcConnectionString(const QString &driver, const QString &address, int port, const QString &catalog);

/// @p message (a driver's or server's reason for a failed connect) with every value the operator
/// typed (@p typed: the user, the address, the port) shown through core::echoValue wherever the
/// message repeats it: cut to 40 characters, control and invisible characters spelt out, so a
/// typed value can neither flood a terminal nor print a line of its own.
QString echoTypedValues(QString message, QStringList typed);

} // namespace tolvane::db

namespace tolvane::db {

/// How long, in milliseconds, a transaction may wait for another desk's row lock:
/// TOLVANE_LOCK_TIMEOUT, else `server/lockTimeout`, in whole seconds from 1 to 86400; unset,
/// 10 s, or half the answer time-out of @p answerSeconds when that is shorter. Throws for
/// another value, and for a time-out that is not below the answer time-out, naming both.
int lockTimeoutSetting(int answerSeconds);

} // namespace tolvane::db
