/*
 * Builds SQL text for row writes and lookups without running it. The single-row builders return
 * their values alongside, in placeholder order; the group builders return text only, so the caller
 * must bind row by row in the order the marks are laid out. Table and column names go into the
 * text as given, and the server kind decides the dialect where the two differ.
 */
#include "rowstatements.h"

#include <algorithm>

namespace tolvane::db {

namespace {

// A null original is matched with IS NULL, anything else with a bound "=": this is
// null-safe on every server without relying on IS NOT DISTINCT FROM.
QString whereClause(const QList<ColumnValue> &match, QVariantList &values)
{
    // Values are appended to what the caller already collected, so an UPDATE's SET values stay
    // ahead of these, as their marks do. A null adds a condition but no value: NAME = "A" with AGE
    // null gives " WHERE NAME = ? AND AGE IS NULL" and one value.
    QStringList conditions;
    for (const auto &[column, value] : match) {
        if (!value.isValid() || value.isNull()) {
            conditions << column + QStringLiteral(" IS NULL");
        } else {
            conditions << column + QStringLiteral(" = ?");
            values << value;
        }
    }
    // With nothing to match there is no WHERE, and the statement then covers the whole table.
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// PostgreSQL gives an untyped parameter in a VALUES list the type text, which it will not
// compare with an integer column: each one is cast to its kind. ODBC types SQL Server's.
QString groupMark(ServerKind kind, core::FieldKind field)
{
    if (kind == ServerKind::SqlServer)
        return QStringLiteral("?");
    switch (field) {
    case core::FieldKind::Integer:
        return QStringLiteral("CAST(? AS bigint)");
    case core::FieldKind::Blob:
        return QStringLiteral("CAST(? AS bytea)");
    case core::FieldKind::Text:
        break;
    }
    return QStringLiteral("CAST(? AS text)");
}

QString valuesList(const QStringList &marks, int rows)
{
    // Two marks and two rows give "(?, ?), (?, ?)".
    const QString row = u'(' + marks.join(QStringLiteral(", ")) + u')';
    QStringList all;
    all.reserve(rows);
    for (int r = 0; r < rows; ++r)
        all << row;
    return all.join(QStringLiteral(", "));
}

} // namespace

// Joins the table to a VALUES list named v, one tuple per row, so that one statement gives every
// row its own new values. Each tuple binds the key first, then the set values, then the compared
// originals. The statement returns the keys of the rows it updated; a key that does not come back
// had no row that still matched its originals.
QString buildGroupUpdate(ServerKind kind, const QString &table, const QString &keyColumn, const QList<GroupColumn> &set,
                         const QList<GroupColumn> &compared, int rows)
{
    QStringList marks{groupMark(kind, core::FieldKind::Integer)};
    QStringList names{QStringLiteral("k")};
    QStringList assignments;
    QStringList conditions{QStringLiteral("t.") + keyColumn + QStringLiteral(" = v.k")};
    for (qsizetype i = 0; i < set.size(); ++i) {
        const QString name = QStringLiteral("s%1").arg(i);
        marks << groupMark(kind, set[i].kind);
        names << name;
        assignments << set[i].column + QStringLiteral(" = v.") + name;
    }
    for (qsizetype i = 0; i < compared.size(); ++i) {
        const QString name = QStringLiteral("c%1").arg(i);
        const QString column = QStringLiteral("t.") + compared[i].column;
        marks << groupMark(kind, compared[i].kind);
        names << name;
        // The text is shared by all rows, so it can't switch to IS NULL for a single null original
        // as whereClause does; the second half of the OR lets null match null.
        conditions << QStringLiteral("(%1 = v.%2 OR (%1 IS NULL AND v.%2 IS NULL))").arg(column, name);
    }
    const QString values = QStringLiteral("(VALUES ") + valuesList(marks, rows) + QStringLiteral(") AS v (")
        + names.join(QStringLiteral(", ")) + u')';
    const QString setList = assignments.join(QStringLiteral(", "));
    const QString where = conditions.join(QStringLiteral(" AND "));
    // SQL Server updates through the alias and puts OUTPUT before FROM; the other dialect names
    // the table first and ends with RETURNING.
    if (kind == ServerKind::SqlServer)
        return QStringLiteral("UPDATE t SET ") + setList + QStringLiteral(" OUTPUT INSERTED.") + keyColumn
            + QStringLiteral(" FROM ") + table + QStringLiteral(" AS t INNER JOIN ") + values + QStringLiteral(" ON ")
            + where;
    return QStringLiteral("UPDATE ") + table + QStringLiteral(" AS t SET ") + setList + QStringLiteral(" FROM ") + values
        + QStringLiteral(" WHERE ") + where + QStringLiteral(" RETURNING t.") + keyColumn;
}

QString buildGroupInsert(const QString &table, const QStringList &columns, int rows)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
        + QStringLiteral(") VALUES ") + valuesList(marks, rows);
}

// Turns "a = ? AND b = ?" into "a = $1 AND b = $2". Every question mark is taken for a
// placeholder, so the text must not hold one inside a literal.
QString numberedParameters(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + sql.size() / 2);
    int next = 0;
    for (const QChar c : sql) {
        if (c == u'?')
            out += u'$' + QString::number(++next);
        else
            out += c;
    }
    return out;
}

// Bounds a group by its total of bound values as well as by rows. With 7 values a row, SQL Server
// gets 2000 / 7 = 285 rows, while the other kind's 4285 is cut to 1000. A row wider than the total
// still gives 1, so a caller's loop can advance.
int groupRowLimit(ServerKind kind, int valuesPerRow)
{
    const int perRow = std::max(valuesPerRow, 1);
    if (kind == ServerKind::SqlServer)
        return std::clamp(2000 / perRow, 1, 1000);
    return std::clamp(30000 / perRow, 1, 1000);
}

// SQL Server has no statement to release a savepoint, so its third text is empty and there is
// nothing to run at that step.
SavepointStatements savepointStatements(ServerKind kind)
{
    if (kind == ServerKind::SqlServer)
        return {QStringLiteral("SAVE TRANSACTION tolvane_row"), QStringLiteral("ROLLBACK TRANSACTION tolvane_row"), QString()};
    return {QStringLiteral("SAVEPOINT tolvane_row"), QStringLiteral("ROLLBACK TO SAVEPOINT tolvane_row"),
            QStringLiteral("RELEASE SAVEPOINT tolvane_row")};
}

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
    // The new key comes back from the insert itself: OUTPUT has to stand before VALUES, RETURNING
    // at the very end. An empty key column asks for no key.
    const QString output = (kind == ServerKind::SqlServer && !keyColumn.isEmpty())
        ? QStringLiteral(" OUTPUT INSERTED.") + keyColumn
        : QString();
    out.sql = QStringLiteral("INSERT INTO ") + table;
    // An empty column list with empty parentheses is not valid here, so a row with no values set
    // is written with DEFAULT VALUES.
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
    // When several rows hold the same values, the one with the highest key comes first.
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
