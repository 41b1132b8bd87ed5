#pragma once

#include "core/enrolfields.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <array>
#include <bitset>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;
class QSqlRecord;
typedef struct pg_conn PGconn;

namespace tolvane::db {

/// Whether the server ended the work because another desk's work crossed it: a deadlock or a
/// serialisation failure (SQLSTATE 40001 or 40P01 from PostgreSQL's own driver, error 1205 from
/// SQL Server's). Qt's ODBC driver passes on no SQLSTATE, so the same failure of PostgreSQL
/// reached through ODBC shows the server's text.
bool crossedByAnotherDesk(const QSqlError &error);

class Connection;
class LibpqPipeline;
struct ColumnValue;

/// @brief One record of the enrolment dataset as held on the desk: its key, values and what was typed.
struct RecordValues
{
    QVariant key;
    std::array<QVariant, core::kFieldCount> values;
    bool photoLoaded = false;
    std::bitset<core::kFieldCount> changed;
    bool insertUnconfirmed = false; ///< sent once, but the connection was lost before the server answered
};

/// @brief Sends the enrolment dataset's reads and writes to the server.
///
/// It owns every statement the dataset sends (their texts and a cache of prepared ones per
/// shape of write), the optimistic checks that refuse a write to a row another desk changed,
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
    /// statement, by key's text; a row gone meanwhile is not among them.
    QHash<QString, QVariant> readPhotos(const QVariantList &keys);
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

    /// Drops the prepared statements (the dataset closed).
    void reset();

    /// The text of the refusal of a write to @p record's row, which another desk changed or removed.
    static QString conflictMessage(const QString &record);
    /// A record as a message names it: its name, then its card number in brackets when it has one.
    static QString recordName(const std::array<QVariant, core::kFieldCount> &values);

private:
    enum class Savepoint { Set, Undo, Release };

    /// Updates of one shape held back in a batch, to go to the server in one statement.
    struct UpdateGroup
    {
        std::bitset<core::kFieldCount> set;
        std::bitset<core::kFieldCount> compared;
        QVariantList values; // row after row: the key, the set values, the values read
        QVariantList keys;
        QStringList records; // each row's record as a refusal names it
        qsizetype bytes = 0;
        int rows() const { return int(keys.size()); }
    };

    /// Throws the server's reason for @p error, or the lost connection when the server went away.
    [[noreturn]] void failOnServer(const QSqlError &error);
    QSqlDatabase database();
    QSqlQuery &prepared(const QString &sql);
    void execSavepoint(Savepoint step);
    void execWrite(const QString &sql, const QVariantList &values, bool expectKey, QVariant *key,
                   const QString &record = {}, bool countReturned = false);
    bool groupsUpdates() const;
    void holdUpdate(const RecordValues &record, const RecordValues &original, const std::bitset<core::kFieldCount> &compared,
                    const std::function<QVariant(int)> &readValue);
    void sendGroup(UpdateGroup &group);
    /// Sends every held update; a statement that must see them, or the commit, comes after.
    void sendHeldUpdates();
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
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    quint64 m_preparedGeneration = 0; // the connection's generation the statements belong to
    std::map<quint64, QString> m_updateStatements; // update texts by the shape of the write
    bool m_inBatch = false;
    std::map<quint64, UpdateGroup> m_heldUpdates; // by the shape of the write
    QSet<QString> m_heldKeys; // a row is held once: a second write to it sends what is held first
};

/// @brief Inserts many rows of the same columns inside the caller's transaction: a group of rows
/// a statement on a server, a prepared statement a row on the embedded database.
///
/// A row the server refuses is named through @p refusal from the tag it was added with, as if
/// the rows had been sent one by one: a refused group is undone to its savepoint and sent again
/// row by row to find it. Through PostgreSQL's own driver the groups go down libpq's pipeline,
/// a few ahead of their answers, so that the desk reads the next rows while the server writes;
/// from the first add() until flush() returns, the connection is the inserts' alone.
class GroupInsert
{
public:
    using Refusal = std::function<QString(qint64 tag, const QString &reason)>;

    GroupInsert(Connection *connection, const QStringList &columns, Refusal refusal);
    ~GroupInsert();
    GroupInsert(const GroupInsert &) = delete;
    GroupInsert &operator=(const GroupInsert &) = delete;

    /// Adds one row of values in the order of the columns; a full group is sent.
    void add(const QVariantList &values, qint64 tag);
    /// Sends the rows still held and waits until the server has taken every row sent.
    void flush();

    /// The text of the error raised when the server went away during the inserts.
    static QString lostConnectionMessage();
    /// The groups sent down the pipeline ahead of their answers, at most; fewer when they hold
    /// large photos, so that the values held for a refusal stay bounded.
    static constexpr int kGroupsInFlight = 2;

private:
    /// @brief A group of rows: their values row after row, and each row's tag.
    struct Group
    {
        QVariantList values;
        QList<qint64> tags;
        qsizetype bytes = 0;
    };

    void sendHeld();
    void sendThroughQt(const Group &group);
    void readOldestAnswer();
    [[noreturn]] void refuse(const Group &group, const QString &reason);
    void execRow(QSqlQuery &query, const QVariantList &values, qint64 tag);
    void execOrFail(const QString &sql);

    Connection *m_connection;
    QStringList m_columns;
    Refusal m_refusal;
    int m_groupRows = 1;
    Group m_held;
    qsizetype m_sentBytes = 0; // of the groups in m_sent
    std::unique_ptr<QSqlQuery> m_single; // one row
    std::unique_ptr<QSqlQuery> m_full; // a full group
    std::unique_ptr<LibpqPipeline> m_pipeline; // PostgreSQL's own driver, from the first group sent until flush()
    std::deque<Group> m_sent; // sent down the pipeline, oldest first, their answers not read yet
};

/// The key of an update statement's shape: which columns are set, which are compared and which
/// compared values are null. Each set takes its own 16 bits.
quint64 updateShape(const std::bitset<core::kFieldCount> &set, const std::bitset<core::kFieldCount> &compared,
                    const std::bitset<core::kFieldCount> &nulls);

} // namespace tolvane::db
