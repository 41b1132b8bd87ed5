#include "tableshape.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "db/embeddedschema.h"

#include <QSqlError>
#include <QSqlRecord>

namespace tolvane::cli {

QString errorText(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    if (db::embeddedFileBusy(error))
        return db::embeddedBusyMessage();
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

bool hasKeyColumn(const QSqlDatabase &db)
{
    QSqlQuery probe(db);
    // The condition is false for every row, so no data is fetched, yet the result still describes
    // the table's columns.
    if (!probe.exec(QStringLiteral("select * from %1 where 1 = 0").arg(QLatin1StringView(core::kEnrolTable))))
        throw Error(errorText(probe));
    return probe.record().indexOf(QLatin1StringView(core::kKeyColumn)) >= 0;
}

void runStreaming(QSqlQuery &query, const db::SearchStatement &statement)
{
    query.setForwardOnly(true);
    if (!query.prepare(statement.sql))
        throw Error(errorText(query));
    for (const QVariant &value : statement.params)
        query.addBindValue(value);
    if (!query.exec())
        throw Error(errorText(query));
}

qint64 countRows(const QSqlDatabase &db, const db::SearchStatement &statement)
{
    QSqlQuery query(db);
    // The statement becomes a subquery with its parameters in unchanged order. The name "counted"
    // is there because some servers demand one for a subquery in FROM.
    runStreaming(query, {QStringLiteral("select count(*) from (%1) counted").arg(statement.sql), statement.params});
    return query.next() ? query.value(0).toLongLong() : 0;
}

} // namespace tolvane::cli
