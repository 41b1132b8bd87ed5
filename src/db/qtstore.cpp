#include "qtstore.h"

#include "core/error.h"
#include "embeddedschema.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

namespace tolvane::db {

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

/// @brief The rows of one statement through Qt's driver, forward only.
class QtRows : public RowSource
{
public:
    QtRows(QtStore &store, const BoundStatement &statement)
        : m_store(store)
    {
        m_query.emplace(store.database());
        m_query->setForwardOnly(true);
        if (!m_query->prepare(statement.sql))
            store.fail(m_query->lastError());
        for (const QVariant &value : statement.values)
            m_query->addBindValue(value);
        if (!m_query->exec())
            store.fail(m_query->lastError());
        store.m_streams.insert(this);
    }
    ~QtRows() override { m_store.m_streams.erase(this); }

    bool next() override
    {
        if (!m_query)
            return false;
        if (m_query->next())
            return true;
        const QSqlError error = m_query->lastError();
        m_query.reset();
        if (error.isValid())
            m_store.fail(error);
        return false;
    }
    QVariant value(int column) const override { return m_query ? m_query->value(column) : QVariant(); }

    /// Frees the statement: the connection closes.
    void forget() { m_query.reset(); }

private:
    QtStore &m_store;
    std::optional<QSqlQuery> m_query;
};

QtStore::QtStore(const QString &connectionName, ServerKind kind)
    : m_name(connectionName)
    , m_kind(kind)
{
}

QtStore::~QtStore()
{
    close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase QtStore::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool QtStore::isOpen() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

void QtStore::close()
{
    m_prepared.clear();
    for (QtRows *rows : m_streams)
        rows->forget();
    m_answers.clear();
    m_inTransaction = false;
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = database();
        db.close();
    }
}

bool QtStore::checkLost()
{
    if (!isOpen())
        return true;
    if (m_kind == ServerKind::Embedded)
        return false; // a file does not go away between two statements
    {
        QSqlQuery probe(database());
        if (probe.exec(QStringLiteral("SELECT 1")))
            return false;
    }
    close();
    return true;
}

QString QtStore::quoteIdentifier(const QString &name) const
{
    return database().driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

namespace {

/// Whether another desk's work crossed this one's: a deadlock, a serialisation failure, or a lock
/// wait ended by the session's lock time-out (odbcwatch.h): SQL Server's error 1222, PostgreSQL's
/// through psqlODBC, which passes on its text alone.
bool crossedThroughQt(const QSqlError &error)
{
    return crossedByAnotherDesk(error.nativeErrorCode()) || error.nativeErrorCode().split(u';').contains(QStringLiteral("1222"))
        || error.databaseText().contains(QStringLiteral("due to lock timeout"));
}

/// Whether a write reached a read-only server: a PostgreSQL standby through psqlODBC, which
/// passes on the server's text alone (SQLSTATE 25006), or a read-only SQL Server database (error 3906).
bool readOnlyThroughQt(const QSqlError &error)
{
    return error.nativeErrorCode().split(u';').contains(QStringLiteral("3906"))
        || error.databaseText().contains(QStringLiteral("in a read-only transaction"));
}

} // namespace

void QtStore::fail(const QSqlError &error)
{
    const QString message = crossedThroughQt(error) ? concurrencyMessage()
        : readOnlyThroughQt(error)                  ? readOnlyMessage()
                                                    : serverMessage(error);
    // A statement that failed may be left unusable by its driver: each is prepared again.
    m_prepared.clear();
    // Inside a transaction, the batch rolls back first and asks about the server then.
    if (!m_inTransaction && checkLost())
        throw Error(lostConnectionMessage(), ErrorKind::ConnectionLost);
    throw Error(message);
}

QSqlQuery &QtStore::prepared(const QString &sql)
{
    auto &slot = m_prepared[sql];
    if (!slot) {
        slot = std::make_unique<QSqlQuery>(database());
        slot->setForwardOnly(true);
        if (!slot->prepare(sql)) {
            const QSqlError error = slot->lastError();
            m_prepared.erase(sql);
            fail(error);
        }
    }
    return *slot;
}

std::unique_ptr<RowSource> QtStore::openRows(const BoundStatement &statement)
{
    return std::make_unique<QtRows>(*this, statement);
}

QSqlRecord QtStore::columnsOf(const BoundStatement &statement)
{
    QSqlQuery probe(database());
    probe.setForwardOnly(true);
    if (!probe.prepare(QStringLiteral("SELECT * FROM (") + statement.sql + QStringLiteral(") q WHERE 1 = 0")))
        fail(probe.lastError());
    for (const QVariant &value : statement.values)
        probe.addBindValue(value);
    if (!probe.exec())
        fail(probe.lastError());
    const QSqlRecord record = probe.record();
    probe.finish();
    return record;
}

StatementResult QtStore::run(const BoundStatement &statement)
{
    // A statement without values runs as it is: psqlODBC wraps a prepared one in a savepoint of
    // its own, whose release would take a savepoint the statement sets with it.
    std::optional<QSqlQuery> direct;
    if (statement.values.isEmpty()) {
        direct.emplace(database());
        direct->setForwardOnly(true);
        if (!direct->exec(statement.sql))
            fail(direct->lastError());
    }
    QSqlQuery &query = direct ? *direct : prepared(statement.sql);
    if (!direct) {
        for (const QVariant &value : statement.values)
            query.addBindValue(value);
        if (!query.exec())
            fail(query.lastError());
    }
    StatementResult result;
    if (query.isSelect()) {
        const int columns = query.record().count();
        while (query.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row << query.value(c);
            result.rows.push_back(std::move(row));
        }
        if (query.lastError().isValid())
            fail(query.lastError());
    }
    result.affected = query.numRowsAffected();
    query.finish();
    return result;
}

void QtStore::begin()
{
    QSqlDatabase db = database();
    if (!db.transaction())
        fail(db.lastError());
    m_inTransaction = true;
}

void QtStore::commit()
{
    QSqlDatabase db = database();
    if (!db.commit())
        fail(db.lastError());
    m_inTransaction = false;
}

void QtStore::rollback() noexcept
{
    m_inTransaction = false;
    m_prepared.clear(); // a driver may keep a statement of the undone transaction busy
    if (isOpen()) {
        QSqlDatabase db = database();
        db.rollback();
    }
}

void QtStore::sendUnit(const std::vector<BoundStatement> &statements)
{
    // Qt's drivers wait for each answer: the unit runs now, up to its first refusal.
    QString reason;
    for (const BoundStatement &statement : statements) {
        if (statement.sql.isEmpty())
            continue;
        try {
            run(statement);
        } catch (const Error &e) {
            if (e.kind() == ErrorKind::ConnectionLost)
                throw;
            reason = e.message();
            break;
        }
    }
    m_answers.push_back(reason);
}

QString QtStore::readUnit()
{
    if (m_answers.empty())
        return QStringLiteral("The server was asked for an answer no statement awaits");
    const QString reason = m_answers.front();
    m_answers.pop_front();
    return reason;
}

} // namespace tolvane::db
