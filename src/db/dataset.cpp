#include "dataset.h"

#include "connection.h"
#include "core/error.h"
#include "rowstatements.h"
#include "serversettings.h"
#include "core/textclean.h"
#include "core/textwidth.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <bitset>

namespace tolvane::db {

using core::enrolFields;
using core::FieldKind;
using core::fieldIndex;
using core::kFieldCount;
using core::kKeyColumn;
using core::kEnrolTable;
using core::kDefaultStatement;
using core::FieldDef;
using core::cutToWidth;
using core::gbByteLength;

namespace {

constexpr int kPhoto = 3;

QString serverMessage(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // Some drivers fail without a word (a statement that could not be prepared, say).
    return text.isEmpty() ? QStringLiteral("The server refused the statement without giving a reason") : text;
}

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QString kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text:
        return QStringLiteral("String");
    case FieldKind::Integer:
        return QStringLiteral("Integer");
    case FieldKind::Blob:
        return QStringLiteral("Blob");
    }
    return {};
}

QString typeName(int typeId)
{
    switch (typeId) {
    case QMetaType::QString:
    case QMetaType::QChar:
        return QStringLiteral("String");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QStringLiteral("Integer");
    case QMetaType::UInt:
        return QStringLiteral("LongWord");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("LargeInt");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("Float");
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::QByteArray:
        return QStringLiteral("Blob");
    case QMetaType::QDate:
        return QStringLiteral("Date");
    case QMetaType::QTime:
        return QStringLiteral("Time");
    case QMetaType::QDateTime:
        return QStringLiteral("DateTime");
    default:
        return QStringLiteral("Unknown");
    }
}

bool accepts(FieldKind kind, int typeId)
{
    switch (kind) {
    case FieldKind::Text:
        return typeId == QMetaType::QString || typeId == QMetaType::QChar;
    case FieldKind::Integer:
        // Up to 32 bits, signed or not: ODBC drivers report some integer columns as unsigned
        // (SQL Server's tinyint).
        return typeId == QMetaType::Int || typeId == QMetaType::Short || typeId == QMetaType::UShort
            || typeId == QMetaType::SChar || typeId == QMetaType::UChar || typeId == QMetaType::UInt;
    case FieldKind::Blob:
        return typeId == QMetaType::QByteArray || typeId == QMetaType::QString;
    }
    return false;
}

