#include "rowwriter.h"

#include "connection.h"
#include "core/error.h"
#include "embeddedschema.h"
#include "libpqpipeline.h"
#include "rowstatements.h"
#include "rowstream.h"

#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <libpq-fe.h>

#include <optional>
#include <vector>

namespace tolvane::db {

using core::enrolFields;
using core::FieldKind;
using core::kEnrolTable;
using core::kFieldCount;
using core::kPhotoField;

namespace {

QString serverMessage(const QSqlError &error)
{
    if (embeddedFileBusy(error))
        return embeddedBusyMessage();
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // Some drivers fail without a word (a statement that could not be prepared, say).
    return text.isEmpty() ? QStringLiteral("The server refused the statement without giving a reason") : text;
}

} // namespace

bool crossedByAnotherDesk(const QSqlError &error)
{
    static const QStringList codes{QStringLiteral("40001"), QStringLiteral("40P01"), QStringLiteral("1205")};
    if (codes.contains(error.nativeErrorCode().trimmed()))
        return true;
    // A lock wait ended by the session's lock time-out (odbcwatch.h): SQL Server's error 1222,
    // PostgreSQL's through psqlODBC, which passes on its text alone.
    return error.nativeErrorCode().split(u';').contains(QStringLiteral("1222"))
        || error.databaseText().contains(QStringLiteral("due to lock timeout"));
}

namespace {

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Servers need a typed null for some columns (a blob in particular).
QVariant bindable(FieldKind kind, const QVariant &value)
{
    if (!isNull(value))
        return value;
    switch (kind) {
    case FieldKind::Text:
        return QVariant(QMetaType::fromType<QString>());
    case FieldKind::Integer:
        return QVariant(QMetaType::fromType<int>());
    case FieldKind::Blob:
        return QVariant(QMetaType::fromType<QByteArray>());
    }
    return {};
}

// A group is sent once its values hold this many bytes, so that photos do not pile up in memory.
constexpr qsizetype kGroupBytes = qsizetype(2) * 1024 * 1024;

qsizetype valueBytes(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().size();
    if (value.typeId() == QMetaType::QString)
        return 2 * value.toString().size();
    return 8;
}

int nameField()
{
    static const int index = core::fieldIndex(u"Name");
    return index;
}

int cardField()
{
    static const int index = core::fieldIndex(u"IDCard");
    return index;
}

} // namespace

quint64 updateShape(const std::bitset<kFieldCount> &set, const std::bitset<kFieldCount> &compared,
                    const std::bitset<kFieldCount> &nulls)
{
    static_assert(kFieldCount <= 16, "each set of fields takes 16 bits of the key");
    return (quint64(set.to_ulong()) << 32) | (quint64(compared.to_ulong()) << 16) | quint64(nulls.to_ulong());
}

RowWriter::RowWriter(Connection *connection)
    : m_connection(connection)
{
}

RowWriter::~RowWriter() = default;

QString RowWriter::lostConnectionMessage()
{
    return QStringLiteral("ADOQuery1: Connection to the server was lost: this command's changes were not confirmed, "
                          "and the record being edited keeps its typed values. The next command connects again");
}

QString RowWriter::conflictMessage(const QString &record)
{
    return QStringLiteral("Row cannot be located for updating: %1 was changed or removed by another desk since it was "
                          "read. Nothing was saved; refresh to see the current data")
        .arg(record.isEmpty() ? QStringLiteral("it") : QStringLiteral("the record ") + record);
}

QString RowWriter::recordName(const std::array<QVariant, kFieldCount> &values)
{
    const QString name = values[size_t(nameField())].toString();
    const QString card = values[size_t(cardField())].toString();
    return card.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, card);
}

QString RowWriter::concurrencyMessage()
{
    return QStringLiteral("Another desk was changing the same records; nothing was changed. Try again.");
}

void RowWriter::failOnServer(const QSqlError &error)
{
    const QString message = crossedByAnotherDesk(error) ? concurrencyMessage() : serverMessage(error);
    // The statements of a lost connection cannot be reused; they are prepared again after reconnecting.
    m_prepared.clear();
    // Inside a batch the transaction is rolled back first; runBatch asks about the server then.
    if (!m_inBatch && m_connection->checkLost())
        throw Error(lostConnectionMessage(), ErrorKind::ConnectionLost);
    throw Error(message, crossedByAnotherDesk(error) ? ErrorKind::Conflict : ErrorKind::Refused);
}

