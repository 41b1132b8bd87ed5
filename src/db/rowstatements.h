#pragma once

#include "serverkind.h"
#include "core/enrolfields.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace tolvane::db {

/// @brief One statement with its positional parameter values.
struct BoundStatement
{
    QString sql;
    QVariantList values;
};

/// @brief A column and the value the writing desk last read from it (null for SQL NULL).
struct ColumnValue
{
    QString column; ///< already quoted for the server
    QVariant value;
};

/// Insert of one row; the new key comes back through RETURNING (OUTPUT INSERTED on SQL Server)
/// when @p keyColumn is not empty. No columns gives a row of defaults.
BoundStatement buildInsert(ServerKind kind, const QString &table, const QList<ColumnValue> &set, const QString &keyColumn);

/// Update naming the row by @p match: each column must still hold the value read (null-safe).
BoundStatement buildUpdate(const QString &table, const QList<ColumnValue> &set, const QList<ColumnValue> &match);

/// The keys of the rows holding every value of @p match (null-safe), the newest first.
BoundStatement buildFind(const QString &table, const QString &keyColumn, const QList<ColumnValue> &match);

/// Delete naming the row by @p match, as for an update.
BoundStatement buildDelete(const QString &table, const QList<ColumnValue> &match);

/// @brief A column of a group statement: its name, already quoted for the server, and the kind of its values.
struct GroupColumn
{
    QString column;
    core::FieldKind kind;
};

/// Update of @p rows rows in one statement. Each row's values are its key, then the value of
/// each @p set column, then the value read from each @p compared column; a row is changed only
/// while every compared column still holds what was read (null-safe). The keys of the rows
/// changed come back (RETURNING; OUTPUT INSERTED on SQL Server), so a row another desk changed
/// is told by its missing key.
QString buildGroupUpdate(ServerKind kind, const QString &table, const QString &keyColumn, const QList<GroupColumn> &set,
                         const QList<GroupColumn> &compared, int rows);

/// Insert of @p rows rows of @p columns in one statement, the values row after row.
QString buildGroupInsert(const QString &table, const QStringList &columns, int rows);

/// @p sql with its `?` marks numbered `$1`, `$2`… as libpq takes them; for our own statements,
/// whose names and literals hold no `?`.
QString numberedParameters(const QString &sql);

/// How many rows of @p valuesPerRow values one group statement may hold on @p kind: SQL Server
/// takes at most 2,100 parameters and 1,000 rows of values in an insert.
int groupRowLimit(ServerKind kind, int valuesPerRow);

/// The statements that set, undo and release the savepoint guarding one write inside a
/// transaction; SQL Server has no release (empty).
struct SavepointStatements
{
    QString set;
    QString undo;
    QString release;
};
SavepointStatements savepointStatements(ServerKind kind);

} // namespace tolvane::db