// A value as the dataset holds it: an invalid variant for null, otherwise of the field's kind.
QVariant normalised(FieldKind kind, const QVariant &value)
{
    if (isNull(value))
        return {};
    switch (kind) {
    case FieldKind::Text:
        return value.toString();
    case FieldKind::Integer:
        // An unsigned value past the int range keeps its value.
        return value.typeId() == QMetaType::UInt ? QVariant(value.toLongLong()) : QVariant(value.toInt());
    case FieldKind::Blob:
        return value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
    }
    return {};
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

QString displayOf(const QVariant &value)
{
    if (isNull(value))
        return {};
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

} // namespace

struct Dataset::Row
{
    QVariant key;
    std::array<QVariant, kFieldCount> values;
    bool photoLoaded = false;
    std::bitset<kFieldCount> changed;
    bool insertUnconfirmed = false; // sent once, but the connection was lost before the server answered
};

Dataset::Dataset(Connection *connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_sql(QString::fromLatin1(kDefaultStatement))
    , m_photos(photoCacheBytesSetting())
{
}

Dataset::~Dataset() = default;

void Dataset::fail(const QString &message) const
{
    throw Error(name() + QStringLiteral(": ") + message);
}

void Dataset::failOnServer(const QSqlError &error) const
{
    const QString message = serverMessage(error);
    // The statements of a lost connection cannot be reused; they are prepared again after reconnecting.
    m_prepared.clear();
    // Inside a batch the transaction is rolled back first; runBatch asks about the server then.
    if (!m_inBatch && m_connection->checkLost())
        throw Error(lostConnectionMessage());
    throw Error(message);
}

QString Dataset::lostConnectionMessage()
{
    return QStringLiteral("ADOQuery1: Connection to the server was lost: this command's changes were not confirmed, "
                          "and the record being edited keeps its typed values. The next command connects again");
}

QSqlDatabase Dataset::database() const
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

void Dataset::requireActive() const
{
    if (m_state == State::Inactive)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Dataset::requireEditing() const
{
    if (m_state != State::Edit && m_state != State::Insert)
        fail(QStringLiteral("Dataset not in edit or insert mode"));
}

void Dataset::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void Dataset::notify()
{
    Q_EMIT recordChanged();
}

QSqlQuery &Dataset::prepared(const QString &sql) const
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

QString Dataset::table() const
{
    return QString::fromLatin1(kEnrolTable);
}

void Dataset::setStatement(const QString &sql, const QVariantList &params)
{
    close();
    m_sql = sql;
    m_params = params;
}

void Dataset::open()
{
    if (isActive())
        return;
    load();
    m_cursor = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    m_modified = false;
    setState(State::Browse);
    notify();
}

void Dataset::load()
{
    QSqlDatabase db = database();
    QSqlDriver *driver = db.driver();

    // The columns first, without rows, so that the photos need not travel with the snapshot.
    QSqlQuery probe(db);
    probe.setForwardOnly(true);
    if (!probe.prepare(QStringLiteral("SELECT * FROM (") + m_sql + QStringLiteral(") q WHERE 1 = 0")))
        failOnServer(probe.lastError());
    for (const QVariant &value : std::as_const(m_params))
        probe.addBindValue(value);
    if (!probe.exec())
        failOnServer(probe.lastError());
    const QSqlRecord record = probe.record();
    probe.finish();

    const auto &fields = enrolFields();
    std::array<int, kFieldCount> position{};
    QStringList selected;
    m_keyColumn.clear();
    m_updateStatements.clear();
    for (int c = 0; c < record.count(); ++c) {
        if (record.fieldName(c).compare(QLatin1StringView(kKeyColumn), Qt::CaseInsensitive) == 0)
            m_keyColumn = driver->escapeIdentifier(record.fieldName(c), QSqlDriver::FieldName);
    }
    for (int f = 0; f < kFieldCount; ++f) {
        const int c = record.indexOf(QString::fromLatin1(fields[f].name)); // case-insensitive
        if (c < 0)
            fail(QStringLiteral("Field '%1' not found").arg(QString::fromLatin1(fields[f].name)));
        const int typeId = record.field(c).metaType().id();
        if (!accepts(fields[f].kind, typeId))
            fail(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                     .arg(QString::fromLatin1(fields[f].name), kindName(fields[f].kind), typeName(typeId)));
        m_columns[f] = driver->escapeIdentifier(record.fieldName(c), QSqlDriver::FieldName);
    }

    const bool lazyPhotos = !m_keyColumn.isEmpty();
    if (!m_keyColumn.isEmpty())
        selected << m_keyColumn;
    for (int f = 0; f < kFieldCount; ++f) {
        if (f == kPhoto && lazyPhotos) {
            position[f] = -1;
            continue;
        }
        position[f] = int(selected.size());
        selected << m_columns[f];
    }

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) + QStringLiteral(" FROM (") + m_sql
                       + QStringLiteral(") q")))
        failOnServer(query.lastError());
    for (const QVariant &value : std::as_const(m_params))
        query.addBindValue(value);
    if (!query.exec())
        failOnServer(query.lastError());

    std::vector<std::unique_ptr<Row>> rows;
    if (query.size() > 0)
        rows.reserve(size_t(query.size()));
    while (query.next()) {
        auto row = std::make_unique<Row>();
        if (lazyPhotos)
            row->key = query.value(0);
        for (int f = 0; f < kFieldCount; ++f) {
            if (position[f] >= 0)
                row->values[f] = normalised(fields[f].kind, query.value(position[f]));
        }
        row->photoLoaded = !lazyPhotos;
        rows.push_back(std::move(row));
    }
    if (query.lastError().isValid())
        failOnServer(query.lastError());
    m_rows = std::move(rows);
    m_pending.reset();
    m_photos.clear();
}

