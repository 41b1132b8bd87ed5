#pragma once

#include "rowstatements.h"
#include "serverkind.h"

#include <QList>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

namespace tolvane::db {

/// @brief What one statement gave back: the rows of its result (RETURNING, OUTPUT or SELECT) and how many rows it changed.
struct StatementResult
{
    std::vector<QVariantList> rows;
    qint64 affected = 0;
};

/// @brief A statement's rows, read once from front to back without holding them.
///
/// While rows are left, the connection is the stream's alone; the store reads what is left
/// before it sends anything else.
class RowSource
{
public:
    virtual ~RowSource() = default;
    /// Moves to the next row; false at the end. Throws the server's reason when the rows end early.
    virtual bool next() = 0;
    /// The current row's value of @p column: texts as strings, integers as numbers, blobs as
    /// bytes, nulls as null values of the column's type.
    virtual QVariant value(int column) const = 0;
};

/// @brief The one road of a connection to its database: every statement of the window, the
/// batches and the command line goes through it.
///
/// It is chosen once, when the connection opens: PostgreSQL through libpq on a connection of
/// its own (see PostgresStore), the embedded database and ODBC through Qt's drivers (see
/// QtStore). Its errors carry their kind: another desk's deadlock, serialisation failure or
/// lock wait gives concurrencyMessage(); a write refused by a read-only server gives
/// readOnlyMessage(); a server gone away gives lostConnectionMessage()
/// as ErrorKind::ConnectionLost, after which the store is closed.
class RecordStore
{
public:
    virtual ~RecordStore() = default;
    RecordStore() = default;
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    virtual ServerKind kind() const = 0;
    /// Whether the connection is open; false once the store learnt that the server went away.
    virtual bool isOpen() const = 0;
    /// After a failure: whether the server has gone away (asked of the server where the road
    /// cannot tell by itself). A lost connection is closed.
    virtual bool checkLost() = 0;
    /// @p name quoted as the server takes an identifier.
    virtual QString quoteIdentifier(const QString &name) const = 0;

    /// Opens @p statement's rows as a stream.
    virtual std::unique_ptr<RowSource> openRows(const BoundStatement &statement) = 0;
    /// The columns of @p statement's result (names and types), read without its rows.
    virtual QSqlRecord columnsOf(const BoundStatement &statement) = 0;
    /// Runs @p statement inside the open transaction, or on its own outside one.
    virtual StatementResult run(const BoundStatement &statement) = 0;
    /// Runs @p statement in a transaction of its own, committed when it succeeds; inside an
    /// open transaction, as run() does.
    virtual StatementResult runAlone(const BoundStatement &statement) = 0;

    /// Opens a transaction; the statements up to commit() or rollback() belong to it.
    virtual void begin() = 0;
    virtual void commit() = 0;
    /// Undoes the open transaction; never throws (a lost connection has undone it already).
    virtual void rollback() noexcept = 0;
    virtual bool inTransaction() const = 0;

    /// Sends @p statements as one unit without waiting for their answers (as many units ahead
    /// as unitsAhead() allows); readUnit() reads the oldest unit's answers. After a refusal the
    /// rest of its unit is skipped.
    virtual void sendUnit(const std::vector<BoundStatement> &statements) = 0;
    /// The oldest unit's answers: empty when every statement went through, else the first
    /// refusal's reason. Throws ConnectionLost when the server went away.
    virtual QString readUnit() = 0;
    /// How many units may wait for their answers: none where the road cannot send ahead.
    virtual int unitsAhead() const = 0;

    /// The keys one readPhotos() statement takes at most.
    static constexpr int kPhotoGroup = 200;
    /// The photos of the rows keyed @p keys (at most kPhotoGroup) from @p photoColumn of
    /// @p table, in one statement, in the order of @p keys: an invalid value for a row gone meanwhile.
    QVariantList readPhotos(const QString &table, const QString &keyColumn, const QString &photoColumn,
                            const QVariantList &keys);
    /// Runs @p walk in one transaction: committed whole, or rolled back whole on any error,
    /// which propagates (as a lost connection when the server went away).
    void runBatch(const std::function<void()> &walk);

    /// The text of the error raised when the server went away during a command.
    static QString lostConnectionMessage();
    /// The text of the error raised when another desk's work crossed this one's.
    static QString concurrencyMessage();
    /// The text of the error raised when a write reached a read-only server (a standby).
    static QString readOnlyMessage();
};

/// Whether the SQLSTATE @p code (or SQL Server's error number) says that another desk's work
/// crossed this one's: a deadlock or a serialisation failure.
bool crossedByAnotherDesk(const QString &code);
/// Whether @p code says that a lock wait ran out of its time (SQLSTATE 55P03).
bool lockTimedOut(const QString &code);

} // namespace tolvane::db
