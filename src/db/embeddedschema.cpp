#include "embeddedschema.h"

#include "core/enrolfields.h"
#include "core/error.h"
#include "sqliteschema.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>

namespace tolvane::db {

namespace {

QString errorText(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    if (embeddedFileBusy(error))
        return embeddedBusyMessage();
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw Error(errorText(query));
}

/// What the file holds under @p name: "table", "view", or empty.
QString objectType(QSqlDatabase &db, const QString &name)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE AND type IN ('table', 'view')"));
    query.addBindValue(name);
    if (!query.exec())
        throw Error(errorText(query));
    return query.next() ? query.value(0).toString() : QString();
}

/// Whether the table EnrollData has the program's columns in their order, its key first.
bool hasProgramColumns(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1StringView(core::kEnrolTable))))
        throw Error(errorText(query));
    QStringList names{QString::fromLatin1(core::kKeyColumn)};
    for (const core::FieldDef &field : core::enrolFields())
        names << QString::fromLatin1(field.name);
    int column = 0;
    while (query.next()) {
        if (column >= names.size() || query.value(1).toString().compare(names[column], Qt::CaseInsensitive) != 0)
            return false;
        if (column == 0 && (query.value(5).toInt() != 1 || query.value(2).toString().compare(u"INTEGER", Qt::CaseInsensitive) != 0))
            return false;
        ++column;
    }
    return column == names.size();
}

QString columnList(bool withPhoto)
{
    QStringList names{QString::fromLatin1(core::kKeyColumn)};
    const auto &fields = core::enrolFields();
    for (int f = 0; f < core::kFieldCount; ++f) {
        if (withPhoto || f != core::kPhotoField)
            names << QString::fromLatin1(fields[f].name);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

QStringList sqliteStatements(const QString &script)
{
    // Comments out first: a ";" or "END" in one ends nothing.
    QString text = script;
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    static const QRegularExpression triggerStart(QStringLiteral("^\\s*CREATE\\s+(TEMP\\s+|TEMPORARY\\s+)?TRIGGER\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression triggerEnd(QStringLiteral("\\bEND\\s*$"), QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QString current;
    for (const QString &piece : text.split(u';')) {
        current += piece;
        if (triggerStart.match(current).hasMatch() && !triggerEnd.match(current).hasMatch()) {
            current += u';';
            continue;
        }
        if (!current.trimmed().isEmpty())
            statements << current.trimmed();
        current.clear();
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

EmbeddedSchema prepareEmbeddedSchema(QSqlDatabase &db)
{
    const QString table = QString::fromLatin1(core::kEnrolTable);
    const QString records = QString::fromLatin1(kEmbeddedRecordTable);
    EmbeddedSchema schema;
    // A quick look outside a write lock: a file already in shape is opened by every desk at once.
    if (objectType(db, table) == u"view" && objectType(db, records) == u"table") {
        schema.photosApart = true;
        return schema;
    }

    // Looked at again inside the write lock: two desks opening a new file make it once.
    run(db, QStringLiteral("BEGIN IMMEDIATE"));
    bool committed = false;
    const auto rollback = qScopeGuard([&] {
        if (!committed)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    });
    const QString found = objectType(db, table);
    qint64 moved = -1;
    if (found == u"table") {
        if (!hasProgramColumns(db)) {
            run(db, QStringLiteral("COMMIT"));
            committed = true;
            return schema; // a table of its own making, written as it is
        }
        // The references of other views and triggers keep the name, which the view takes over.
        run(db, QStringLiteral("PRAGMA legacy_alter_table = ON"));
        const auto modern = qScopeGuard([&] { QSqlQuery(db).exec(QStringLiteral("PRAGMA legacy_alter_table = OFF")); });
        run(db, QStringLiteral("ALTER TABLE EnrollData RENAME TO EnrollDataBeforeMove"));
        moved = 0;
    }
    if (found != u"view") {
        for (const QString &statement : sqliteStatements(QString::fromUtf8(kSqliteSchema)))
            run(db, statement);
    }
    if (moved >= 0) {
        run(db, QStringLiteral("INSERT INTO EnrollRecord (%1) SELECT %1 FROM EnrollDataBeforeMove").arg(columnList(false)));
        run(db, QStringLiteral("INSERT INTO EnrollPhoto (Id, Photo) SELECT Id, Photo FROM EnrollDataBeforeMove "
                               "WHERE Photo IS NOT NULL"));
        // The keys go on from where the old table's left off, even past rows deleted at its end.
        run(db, QStringLiteral("INSERT OR IGNORE INTO sqlite_sequence (name, seq) SELECT 'EnrollRecord', 0 "
                               "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'EnrollRecord')"));
        run(db, QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, coalesce((SELECT max(seq) FROM sqlite_sequence "
                               "WHERE name = 'EnrollDataBeforeMove'), 0)) WHERE name = 'EnrollRecord'"));
        QSqlQuery count(db);
        if (!count.exec(QStringLiteral("SELECT count(*) FROM EnrollRecord")) || !count.next())
            throw Error(errorText(count));
        moved = count.value(0).toLongLong();
        count.finish();
        run(db, QStringLiteral("DROP TABLE EnrollDataBeforeMove"));
        schema.migrationNotice = QStringLiteral("The embedded database was moved to its new layout, photos in a table "
                                                "of their own (%1 records); EnrollData shows the same columns as before")
                                     .arg(moved);
    }
    schema.photosApart = objectType(db, records) == u"table";
    run(db, QStringLiteral("COMMIT"));
    committed = true;
    return schema;
}

bool embeddedFileBusy(const QSqlError &error)
{
    // SQLITE_BUSY and SQLITE_LOCKED, with the driver's own text for them.
    const QString code = error.nativeErrorCode().trimmed();
    return (code == u"5" || code == u"6") && error.databaseText().contains(u"locked", Qt::CaseInsensitive);
}

QString embeddedBusyMessage()
{
    return QStringLiteral("Another desk is writing to the embedded database; nothing was changed. Try again.");
}

} // namespace tolvane::db
