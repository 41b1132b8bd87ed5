#pragma once

#include "core/enrolfields.h"
#include "heldupdates.h"
#include "recordvalues.h"

#include <QHash>
#include <QSqlRecord>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <array>
#include <bitset>
#include <functional>
#include <map>
#include <memory>

namespace tolvane::db {

class Connection;
class RecordStore;
struct ColumnValue;

/// @brief Sends the enrolment dataset's reads and writes to the server.
///
/// It owns every statement the dataset sends (their texts, built once per shape of write) and
/// sends them through the connection's record store; it owns the optimistic checks that refuse a write to a row another desk changed,
/// the batch transaction with the savepoint that guards a keyless row's write, and the
/// repeat-safety of an insert whose first sending was cut off. Its errors carry their kind;
/// the dataset raises them as they are. Inside a batch on a server, a keyed table's updates are
/// held and sent a group of rows a statement, so that a batch costs a few round trips per
/// thousand rows; the embedded database, which has no network, writes each row as it comes.
class RowWriter
{
public:
    /// How an insert ended.
    enum class InsertOutcome {
        Saved, ///< sent and confirmed
        SavedOnRepeat, ///< an earlier, cut-off sending had not landed; this one did
        FoundLanded, ///< an earlier, cut-off sending had landed; nothing was sent again
    };

    explicit RowWriter(Connection *connection);
    ~RowWriter();
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;

    /// The text of the error raised when the server went away during a command.
    static QString lostConnectionMessage();
    /// The text of the error raised when the server ended the work for a deadlock or a
    /// serialisation failure with another desk.
    static QString concurrencyMessage();

    /// The columns of @p sql's result, read without its rows.
    QSqlRecord columnsOf(const QString &sql, const QVariantList &params);
    /// Takes the server's spelling of the key column (empty: a keyless table) and of each field's column.
    void useColumns(const QString &keyColumn, const std::array<QString, core::kFieldCount> &columns);
    /// Whether the table has a key column, so that photos are read by key.
    bool keyed() const { return !m_keyColumn.isEmpty(); }
    /// Reads every row of @p sql: the key (keyed tables) and the field values as the server gives
    /// them; a keyed table's photos stay on the server (read them with readPhoto).
    void readRows(const QString &sql, const QVariantList &params,
                  const std::function<void(const QVariant &key, std::array<QVariant, core::kFieldCount> &values)> &row);
    /// The stored photo of the row keyed @p key as the server gives it; invalid for a row gone meanwhile.
    QVariant readPhoto(const QVariant &key);
    /// The stored photos of the rows keyed @p keys (at most kPhotoGroup of them) in one
    /// statement, in the order of @p keys; an invalid value for a row gone meanwhile.
    QVariantList readPhotos(const QVariantList &keys);
    /// The keys one readPhotos() statement takes.
    static constexpr int kPhotoGroup = 200;

    /// Inserts @p record's typed values and takes its new key. An insert whose earlier sending
    /// was cut off is first looked for, so that a candidate is never stored twice; a lost
    /// connection marks the record so.
    InsertOutcome insert(RecordValues &record);
    /// Writes @p record's typed values over the row @p original was read as; refuses when the
    /// row changed meanwhile. @p originalPhoto gives the photo read, asked only when compared.
    void update(const RecordValues &record, const RecordValues &original, const std::function<QVariant()> &originalPhoto);
    /// Deletes the row @p original was read as; refuses when the row changed meanwhile.
    void remove(const RecordValues &original);

    /// Runs @p walk in one transaction: committed whole, or rolled back whole on any error, after
    /// which @p undo restores the snapshot and the error propagates (as a lost connection when the
    /// server went away).
    void runBatch(const std::function<void()> &walk, const std::function<void()> &undo);
    bool inBatch() const { return m_inBatch; }

    /// Drops the updates held (the dataset closed).
    void reset();

    /// The text of the refusal of a write to @p record's row, which another desk changed or removed.
    static QString conflictMessage(const QString &record);
    /// A record as a message names it: its name, then its card number in brackets when it has one.
    static QString recordName(const std::array<QVariant, core::kFieldCount> &values);

private:
    enum class Savepoint { Set, Undo, Release };

    RecordStore &store();
    void execSavepoint(Savepoint step);
    void execWrite(const QString &sql, const QVariantList &values, bool expectKey, QVariant *key,
                   const QString &record = {}, bool countReturned = false);
    bool groupsUpdates() const;
    bool adoptLandedInsert(RecordValues &record);
    QString table() const;
    /// Whether the rows are the embedded database's with their photos kept apart (embeddedschema.h).
    bool photosApart() const;
    QString recordTable() const;
    void insertApart(const QList<ColumnValue> &set, QVariant &key);

    Connection *m_connection;
    // Column names as the server spells them, quoted for statements; empty key: keyless table.
    std::array<QString, core::kFieldCount> m_columns;
    QString m_keyColumn;
    std::map<quint64, QString> m_updateStatements; // update texts by the shape of the write
    bool m_inBatch = false;
    HeldUpdates m_held; // a batch's updates on a server
};

/// The key of an update statement's shape: which columns are set, which are compared and which
/// compared values are null. Each set takes its own 16 bits.
quint64 updateShape(const std::bitset<core::kFieldCount> &set, const std::bitset<core::kFieldCount> &compared,
                    const std::bitset<core::kFieldCount> &nulls);

} // namespace tolvane::db