void Dataset::close()
{
    if (m_state == State::Inactive)
        return;
    m_rows.clear();
    m_pending.reset();
    m_photos.clear();
    m_prepared.clear();
    m_cursor = -1;
    m_bof = m_eof = false;
    m_modified = false;
    setState(State::Inactive);
    notify();
}

void Dataset::settle()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert) {
        Q_EMIT updateRecordRequested();
        if (m_modified)
            post();
        else
            cancel();
    }
}

void Dataset::first()
{
    settle();
    m_cursor = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    notify();
}

void Dataset::last()
{
    settle();
    m_cursor = int(m_rows.size()) - 1;
    m_eof = true;
    m_bof = m_rows.empty();
    notify();
}

void Dataset::prior()
{
    settle();
    if (m_bof)
        return;
    if (m_cursor > 0) {
        --m_cursor;
        m_bof = m_eof = false;
    } else {
        m_bof = true;
        m_eof = false;
    }
    notify();
}

void Dataset::next()
{
    settle();
    if (m_eof)
        return;
    if (m_cursor + 1 < int(m_rows.size())) {
        ++m_cursor;
        m_bof = m_eof = false;
    } else {
        m_eof = true;
        m_bof = false;
    }
    notify();
}

int Dataset::recordCount() const
{
    requireActive();
    return int(m_rows.size());
}

bool Dataset::isEmpty() const
{
    return m_rows.empty();
}

int Dataset::recNo() const
{
    return m_cursor;
}

void Dataset::edit()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_rows.empty()) {
        insert();
        return;
    }
    m_pending = std::make_unique<Row>(*m_rows[size_t(m_cursor)]);
    m_pending->changed.reset();
    m_modified = false;
    setState(State::Edit);
    notify();
}

void Dataset::insert()
{
    settle();
    m_beforeInsert = m_cursor;
    m_pending = std::make_unique<Row>();
    m_pending->photoLoaded = true;
    m_modified = false;
    setState(State::Insert);
    notify();
}

void Dataset::post()
{
    requireEditing();
    Q_EMIT updateRecordRequested();
    if (m_state == State::Insert) {
        writeInsert();
        cachePhoto(*m_pending);
        m_rows.push_back(std::move(m_pending));
        m_cursor = int(m_rows.size()) - 1;
    } else {
        writeUpdate();
        if (m_inBatch && !m_batchBackup.contains(m_cursor))
            m_batchBackup[m_cursor] = std::make_unique<Row>(*m_rows[size_t(m_cursor)]);
        m_pending->changed.reset();
        cachePhoto(*m_pending);
        *m_rows[size_t(m_cursor)] = std::move(*m_pending);
        m_pending.reset();
    }
    m_modified = false;
    m_bof = m_eof = m_rows.empty();
    setState(State::Browse);
    notify();
}

void Dataset::cancel()
{
    if (m_state == State::Edit) {
        m_pending.reset();
    } else if (m_state == State::Insert) {
        m_pending.reset();
        m_cursor = m_rows.empty() ? -1 : std::clamp(m_beforeInsert, 0, int(m_rows.size()) - 1);
    } else {
        return;
    }
    m_modified = false;
    m_bof = m_eof = m_rows.empty();
    setState(State::Browse);
    notify();
}

void Dataset::remove()
{
    requireActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    writeDelete();
    m_pending.reset();
    m_rows.erase(m_rows.begin() + m_cursor);
    m_cursor = m_rows.empty() ? -1 : std::min(m_cursor, int(m_rows.size()) - 1);
    m_modified = false;
    m_bof = m_eof = m_rows.empty();
    setState(State::Browse);
    notify();
}

const Dataset::Row *Dataset::currentRow() const
{
    if (m_pending)
        return m_pending.get();
    if (m_cursor < 0 || m_cursor >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(m_cursor)].get();
}

Dataset::Row *Dataset::originalRow() const
{
    if (m_state == State::Insert || m_cursor < 0 || m_cursor >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(m_cursor)].get();
}

