#pragma once

#include "recordstore.h"

#include <QSqlDatabase>

#include <deque>
#include <map>
#include <memory>
#include <set>

class QSqlError;
class QSqlQuery;

namespace tolvane::db {

class QtRows;

/// @brief The record store on Qt's SQL drivers: the embedded database (SQLite) and servers reached through ODBC.
///
/// Statements are prepared once and kept, one a text, for as long as the connection lasts.
/// The store owns every statement and stream it made, and frees them before it closes its
/// connection, so that no driver is asked to free a statement of a connection already gone.
class QtStore : public RecordStore
{
public:
    /// Takes over the open Qt connection named @p connectionName, which it removes when destroyed.
    QtStore(const QString &connectionName, ServerKind kind);
    ~QtStore() override;

    ServerKind kind() const override { return m_kind; }
    bool isOpen() const override;
    bool checkLost() override;
    QString quoteIdentifier(const QString &name) const override;

    std::unique_ptr<RowSource> openRows(const BoundStatement &statement) override;
    QSqlRecord columnsOf(const BoundStatement &statement) override;
    StatementResult run(const BoundStatement &statement) override;
    StatementResult runAlone(const BoundStatement &statement) override { return run(statement); }
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    bool inTransaction() const override { return m_inTransaction; }
    void sendUnit(const std::vector<BoundStatement> &statements) override;
    QString readUnit() override;
    int unitsAhead() const override { return 0; }

    /// Qt's connection, for what only its driver tells (its connection text, say).
    QSqlDatabase database() const;

private:
    friend class QtRows;

    QSqlQuery &prepared(const QString &sql);
    /// Throws the server's reason for @p error, or the lost connection when the server went away.
    [[noreturn]] void fail(const QSqlError &error);
    /// Frees every statement and stream, then closes the connection.
    void close();

    QString m_name;
    ServerKind m_kind;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    std::set<QtRows *> m_streams;
    bool m_inTransaction = false;
    std::deque<QString> m_answers; // of the units sent, oldest first
};

/// The server's text for @p error, or a sentence of ours when the driver gave none.
QString serverMessage(const QSqlError &error);

} // namespace tolvane::db
