#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace tolvane::db {

using ParameterList = QList<QPair<QString, QString>>;

/// A value written by the OLE DB connection-string rules: a value holding ";" or a
/// quote, or starting or ending with a blank, is put in double quotes with inner
/// double quotes doubled.
QString quoteParameterValue(const QString &value);

/// Joins keyword–value pairs with ";" in the given order, quoting each value.
QString joinParameters(const ParameterList &pairs);

/// A value written by the ODBC connection-string rules: one holding ";", "{", "}" or "=", or
/// starting or ending with white space, is put in braces with each "}" doubled.
QString quoteOdbcValue(const QString &value);

/// The login attributes of an ODBC connection string, each led by ";": "UID" quoted as needed,
/// "PWD" always in braces (psqlODBC reads "+" and "%XX" of an unbraced password as a web form
/// would). An empty value is left out.
QString odbcLoginAttributes(const QString &user, const QString &password);

/// The login attributes as the PostgreSQL ODBC driver (psqlODBC) reads them, each led by ";". It
/// keeps the braces of a braced UID as part of the name, so the user name goes as it stands and
/// one it cannot take (holding ";", or starting with "{") is refused; "PWD" goes in braces with
/// each "}" doubled, which it does undo. An empty value is left out.
QString psqlOdbcLoginAttributes(const QString &user, const QString &password);

/// @p configuration (a freetds.conf, empty for none) with FreeTDS's query `timeout` of
/// @p answerSeconds in its [global] section, so that every SQL Server statement ends when the
/// server leaves it unanswered that long.
QString withFreeTdsTimeout(const QString &configuration, int answerSeconds);

/// libpq's keepalive options for psqlODBC's `pqopt`, from the answer time-out, as PostgreSQL's own
/// road sets them: a network path that drops silently is given up within about @p answerSeconds.
QString psqlOdbcKeepalives(int answerSeconds);

} // namespace tolvane::db
