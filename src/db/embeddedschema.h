#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;
class QSqlError;

namespace tolvane::db {

/// The table of the embedded database that holds each record but its photo.
inline constexpr const char *kEmbeddedRecordTable = "EnrollRecord";

/// @brief What opening the embedded database found and did to its schema.
struct EmbeddedSchema
{
    /// EnrollData is the view over the records and their photos kept apart: the program's writes
    /// that touch no photo go to the records' table.
    bool photosApart = false;
    /// The notice of a migration done now; empty when none was needed.
    QString migrationNotice;
};

/// The statements of an SQLite script, split at each ";" that ends a statement; the ";"s inside a
/// trigger's BEGIN … END belong to it.
QStringList sqliteStatements(const QString &script);

/// Makes @p db's schema the program's, in one transaction: creates it in an empty file, or moves
/// an EnrollData table of the program's own columns into the records' and photos' tables behind
/// a view of the same name and columns. A table of any other shape (a keyless one, say) is left as
/// it is. Throws the driver's error; nothing is changed then.
EmbeddedSchema prepareEmbeddedSchema(QSqlDatabase &db);

/// Whether @p error is the embedded database's refusal while another connection writes to the
/// file (SQLite's "database is locked", after the busy time-out).
bool embeddedFileBusy(const QSqlError &error);

/// The text of that refusal.
QString embeddedBusyMessage();

} // namespace tolvane::db
