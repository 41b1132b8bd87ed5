#pragma once

#include "postgreslink.h"
#include "recordstore.h"

#include <deque>
#include <memory>

namespace tolvane::db {

class PostgresRows;

/// @brief The record store on PostgreSQL: a libpq connection of the program's own, safe behind a connection pooler.
///
/// Values are bound by libpq (PQsendQueryParams with unnamed statements): no statement is kept
/// prepared on the server, nothing is set for the session, and nothing outlives the transaction
/// that made it, so that a pooler in transaction mode may hand each transaction to another
/// server connection. Every transaction it opens starts with `SET LOCAL lock_timeout`, sent in
/// one pipeline with its first statement; a single save runs as BEGIN, SET LOCAL, the
/// statement and COMMIT in one round trip. Waits are bounded as PostgresLink bounds them.
class PostgresStore : public RecordStore
{
public:
    /// Opens with @p opening; every transaction waits at most @p lockTimeout for a row lock.
    PostgresStore(const LinkOpening &opening, std::chrono::milliseconds answerTimeout,
                  std::chrono::milliseconds lockTimeout);
    ~PostgresStore() override;

    ServerKind kind() const override { return ServerKind::PostgreSql; }
    bool isOpen() const override { return m_link.isOpen(); }
    /// Whether the connection is encrypted (TLS).
    bool encrypted() const;
    bool checkLost() override;
    QString quoteIdentifier(const QString &name) const override;

    std::unique_ptr<RowSource> openRows(const BoundStatement &statement) override;
    QSqlRecord columnsOf(const BoundStatement &statement) override;
    StatementResult run(const BoundStatement &statement) override;
    StatementResult runAlone(const BoundStatement &statement) override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    bool inTransaction() const override { return m_transaction != Transaction::None; }
    void sendUnit(const std::vector<BoundStatement> &statements) override;
    QString readUnit() override;
    int unitsAhead() const override { return 2; }

    /// The text of the error when the server did not answer within the answer time-out and
    /// took the cancel.
    static QString cancelledMessage(int seconds);

private:
    friend class PostgresRows;
    enum class Transaction { None, Pending, Open };

    /// @brief What the server answered to one unit.
    struct Answer
    {
        std::vector<StatementResult> results; // one a statement
        QSqlRecord columns;                   // of the last statement that gave rows
        QString error;                        // the first refusal's text, as the store raises it
    };

    /// Queues @p statement, led by the transaction's opening when it is still to be sent;
    /// returns how many statements were queued.
    int queue(const BoundStatement &statement, bool binaryResults, bool withOpening = true);
    void queueText(const QString &sql);
    /// Sends the queued unit with its sync point.
    void sendQueued();
    /// Reads one unit's answers; throws the lost connection.
    Answer readAnswer(int statements);
    [[noreturn]] void lost();
    /// Reads what is left of an open stream, so that the connection is free for the next unit.
    void endStream();
    QString lockStatement() const;
    /// Sends the opening of a transaction begun but not sent yet, as a unit of its own.
    void openPendingTransaction();
    /// The text a refusal of the server raises; throws the lost connection for a refusal that ended it.
    QString refusal(const PGresult *result);

    PostgresLink m_link;
    std::chrono::milliseconds m_lockTimeout;
    Transaction m_transaction = Transaction::None;
    std::deque<int> m_unitsSent; // statements of each unit sent with sendUnit(), oldest first
    PostgresRows *m_stream = nullptr;
};

} // namespace tolvane::db