QVariant Dataset::storedPhoto(const QVariant &key) const
{
    if (const QVariant *held = m_photos.find(key))
        return *held;
    QSqlQuery &query = prepared(QStringLiteral("SELECT ") + m_columns[kPhoto] + QStringLiteral(" FROM ") + table()
                                + QStringLiteral(" WHERE ") + m_keyColumn + QStringLiteral(" = ?"));
    query.addBindValue(key);
    if (!query.exec())
        failOnServer(query.lastError());
    // A row removed by another desk since the snapshot shows no photo.
    const QVariant value = query.next() ? normalised(FieldKind::Blob, query.value(0)) : QVariant();
    query.finish();
    // The record being edited keeps the photo it read, whatever else the cache takes in.
    if (m_keepFetchedPhotos) {
        m_photos.pin(m_state == State::Edit && m_pending ? m_pending->key : QVariant());
        m_photos.insert(key, value);
    }
    return value;
}

QVariant Dataset::rowPhoto(const Row &row) const
{
    return row.photoLoaded ? row.values[kPhoto] : storedPhoto(row.key);
}

void Dataset::cachePhoto(Row &row)
{
    if (m_keyColumn.isEmpty() || !row.photoLoaded)
        return;
    m_photos.insert(row.key, row.values[kPhoto]);
    row.values[kPhoto] = QVariant();
    row.photoLoaded = false;
}

QVariant Dataset::valueAt(int field) const
{
    const Row *row = currentRow();
    if (!row)
        return {};
    if (field == kPhoto && !row->photoLoaded) {
        // An unchanged photo of a record being edited is the stored one, read before the edit
        // or now; the pending record keeps its own copy.
        const Row *source = (row == m_pending.get()) ? originalRow() : row;
        if (!source)
            return {};
        const QVariant value = rowPhoto(*source);
        if (row != source) {
            m_pending->values[kPhoto] = value;
            m_pending->photoLoaded = true;
        }
        return value;
    }
    return row->values[size_t(field)];
}

QVariant Dataset::keyAt(int position) const
{
    requireActive();
    return m_rows.at(size_t(position))->key;
}

QString Dataset::displayTextAt(int position, QStringView field) const
{
    requireActive();
    const int index = fieldIndex(field);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field.toString()));
    const Row &row = *m_rows.at(size_t(position));
    return displayOf(index == kPhoto ? rowPhoto(row) : row.values[size_t(index)]);
}

QVariant Dataset::fieldValueAt(int position, QStringView field) const
{
    requireActive();
    const int index = fieldIndex(field);
    if (index < 0 || index == kPhoto)
        fail(QStringLiteral("Field '%1' not found").arg(field.toString()));
    return m_rows.at(size_t(position))->values[size_t(index)];
}

QByteArray Dataset::photoAt(int position) const
{
    requireActive();
    return rowPhoto(*m_rows.at(size_t(position))).toByteArray();
}

QByteArray Dataset::photoByKey(const QVariant &key) const
{
    if (m_keyColumn.isEmpty())
        return {};
    return storedPhoto(key).toByteArray();
}

void Dataset::setFieldValue(QStringView field, const QVariant &value)
{
    const int index = fieldIndex(field);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field.toString()));
    requireEditing();
    const FieldDef &def = enrolFields()[size_t(index)];
    QVariant stored = normalised(def.kind, value);
    if (def.kind == FieldKind::Text && stored.isValid())
        stored = cutToWidth(core::cleanText(stored.toString()), def.width);
    if (index == kPhoto && !m_pending->photoLoaded)
        valueAt(kPhoto); // the original is needed to recognise another desk's change
    m_pending->values[size_t(index)] = stored;
    m_pending->changed.set(size_t(index));
    if (index == kPhoto)
        m_pending->photoLoaded = true;
    m_modified = true;
    notify();
}

QVariant Dataset::fieldValue(QStringView field) const
{
    const int index = fieldIndex(field);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(field.toString()));
    return valueAt(index);
}

QString Dataset::displayText(QStringView field) const
{
    return displayOf(fieldValue(field));
}

QByteArray Dataset::photo() const
{
    return valueAt(kPhoto).toByteArray();
}

QByteArray Dataset::photoWithoutKeeping() const
{
    const QScopedValueRollback keep(m_keepFetchedPhotos, false);
    return valueAt(kPhoto).toByteArray();
}