QSqlDatabase RowWriter::database()
{
    // A connection closed because the server went away is opened again with its last login.
    if (!m_connection->isOpen())
        m_connection->open();
    if (m_preparedGeneration != m_connection->generation()) {
        m_prepared.clear();
        m_preparedGeneration = m_connection->generation();
    }
    return m_connection->database();
}

QSqlQuery &RowWriter::prepared(const QString &sql)
{
    // A statement of this connection is reused as it is: a lost connection clears them all.
    if (m_preparedGeneration == m_connection->generation()) {
        if (const auto found = m_prepared.find(sql); found != m_prepared.end() && found->second)
            return *found->second;
    }
    const QSqlDatabase db = database();
    auto &slot = m_prepared[sql];
    if (!slot) {
        slot = std::make_unique<QSqlQuery>(db);
        slot->setForwardOnly(true);
        if (!slot->prepare(sql)) {
            const QSqlError error = slot->lastError();
            m_prepared.erase(sql);
            failOnServer(error);
        }
    }
    return *slot;
}

void RowWriter::reset()
{
    m_prepared.clear();
    m_heldUpdates.clear();
    m_heldKeys.clear();
}

QString RowWriter::table() const
{
    return QString::fromLatin1(kEnrolTable);
}

bool RowWriter::photosApart() const
{
    return m_connection->kind() == ServerKind::Embedded && m_connection->photosApart() && keyed();
}

QString RowWriter::recordTable() const
{
    return QString::fromLatin1(kEmbeddedRecordTable);
}

void RowWriter::insertApart(const QList<ColumnValue> &set, QVariant &key)
{
    // The view's insert gives no key back: the record goes to its own table, its photo after it,
    // both under one savepoint.
    QList<ColumnValue> recordSet;
    QVariant photo;
    for (const ColumnValue &column : set) {
        if (column.column == m_columns[kPhotoField])
            photo = column.value;
        else
            recordSet.append(column);
    }
    const BoundStatement statement = buildInsert(ServerKind::Embedded, recordTable(), recordSet, m_keyColumn);
    if (isNull(photo)) {
        execWrite(statement.sql, statement.values, true, &key);
        return;
    }
    const auto step = [this](const QString &sql) {
        QSqlQuery query(database());
        if (!query.exec(sql))
            failOnServer(query.lastError());
    };
    step(QStringLiteral("SAVEPOINT tolvane_insert"));
    try {
        execWrite(statement.sql, statement.values, true, &key);
        QSqlQuery &query = prepared(QStringLiteral("INSERT INTO EnrollPhoto (Id, Photo) VALUES (?, ?)"));
        query.addBindValue(key);
        query.addBindValue(photo);
        if (!query.exec())
            failOnServer(query.lastError());
        query.finish();
        step(QStringLiteral("RELEASE tolvane_insert"));
    } catch (const Error &) {
        QSqlQuery undo(database());
        undo.exec(QStringLiteral("ROLLBACK TO tolvane_insert"));
        undo.exec(QStringLiteral("RELEASE tolvane_insert"));
        throw;
    }
}

QSqlRecord RowWriter::columnsOf(const QString &sql, const QVariantList &params)
{
    sendHeldUpdates();
    QSqlQuery probe(database());
    probe.setForwardOnly(true);
    if (!probe.prepare(QStringLiteral("SELECT * FROM (") + sql + QStringLiteral(") q WHERE 1 = 0")))
        failOnServer(probe.lastError());
    for (const QVariant &value : params)
        probe.addBindValue(value);
    if (!probe.exec())
        failOnServer(probe.lastError());
    const QSqlRecord record = probe.record();
    probe.finish();
    return record;
}

void RowWriter::useColumns(const QString &keyColumn, const std::array<QString, kFieldCount> &columns)
{
    QSqlDriver *driver = database().driver();
    m_keyColumn = keyColumn.isEmpty() ? QString() : driver->escapeIdentifier(keyColumn, QSqlDriver::FieldName);
    for (int f = 0; f < kFieldCount; ++f)
        m_columns[f] = driver->escapeIdentifier(columns[f], QSqlDriver::FieldName);
    m_updateStatements.clear();
}

