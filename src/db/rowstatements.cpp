#include "rowstatements.h"

namespace tolvane::db {

namespace {

// A null original is matched with IS NULL, anything else with a bound "=": this is
// null-safe on every server without relying on IS NOT DISTINCT FROM.
QString whereClause(const QList<ColumnValue> &match, QVariantList &values)
{
    QStringList conditions;
    for (const auto &[column, value] : match) {
        if (!value.isValid() || value.isNull()) {
            conditions << column + QStringLiteral(" IS NULL");
        } else {
            conditions << column + QStringLiteral(" = ?");
            values << value;
        }
    }
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

} // namespace

BoundStatement buildInsert(ServerKind kind, const QString &table, const QList<ColumnValue> &set, const QString &keyColumn)
{
    BoundStatement out;
    QStringList columns;
    QStringList marks;
    for (const auto &[column, value] : set) {
        columns << column;
        marks << QStringLiteral("?");
        out.values << value;
    }
    const QString output = (kind == ServerKind::SqlServer && !keyColumn.isEmpty())
        ? QStringLiteral(" OUTPUT INSERTED.") + keyColumn
        : QString();
    out.sql = QStringLiteral("INSERT INTO ") + table;
    if (columns.isEmpty())
        out.sql += output + QStringLiteral(" DEFAULT VALUES");
    else
        out.sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + u')' + output + QStringLiteral(" VALUES (")
            + marks.join(QStringLiteral(", ")) + u')';
    if (kind != ServerKind::SqlServer && !keyColumn.isEmpty())
        out.sql += QStringLiteral(" RETURNING ") + keyColumn;
    return out;
}

BoundStatement buildUpdate(const QString &table, const QList<ColumnValue> &set, const QList<ColumnValue> &match)
{
    BoundStatement out;
    QStringList assignments;
    for (const auto &[column, value] : set) {
        assignments << column + QStringLiteral(" = ?");
        out.values << value;
    }
    out.sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
    out.sql += whereClause(match, out.values);
    return out;
}

BoundStatement buildFind(const QString &table, const QString &keyColumn, const QList<ColumnValue> &match)
{
    BoundStatement out;
    out.sql = QStringLiteral("SELECT ") + keyColumn + QStringLiteral(" FROM ") + table;
    out.sql += whereClause(match, out.values);
    out.sql += QStringLiteral(" ORDER BY ") + keyColumn + QStringLiteral(" DESC");
    return out;
}

BoundStatement buildDelete(const QString &table, const QList<ColumnValue> &match)
{
    BoundStatement out;
    out.sql = QStringLiteral("DELETE FROM ") + table;
    out.sql += whereClause(match, out.values);
    return out;
}

} // namespace tolvane::db