bool Dataset::isPhotoNull() const
{
    return isNull(valueAt(kPhoto));
}

void Dataset::loadPhotoFromFile(const QString &path)
{
    requireEditing();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open file %1").arg(path));
    setPhoto(file.readAll());
}

void Dataset::setPhoto(const QByteArray &bytes)
{
    requireEditing();
    // An empty file is an empty photo, not a missing one.
    setFieldValue(u"Photo", bytes.isNull() ? QByteArray("") : bytes);
}

void Dataset::execSavepoint(Savepoint step)
{
    // SQL Server names its savepoints through SAVE and ROLLBACK TRANSACTION and has no release.
    const bool sqlServer = m_connection->kind() == ServerKind::SqlServer;
    QString sql;
    switch (step) {
    case Savepoint::Set:
        sql = sqlServer ? QStringLiteral("SAVE TRANSACTION tolvane_row") : QStringLiteral("SAVEPOINT tolvane_row");
        break;
    case Savepoint::Undo:
        sql = sqlServer ? QStringLiteral("ROLLBACK TRANSACTION tolvane_row") : QStringLiteral("ROLLBACK TO SAVEPOINT tolvane_row");
        break;
    case Savepoint::Release:
        if (sqlServer)
            return;
        sql = QStringLiteral("RELEASE SAVEPOINT tolvane_row");
        break;
    }
    QSqlQuery query(database());
    if (!query.exec(sql))
        failOnServer(query.lastError());
}

void Dataset::execWrite(const QString &sql, const QVariantList &values, bool expectKey, QVariant *key)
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
    const int affected = query.numRowsAffected();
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
        throw Error(QStringLiteral("Row cannot be located for updating: it was changed or removed by another desk "
                                   "since it was read. Nothing was saved; refresh to see the current data"));
    throw Error(QStringLiteral("The row cannot be told apart from %1 other rows holding the same values, so nothing "
                               "was changed")
                    .arg(affected - 1));
}

void Dataset::runBatch(const std::function<void()> &walk)
{
    settle();
    QSqlDatabase db = database();
    const int cursor = m_cursor;
    const bool bof = m_bof;
    const bool eof = m_eof;
    const size_t rowCount = m_rows.size();
    if (!db.transaction())
        failOnServer(db.lastError());
    m_inBatch = true;
    const auto endBatch = qScopeGuard([this] {
        m_inBatch = false;
        m_batchBackup.clear();
    });
    try {
        walk();
        settle();
        if (!db.commit())
            failOnServer(db.lastError());
    } catch (...) {
        // Nothing of the walk is kept: not on the server, not in the snapshot.
        db.rollback();
        m_pending.reset();
        m_photos.clear(); // it may hold photos the batch wrote
        for (auto &[position, row] : m_batchBackup)
            *m_rows[size_t(position)] = std::move(*row);
        m_rows.resize(rowCount);
        m_cursor = cursor;
        m_bof = bof;
        m_eof = eof;
        m_modified = false;
        setState(State::Browse);
        notify();
        m_inBatch = false;
        m_prepared.clear();
        if (m_connection->checkLost())
            throw Error(lostConnectionMessage());
        throw;
    }
}