void RowWriter::readRows(const QString &sql, const QVariantList &params,
                         const std::function<void(const QVariant &, std::array<QVariant, kFieldCount> &)> &row)
{
    sendHeldUpdates();
    // A keyed table's photos need not travel with the snapshot.
    std::array<int, kFieldCount> position{};
    QStringList selected;
    if (keyed())
        selected << m_keyColumn;
    for (int f = 0; f < kFieldCount; ++f) {
        if (f == kPhotoField && keyed()) {
            position[f] = -1;
            continue;
        }
        position[f] = int(selected.size());
        selected << m_columns[f];
    }

    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) + QStringLiteral(" FROM (") + sql
                       + QStringLiteral(") q")))
        failOnServer(query.lastError());
    for (const QVariant &value : params)
        query.addBindValue(value);
    if (!query.exec())
        failOnServer(query.lastError());
    std::array<QVariant, kFieldCount> values;
    while (query.next()) {
        for (int f = 0; f < kFieldCount; ++f)
            values[f] = position[f] >= 0 ? query.value(position[f]) : QVariant();
        row(keyed() ? query.value(0) : QVariant(), values);
    }
    if (query.lastError().isValid())
        failOnServer(query.lastError());
}

QVariant RowWriter::readPhoto(const QVariant &key)
{
    sendHeldUpdates();
    QSqlQuery &query = prepared(QStringLiteral("SELECT ") + m_columns[kPhotoField] + QStringLiteral(" FROM ") + table()
                                + QStringLiteral(" WHERE ") + m_keyColumn + QStringLiteral(" = ?"));
    query.addBindValue(key);
    if (!query.exec())
        failOnServer(query.lastError());
    const QVariant value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return value;
}

QHash<QString, QVariant> RowWriter::readPhotos(const QVariantList &keys)
{
    if (keys.isEmpty() || keys.size() > kPhotoGroup)
        throw Error(QStringLiteral("A group of photos holds 1 to %1 keys").arg(kPhotoGroup));
    // One statement text for every group: a short group repeats its last key, which matches no
    // other row.
    QString marks = QStringLiteral("?");
    for (int i = 1; i < kPhotoGroup; ++i)
        marks += QStringLiteral(",?");
    const QString sql = QStringLiteral("SELECT ") + m_keyColumn + QStringLiteral(", ") + m_columns[kPhotoField]
        + QStringLiteral(" FROM ") + table() + QStringLiteral(" WHERE ") + m_keyColumn + QStringLiteral(" IN (") + marks
        + QStringLiteral(")");
    QVariantList params;
    for (int i = 0; i < kPhotoGroup; ++i)
        params << keys.at(std::min(i, int(keys.size()) - 1));
    QHash<QString, QVariant> photos;
    photos.reserve(keys.size());
    const QSqlDatabase db = database();
    if (libpqConnection(db)) {
        // Qt's driver asks for text results, in which the server writes each photo in hex, twice
        // its size, for the desk to decode; the row stream takes the bytes as they are, a row at a
        // time, so that the group is never held twice.
        QString reason;
        try {
            RowStream rows(db, {sql, params});
            while (rows.next())
                photos.insert(rows.value(0).toString(), rows.value(1));
            reason = rows.error();
        } catch (const Error &e) {
            reason = e.message();
        }
        if (!reason.isEmpty())
            failOnServer(QSqlError(QStringLiteral("The photos could not be read"), reason, QSqlError::StatementError));
        return photos;
    }
    QSqlQuery &query = prepared(sql);
    for (const QVariant &key : std::as_const(params))
        query.addBindValue(key);
    if (!query.exec())
        failOnServer(query.lastError());
    while (query.next())
        photos.insert(query.value(0).toString(), query.value(1));
    query.finish();
    return photos;
}

void RowWriter::execSavepoint(Savepoint step)
{
    const SavepointStatements statements = savepointStatements(m_connection->kind());
    const QString &sql = step == Savepoint::Set ? statements.set
        : step == Savepoint::Undo              ? statements.undo
                                               : statements.release;
    if (sql.isEmpty())
        return; // SQL Server has no release
    QSqlQuery query(database());
    if (!query.exec(sql))
        failOnServer(query.lastError());
}

