#pragma once

#include "connection.h"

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

} // namespace tolvane::db