bool Dataset::adoptLandedInsert()
{
    QList<ColumnValue> match;
    for (int f = 0; f < kFieldCount; ++f) {
        // SQL Server cannot compare its image columns.
        if (m_pending->changed.test(size_t(f)) && !(f == kPhoto && m_connection->kind() == ServerKind::SqlServer))
            match.append({m_columns[f], m_pending->values[f]});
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
    m_pending->key = key;
    m_pending->changed.reset();
    m_pending->photoLoaded = true;
    m_pending->insertUnconfirmed = false;
    return true;
}

void Dataset::writeInsert()
{
    if (m_pending->insertUnconfirmed && !m_keyColumn.isEmpty()) {
        // Sending it again blindly could store the candidate twice.
        if (adoptLandedInsert()) {
            Q_EMIT notice(QStringLiteral("ADOQuery1: The record sent before the connection was lost had reached the "
                                         "server; it was not saved a second time"));
            return;
        }
    }
    const bool repeated = m_pending->insertUnconfirmed;
    const auto &fields = enrolFields();
    QList<ColumnValue> set;
    for (int f = 0; f < kFieldCount; ++f) {
        if (m_pending->changed.test(size_t(f)))
            set.append({m_columns[f], bindable(fields[f].kind, m_pending->values[f])});
    }
    const BoundStatement statement = buildInsert(m_connection->kind(), table(), set, m_keyColumn);
    QVariant key;
    try {
        if (m_keyColumn.isEmpty()) {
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
        if (e.message() == lostConnectionMessage())
            m_pending->insertUnconfirmed = true;
        throw;
    }
    m_pending->key = key;
    m_pending->changed.reset();
    m_pending->photoLoaded = true;
    m_pending->insertUnconfirmed = false;
    if (repeated)
        Q_EMIT notice(QStringLiteral("ADOQuery1: The record sent before the connection was lost had not reached the "
                                     "server; it has been saved now"));
}

void Dataset::writeUpdate()
{
    const auto &fields = enrolFields();
    const Row *original = originalRow();
    if (m_pending->changed.none())
        return; // nothing typed: the row stays as it is

    // Keyed rows are matched on what this desk changes; keyless rows on every non-blob column.
    // SQL Server cannot compare its image columns.
    std::bitset<kFieldCount> compared = m_keyColumn.isEmpty() ? ~std::bitset<kFieldCount>() : m_pending->changed;
    if (m_keyColumn.isEmpty() || m_connection->kind() == ServerKind::SqlServer)
        compared.reset(kPhoto);
    // The photo read lives in the photo cache, the other values in the row.
    const auto readValue = [&](int f) { return f == kPhoto ? rowPhoto(*original) : original->values[f]; };
    std::bitset<kFieldCount> nulls;
    for (int f = 0; f < kFieldCount; ++f) {
        if (compared.test(size_t(f)) && isNull(readValue(f)))
            nulls.set(size_t(f));
    }

    // The statement's text depends only on which columns are set and which compared values are
    // null: a walk over many rows builds it once and sends one execute per row.
    const quint64 shape = (quint64(m_pending->changed.to_ulong()) << 32) | (quint64(compared.to_ulong()) << 16)
        | quint64(nulls.to_ulong());
    QString &sql = m_updateStatements[shape];
    if (sql.isEmpty()) {
        QList<ColumnValue> set;
        QList<ColumnValue> match;
        if (!m_keyColumn.isEmpty())
            match.append({m_keyColumn, 0});
        for (int f = 0; f < kFieldCount; ++f) {
            if (m_pending->changed.test(size_t(f)))
                set.append({m_columns[f], {}});
            if (compared.test(size_t(f)))
                match.append({m_columns[f], nulls.test(size_t(f)) ? QVariant() : QVariant(0)});
        }
        sql = buildUpdate(table(), set, match).sql;
    }

    // Values in the statement's order: the set columns, the key, then each compared value that is not null.
    QVariantList values;
    values.reserve(2 * kFieldCount + 1);
    for (int f = 0; f < kFieldCount; ++f) {
        if (m_pending->changed.test(size_t(f)))
            values << bindable(fields[f].kind, m_pending->values[f]);
    }
    if (!m_keyColumn.isEmpty())
        values << original->key;
    for (int f = 0; f < kFieldCount; ++f) {
        if (compared.test(size_t(f)) && !nulls.test(size_t(f)))
            values << readValue(f);
    }
    execWrite(sql, values, false, nullptr);
}

void Dataset::writeDelete()
{
    Row *original = originalRow();
    QList<ColumnValue> match;
    if (!m_keyColumn.isEmpty())
        match.append({m_keyColumn, original->key});
    for (int f = 0; f < kFieldCount; ++f) {
        if (f != kPhoto)
            match.append({m_columns[f], original->values[f]});
    }
    const BoundStatement statement = buildDelete(table(), match);
    execWrite(statement.sql, statement.values, false, nullptr);
}

} // namespace tolvane::db
