#pragma once

#include "db/search.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace tolvane::cli {

/// Whether EnrollData on @p db has the key column (tables made from sql/ do; legacy ones may not).
bool hasKeyColumn(const QSqlDatabase &db);

/// Runs @p statement forward only, so rows stream from the server; throws the server's error.
void runStreaming(QSqlQuery &query, const db::SearchStatement &statement);

/// The number of rows @p statement selects.
qint64 countRows(const QSqlDatabase &db, const db::SearchStatement &statement);

/// The server's text for the last error of @p query.
QString errorText(const QSqlQuery &query);

} // namespace tolvane::cli