void RowWriter::execWrite(const QString &sql, const QVariantList &values, bool expectKey, QVariant *key,
                          const QString &record, bool countReturned)
{
    QSqlDatabase db = database();
    // Without a key a statement might reach more than one row: it runs in a transaction (a
    // savepoint inside a batch) that is undone unless exactly one row changed.
    const bool guarded = m_keyColumn.isEmpty() && !expectKey && db.driver()->hasFeature(QSqlDriver::Transactions);
    if (guarded) {
        if (m_inBatch)
            execSavepoint(Savepoint::Set);
        else if (!db.transaction())
            failOnServer(db.lastError());
    }
    const auto undo = [&] {
        if (!guarded)
            return;
        if (m_inBatch)
            execSavepoint(Savepoint::Undo);
        else
            db.rollback();
    };
    QSqlQuery *statement = nullptr;
    try {
        statement = &prepared(sql);
    } catch (const Error &) {
        if (!m_inBatch) // a batch rolls back as a whole
            undo();
        throw;
    }
    QSqlQuery &query = *statement;
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        if (!m_inBatch)
            undo();
        failOnServer(error);
    }
    if (expectKey) {
        if (key && query.next())
            *key = query.value(0);
        query.finish();
        return;
    }
    // A write through a view of triggers changes no row of its own: its rows are counted as returned.
    int affected = 0;
    if (countReturned) {
        while (query.next())
            ++affected;
    } else {
        affected = query.numRowsAffected();
    }
    query.finish();
    if (affected == 1) {
        if (guarded) {
            if (m_inBatch)
                execSavepoint(Savepoint::Release);
            else if (!db.commit())
                failOnServer(db.lastError());
        }
        return;
    }
    undo();
    if (affected == 0)
        throw Error(conflictMessage(record), ErrorKind::Conflict);
    throw Error(QStringLiteral("The row cannot be told apart from %1 other rows holding the same values, so nothing "
                               "was changed")
                    .arg(affected - 1),
                ErrorKind::Ambiguous);
}

void RowWriter::runBatch(const std::function<void()> &walk, const std::function<void()> &undo)
{
    QSqlDatabase db = database();
    if (!db.transaction())
        failOnServer(db.lastError());
    m_inBatch = true;
    const auto endBatch = qScopeGuard([this] { m_inBatch = false; });
    try {
        walk();
        sendHeldUpdates();
        if (!db.commit())
            failOnServer(db.lastError());
    } catch (...) {
        // Nothing of the walk is kept: not on the server, not in the snapshot.
        db.rollback();
        m_heldUpdates.clear();
        m_heldKeys.clear();
        undo();
        m_inBatch = false;
        m_prepared.clear();
        if (m_connection->checkLost())
            throw Error(lostConnectionMessage(), ErrorKind::ConnectionLost);
        throw;
    }
}

bool RowWriter::adoptLandedInsert(RecordValues &record)
{
    QList<ColumnValue> match;
    for (int f = 0; f < kFieldCount; ++f) {
        // SQL Server cannot compare its image columns.
        if (record.changed.test(size_t(f)) && !(f == kPhotoField && m_connection->kind() == ServerKind::SqlServer))
            match.append({m_columns[f], record.values[f]});
    }
    const BoundStatement statement = buildFind(table(), m_keyColumn, match);
    QSqlQuery &query = prepared(statement.sql);
    for (const QVariant &value : statement.values)
        query.addBindValue(value);
    if (!query.exec())
        failOnServer(query.lastError());
    const bool found = query.next();
    const QVariant key = found ? query.value(0) : QVariant();
    query.finish();
    if (!found)
        return false;
    record.key = key;
    record.changed.reset();
    record.photoLoaded = true;
    record.insertUnconfirmed = false;
    return true;
}

RowWriter::InsertOutcome RowWriter::insert(RecordValues &record)
{
    sendHeldUpdates(); // rows are written in the order the walk wrote them
    // Sending it again blindly could store the candidate twice.
    if (record.insertUnconfirmed && keyed() && adoptLandedInsert(record))
        return InsertOutcome::FoundLanded;
    const bool repeated = record.insertUnconfirmed;
    const auto &fields = enrolFields();
    QList<ColumnValue> set;
    for (int f = 0; f < kFieldCount; ++f) {
        if (record.changed.test(size_t(f)))
            set.append({m_columns[f], bindable(fields[f].kind, record.values[f])});
    }
    const BoundStatement statement = buildInsert(m_connection->kind(), table(), set, m_keyColumn);
    QVariant key;
    try {
        if (photosApart()) {
            insertApart(set, key);
        } else if (!keyed()) {
            // Each insert adds exactly one row; no key to read back.
            QSqlQuery &query = prepared(statement.sql);
            for (const QVariant &value : statement.values)
                query.addBindValue(value);
            if (!query.exec())
                failOnServer(query.lastError());
            query.finish();
        } else {
            execWrite(statement.sql, statement.values, true, &key);
        }
    } catch (const Error &e) {
        if (e.kind() == ErrorKind::ConnectionLost)
            record.insertUnconfirmed = true;
        throw;
    }
    record.key = key;
    record.changed.reset();
    record.photoLoaded = true;
    record.insertUnconfirmed = false;
    return repeated ? InsertOutcome::SavedOnRepeat : InsertOutcome::Saved;
}

