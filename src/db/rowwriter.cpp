#include "rowwriter.h"

#include "connection.h"
#include "core/error.h"
#include "embeddedschema.h"
#include "recordstore.h"
#include "bindvalues.h"
#include "rowstatements.h"

#include <QScopeGuard>
#include <QStringList>

#include <vector>

namespace tolvane::db {

using core::enrolFields;
using core::FieldKind;
using core::kEnrolTable;
using core::kFieldCount;
using core::kPhotoField;

namespace {

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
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
    , m_held(connection)
{
}

RowWriter::~RowWriter() = default;

QString RowWriter::lostConnectionMessage()
{
    return RecordStore::lostConnectionMessage();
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
    return RecordStore::concurrencyMessage();
}

RecordStore &RowWriter::store()
{
    // A connection closed because the server went away is opened again with its last login.
    return m_connection->store();
}

void RowWriter::reset()
{
    m_held.clear();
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
    RecordStore &db = store();
    db.run({QStringLiteral("SAVEPOINT tolvane_insert"), {}});
    try {
        execWrite(statement.sql, statement.values, true, &key);
        db.run({QStringLiteral("INSERT INTO EnrollPhoto (Id, Photo) VALUES (?, ?)"), {key, photo}});
        db.run({QStringLiteral("RELEASE tolvane_insert"), {}});
    } catch (const Error &) {
        try {
            db.run({QStringLiteral("ROLLBACK TO tolvane_insert"), {}});
            db.run({QStringLiteral("RELEASE tolvane_insert"), {}});
        } catch (const Error &) {
            // The file's own rollback is all that is left.
        }
        throw;
    }
}

QSqlRecord RowWriter::columnsOf(const QString &sql, const QVariantList &params)
{
    m_held.sendAll();
    return store().columnsOf({sql, params});
}

void RowWriter::useColumns(const QString &keyColumn, const std::array<QString, kFieldCount> &columns)
{
    const RecordStore &db = store();
    m_keyColumn = keyColumn.isEmpty() ? QString() : db.quoteIdentifier(keyColumn);
    for (int f = 0; f < kFieldCount; ++f)
        m_columns[f] = db.quoteIdentifier(columns[f]);
    m_updateStatements.clear();
    m_held.useColumns(m_keyColumn, m_columns);
}

void RowWriter::readRows(const QString &sql, const QVariantList &params,
                         const std::function<void(const QVariant &, std::array<QVariant, kFieldCount> &)> &row)
{
    m_held.sendAll();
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
    const std::unique_ptr<RowSource> rows = store().openRows(
        {QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) + QStringLiteral(" FROM (") + sql + QStringLiteral(") q"),
         params});
    std::array<QVariant, kFieldCount> values;
    while (rows->next()) {
        for (int f = 0; f < kFieldCount; ++f)
            values[f] = position[f] >= 0 ? rows->value(position[f]) : QVariant();
        row(keyed() ? rows->value(0) : QVariant(), values);
    }
}

QVariant RowWriter::readPhoto(const QVariant &key)
{
    m_held.sendAll();
    const StatementResult result = store().run({QStringLiteral("SELECT ") + m_columns[kPhotoField] + QStringLiteral(" FROM ")
                                                    + table() + QStringLiteral(" WHERE ") + m_keyColumn
                                                    + QStringLiteral(" = ?"),
                                                {key}});
    return result.rows.empty() ? QVariant() : result.rows.front().value(0);
}

QVariantList RowWriter::readPhotos(const QVariantList &keys)
{
    m_held.sendAll();
    return store().readPhotos(table(), m_keyColumn, m_columns[kPhotoField], keys);
}

void RowWriter::execSavepoint(Savepoint step)
{
    const SavepointStatements statements = savepointStatements(m_connection->kind());
    const QString &sql = step == Savepoint::Set ? statements.set
        : step == Savepoint::Undo              ? statements.undo
                                               : statements.release;
    if (sql.isEmpty())
        return; // SQL Server has no release
    store().run({sql, {}});
}

namespace {

/// The refusal of a write to one row that changed @p affected rows instead: none (another desk
/// changed or removed it, the record named @p record) or several (a keyless row held twice).
[[noreturn]] void refuseRowsChanged(qint64 affected, const QString &record)
{
    if (affected == 0)
        throw Error(RowWriter::conflictMessage(record), ErrorKind::Conflict);
    throw Error(QStringLiteral("The row cannot be told apart from %1 other rows holding the same values, so nothing "
                               "was changed")
                    .arg(affected - 1),
                ErrorKind::Ambiguous);
}

} // namespace

void RowWriter::execWrite(const QString &sql, const QVariantList &values, bool expectKey, QVariant *key,
                          const QString &record, bool countReturned)
{
    // A write through a view of triggers changes no row of its own: its rows are counted as returned.
    const auto changed = [countReturned](const StatementResult &result) {
        return countReturned ? qint64(result.rows.size()) : result.affected;
    };
    RecordStore &db = store();
    // Without a key a statement might reach more than one row: it runs in a transaction (a
    // savepoint inside a batch) that is undone unless exactly one row changed.
    const bool guarded = m_keyColumn.isEmpty() && !expectKey;
    if (!guarded) {
        // A single save is a transaction of its own, which waits for a row lock no longer than
        // the lock time-out.
        const StatementResult result = db.runAlone({sql, values});
        if (expectKey) {
            if (key && !result.rows.empty())
                *key = result.rows.front().value(0);
            return;
        }
        if (changed(result) != 1)
            refuseRowsChanged(changed(result), record);
        return;
    }
    if (m_inBatch)
        execSavepoint(Savepoint::Set);
    else
        db.begin();
    const auto undo = [&] {
        if (m_inBatch)
            execSavepoint(Savepoint::Undo);
        else
            db.rollback();
    };
    StatementResult result;
    try {
        result = db.run({sql, values});
    } catch (const Error &) {
        if (!m_inBatch) // a batch rolls back as a whole
            undo();
        throw;
    }
    if (changed(result) == 1) {
        if (m_inBatch)
            execSavepoint(Savepoint::Release);
        else
            db.commit();
        return;
    }
    undo();
    refuseRowsChanged(changed(result), record);
}

void RowWriter::runBatch(const std::function<void()> &walk, const std::function<void()> &undo)
{
    m_inBatch = true;
    const auto endBatch = qScopeGuard([this] { m_inBatch = false; });
    try {
        store().runBatch([&] {
            walk();
            m_held.sendAll();
        });
    } catch (...) {
        // Nothing of the walk is kept: not on the server, not in the snapshot.
        m_held.clear();
        m_inBatch = false;
        undo();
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
    const StatementResult result = store().run(buildFind(table(), m_keyColumn, match));
    if (result.rows.empty())
        return false;
    const QVariant key = result.rows.front().value(0);
    record.key = key;
    record.changed.reset();
    record.photoLoaded = true;
    record.insertUnconfirmed = false;
    return true;
}

RowWriter::InsertOutcome RowWriter::insert(RecordValues &record)
{
    m_held.sendAll(); // rows are written in the order the walk wrote them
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
            store().runAlone(statement);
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
        m_held.hold(record, original, compared, readValue);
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
    m_held.sendAll();
    QList<ColumnValue> match;
    if (keyed())
        match.append({m_keyColumn, original.key});
    for (int f = 0; f < kFieldCount; ++f) {
        if (f != kPhotoField)
            match.append({m_columns[f], original.values[f]});
    }
    const BoundStatement statement = buildDelete(photosApart() ? recordTable() : table(), match);
    execWrite(statement.sql, statement.values, false, nullptr, recordName(original.values));
}

bool RowWriter::groupsUpdates() const
{
    // Group statements name their rows by key; the embedded database has no round trips to save.
    return m_inBatch && keyed() && m_connection->kind() != ServerKind::Embedded;
}

} // namespace tolvane::db