void RowWriter::update(const RecordValues &record, const RecordValues &original, const std::function<QVariant()> &originalPhoto)
{
    const auto &fields = enrolFields();
    if (record.changed.none())
        return; // nothing typed: the row stays as it is

    // Keyed rows are matched on what this desk changes; keyless rows on every non-blob column.
    // SQL Server cannot compare its image columns.
    std::bitset<kFieldCount> compared = keyed() ? record.changed : ~std::bitset<kFieldCount>();
    if (!keyed() || m_connection->kind() == ServerKind::SqlServer)
        compared.reset(kPhotoField);
    // The photo read lives in the photo cache, the other values in the row.
    const auto readValue = [&](int f) { return f == kPhotoField ? originalPhoto() : original.values[f]; };
    if (groupsUpdates()) {
        holdUpdate(record, original, compared, readValue);
        return;
    }
    std::bitset<kFieldCount> nulls;
    for (int f = 0; f < kFieldCount; ++f) {
        if (compared.test(size_t(f)) && isNull(readValue(f)))
            nulls.set(size_t(f));
    }

    // The statement's text depends only on which columns are set and which compared values are
    // null: a walk over many rows builds it once and sends one execute per row.
    QString &sql = m_updateStatements[updateShape(record.changed, compared, nulls)];
    if (sql.isEmpty()) {
        QList<ColumnValue> set;
        QList<ColumnValue> match;
        if (keyed())
            match.append({m_keyColumn, 0});
        for (int f = 0; f < kFieldCount; ++f) {
            if (record.changed.test(size_t(f)))
                set.append({m_columns[f], {}});
            if (compared.test(size_t(f)))
                match.append({m_columns[f], nulls.test(size_t(f)) ? QVariant() : QVariant(0)});
        }
        // On the embedded database a write that touches no photo goes to the records' own table,
        // so that the photo is neither read nor written again.
        const bool photoTouched = record.changed.test(size_t(kPhotoField)) || compared.test(size_t(kPhotoField));
        sql = buildUpdate(photosApart() && !photoTouched ? recordTable() : table(), set, match).sql;
        if (photosApart() && photoTouched)
            sql += QStringLiteral(" RETURNING 1");
    }

    // Values in the statement's order: the set columns, the key, then each compared value that is not null.
    QVariantList values;
    values.reserve(2 * kFieldCount + 1);
    for (int f = 0; f < kFieldCount; ++f) {
        if (record.changed.test(size_t(f)))
            values << bindable(fields[f].kind, record.values[f]);
    }
    if (keyed())
        values << original.key;
    for (int f = 0; f < kFieldCount; ++f) {
        if (compared.test(size_t(f)) && !nulls.test(size_t(f)))
            values << readValue(f);
    }
    execWrite(sql, values, false, nullptr, recordName(original.values), sql.endsWith(QStringLiteral(" RETURNING 1")));
}

void RowWriter::remove(const RecordValues &original)
{
    sendHeldUpdates();
    QList<ColumnValue> match;
    if (keyed())
        match.append({m_keyColumn, original.key});
    for (int f = 0; f < kFieldCount; ++f) {
        if (f != kPhotoField)
            match.append({m_columns[f], original.values[f]});
    }
    // The records' table removes the photo with its record.
    const BoundStatement statement = buildDelete(photosApart() ? recordTable() : table(), match);
    execWrite(statement.sql, statement.values, false, nullptr, recordName(original.values));
}

bool RowWriter::groupsUpdates() const
{
    // Group statements name their rows by key; the embedded database has no round trips to save.
    return m_inBatch && keyed() && m_connection->kind() != ServerKind::Embedded;
}

void RowWriter::holdUpdate(const RecordValues &record, const RecordValues &original,
                           const std::bitset<kFieldCount> &compared, const std::function<QVariant(int)> &readValue)
{
    const auto &fields = enrolFields();
    const QString keyText = original.key.toString();
    // The second write to a row compares with what the first wrote: that must be on the server.
    if (m_heldKeys.contains(keyText))
        sendHeldUpdates();
    UpdateGroup &group = m_heldUpdates[updateShape(record.changed, compared, {})];
    group.set = record.changed;
    group.compared = compared;
    group.values << original.key;
    for (int f = 0; f < kFieldCount; ++f) {
        if (record.changed.test(size_t(f))) {
            group.values << bindable(fields[f].kind, record.values[f]);
            group.bytes += valueBytes(record.values[f]);
        }
    }
    for (int f = 0; f < kFieldCount; ++f) {
        if (compared.test(size_t(f))) {
            const QVariant read = readValue(f);
            group.values << bindable(fields[f].kind, read);
            group.bytes += valueBytes(read);
        }
    }
    group.keys << original.key;
    group.records << recordName(original.values);
    m_heldKeys.insert(keyText);
    const int perRow = 1 + int(record.changed.count() + compared.count());
    if (group.rows() >= groupRowLimit(m_connection->kind(), perRow) || group.bytes >= kGroupBytes)
        sendGroup(group);
}

void RowWriter::sendGroup(UpdateGroup &group)
{
    if (group.rows() == 0)
        return;
    // The group leaves the hold whatever the server answers: on an error the batch rolls back.
    UpdateGroup sent = std::move(group);
    group = UpdateGroup{};
    for (const QVariant &key : std::as_const(sent.keys))
        m_heldKeys.remove(key.toString());

    const auto &fields = enrolFields();
    QList<GroupColumn> set;
    QList<GroupColumn> compared;
    for (int f = 0; f < kFieldCount; ++f) {
        if (sent.set.test(size_t(f)))
            set.append({m_columns[f], fields[f].kind});
        if (sent.compared.test(size_t(f)))
            compared.append({m_columns[f], fields[f].kind});
    }
    const ServerKind kind = m_connection->kind();
    const int rows = sent.rows();
    const QString sql = buildGroupUpdate(kind, table(), m_keyColumn, set, compared, rows);
    // A full group's text comes back group after group and is kept prepared; a shorter one seldom does.
    std::optional<QSqlQuery> once;
    QSqlQuery *query = nullptr;
    if (rows == groupRowLimit(kind, 1 + int(set.size() + compared.size()))) {
        query = &prepared(sql);
    } else {
        once.emplace(database());
        once->setForwardOnly(true);
        if (!once->prepare(sql))
            failOnServer(once->lastError());
        query = &*once;
    }
    for (const QVariant &value : std::as_const(sent.values))
        query->addBindValue(value);
    if (!query->exec())
        failOnServer(query->lastError());
    QSet<QString> changed;
    while (query->next())
        changed.insert(query->value(0).toString());
    if (query->lastError().isValid())
        failOnServer(query->lastError());
    query->finish();
    // A key that did not come back is a row another desk changed or removed since it was read.
    for (int r = 0; r < rows; ++r) {
        if (!changed.contains(sent.keys[r].toString()))
            throw Error(conflictMessage(sent.records[r]), ErrorKind::Conflict);
    }
}

void RowWriter::sendHeldUpdates()
{
    for (auto &[shape, group] : m_heldUpdates)
        sendGroup(group);
    m_heldUpdates.clear();
}

GroupInsert::GroupInsert(Connection *connection, const QStringList &columns, Refusal refusal)
    : m_connection(connection)
    , m_columns(columns)
    , m_refusal(std::move(refusal))
{
    if (connection->kind() != ServerKind::Embedded)
        m_groupRows = groupRowLimit(connection->kind(), int(columns.size()));
}

// A pipeline left by an error is read to its end first, so that the caller's rollback can run.
GroupInsert::~GroupInsert() = default;

QString GroupInsert::lostConnectionMessage()
{
    return QStringLiteral("the connection to the server was lost; nothing was imported");
}

void GroupInsert::execOrFail(const QString &sql)
{
    if (sql.isEmpty())
        return;
    QSqlQuery query(m_connection->database());
    if (!query.exec(sql))
        throw Error(serverMessage(query.lastError()));
}

void GroupInsert::execRow(QSqlQuery &query, const QVariantList &values, qint64 tag)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i]);
    if (!query.exec())
        throw Error(m_refusal(tag, serverMessage(query.lastError())));
    query.finish();
}

void GroupInsert::add(const QVariantList &values, qint64 tag)
{
    if (!m_single) {
        m_single = std::make_unique<QSqlQuery>(m_connection->database());
        if (!m_single->prepare(buildGroupInsert(QString::fromLatin1(kEnrolTable), m_columns, 1)))
            throw Error(serverMessage(m_single->lastError()));
    }
    if (m_groupRows == 1) {
        execRow(*m_single, values, tag);
        return;
    }
    m_held.values << values;
    m_held.tags << tag;
    for (const QVariant &value : values)
        m_held.bytes += valueBytes(value);
    if (m_held.tags.size() >= m_groupRows || m_held.bytes >= kGroupBytes)
        sendHeld();
}

void GroupInsert::flush()
{
    sendHeld();
    while (!m_sent.empty())
        readOldestAnswer();
    m_pipeline.reset(); // Qt's driver takes the connection back for the commit
}

void GroupInsert::sendHeld()
{
    if (m_held.tags.isEmpty())
        return;
    Group group = std::exchange(m_held, Group{});
    if (!m_pipeline) {
        PGconn *libpq = libpqConnection(m_connection->database());
        if (!libpq) {
            sendThroughQt(group);
            return;
        }
        m_pipeline = std::make_unique<LibpqPipeline>(libpq);
    }
    const SavepointStatements savepoint = savepointStatements(m_connection->kind());
    const QByteArray insert =
        numberedParameters(buildGroupInsert(QString::fromLatin1(kEnrolTable), m_columns, int(group.tags.size()))).toUtf8();
    m_pipeline->send({{savepoint.set.toUtf8()}, {insert, &group.values}, {savepoint.release.toUtf8()}});
    m_sentBytes += group.bytes;
    m_sent.push_back(std::move(group));
    while (int(m_sent.size()) > kGroupsInFlight || (m_sent.size() > 1 && m_sentBytes > (kGroupsInFlight + 1) * kGroupBytes))
        readOldestAnswer();
}

void GroupInsert::readOldestAnswer()
{
    const Group group = std::move(m_sent.front());
    m_sent.pop_front();
    m_sentBytes -= group.bytes;
    const QString reason = m_pipeline->readUnit();
    if (reason.isEmpty())
        return;
    // The server skipped the groups after a refused one: its transaction is aborted.
    while (!m_sent.empty()) {
        m_pipeline->readUnit();
        m_sent.pop_front();
    }
    m_sentBytes = 0;
    const bool lost = m_pipeline->lost();
    m_pipeline.reset();
    if (lost)
        throw Error(lostConnectionMessage(), ErrorKind::ConnectionLost);
    refuse(group, reason);
}

void GroupInsert::sendThroughQt(const Group &group)
{
    const int rows = int(group.tags.size());
    const SavepointStatements savepoint = savepointStatements(m_connection->kind());
    execOrFail(savepoint.set);
    std::optional<QSqlQuery> once;
    QSqlQuery *query = nullptr;
    if (rows == m_groupRows && m_full) {
        query = m_full.get();
    } else {
        const QString sql = buildGroupInsert(QString::fromLatin1(kEnrolTable), m_columns, rows);
        QSqlQuery *made = nullptr;
        if (rows == m_groupRows) {
            m_full = std::make_unique<QSqlQuery>(m_connection->database());
            made = m_full.get();
        } else {
            made = &once.emplace(m_connection->database());
        }
        if (!made->prepare(sql))
            throw Error(serverMessage(made->lastError()));
        query = made;
    }
    for (qsizetype i = 0; i < group.values.size(); ++i)
        query->bindValue(int(i), group.values[i]);
    if (!query->exec())
        refuse(group, serverMessage(query->lastError()));
    query->finish();
    execOrFail(savepoint.release);
}

void GroupInsert::refuse(const Group &group, const QString &reason)
{
    // Sent again row by row from the group's savepoint, the refused row names itself.
    execOrFail(savepointStatements(m_connection->kind()).undo);
    const qsizetype width = m_columns.size();
    for (qsizetype r = 0; r < group.tags.size(); ++r)
        execRow(*m_single, group.values.mid(r * width, width), group.tags[r]);
    throw Error(m_refusal(group.tags.first(), reason));
}

} // namespace tolvane::db
