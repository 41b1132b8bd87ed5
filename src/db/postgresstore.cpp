#include "postgresstore.h"

#include "core/error.h"
#include "libpqvalues.h"

#include <QSqlField>

#include <libpq-fe.h>

namespace tolvane::db {

namespace {

/// The columns of @p result as the program holds their values.
QSqlRecord columnsOfResult(const PGresult *result)
{
    QSqlRecord record;
    for (int c = 0; c < PQnfields(result); ++c)
        record.append(QSqlField(QString::fromUtf8(PQfname(result, c)), columnType(PQftype(result, c))));
    return record;
}

/// Row @p row of @p result; throws for bytes that are not a value of their column's type.
QVariantList rowOf(const PGresult *result, int row)
{
    QVariantList values;
    const int columns = PQnfields(result);
    values.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        const unsigned int type = PQftype(result, c);
        if (PQgetisnull(result, row, c)) {
            values << QVariant(columnType(type));
            continue;
        }
        const int size = PQgetlength(result, row, c);
        const char *data = PQgetvalue(result, row, c);
        QVariant value = PQfformat(result, c) == 1 ? binaryValue(type, data, size) : textValue(type, data, size);
        if (!value.isValid()) // never a value guessed
            throw Error(QStringLiteral("The server sent %1 bytes for a value of type %2 in column %3")
                            .arg(size)
                            .arg(type)
                            .arg(c + 1));
        values << value;
    }
    return values;
}

StatementResult resultOf(const PGresult *result)
{
    StatementResult out;
    for (int r = 0; r < PQntuples(result); ++r)
        out.rows.push_back(rowOf(result, r));
    out.affected = QByteArray(PQcmdTuples(const_cast<PGresult *>(result))).toLongLong();
    return out;
}

/// Whether the refusal @p code means that the server ended this connection.
bool endsConnection(const QByteArray &code)
{
    // Class 08 (connection exceptions) and the server's shut-downs and crashes.
    return code.isEmpty() || code.startsWith("08") || code == "57P01" || code == "57P02" || code == "57P03";
}

} // namespace

/// @brief The rows of one statement, read in single rows as the server sends them.
class PostgresRows : public RowSource
{
public:
    PostgresRows(PostgresStore &store, const BoundStatement &statement)
        : m_store(store)
    {
        // Bytes as they are, photos especially; a result with a type the binary reading does
        // not decode is asked for again as text.
        if (!start(statement, true))
            start(statement, false);
    }
    ~PostgresRows() override { drain(); }

    bool next() override
    {
        if (m_ended)
            return false;
        Result result = m_first ? std::move(m_first) : m_store.m_link.next();
        if (!result) {
            if (m_store.m_link.silence() != PostgresLink::Silence::None)
                m_store.lost();
            finish();
            return false;
        }
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE) {
            m_row = rowOf(result.get(), 0);
            return true;
        }
        if (status == PGRES_TUPLES_OK) {
            finish();
            return false;
        }
        const QString reason = m_store.refusal(result.get());
        finish();
        throw Error(reason);
    }

    QVariant value(int column) const override { return m_row.value(column); }

    /// Reads what is left of the unit; the connection is free afterwards.
    void drain() noexcept
    {
        if (!m_open)
            return;
        m_open = false;
        m_ended = true;
        m_first.reset();
        if (m_store.m_stream == this)
            m_store.m_stream = nullptr;
        int nulls = 0; // two in a row: nothing more will come
        while (m_store.m_link.isOpen()) {
            Result left = m_store.m_link.next();
            if (left && PQresultStatus(left.get()) == PGRES_PIPELINE_SYNC)
                break;
            if (!left && (m_store.m_link.silence() != PostgresLink::Silence::None || ++nulls == 2)) {
                m_store.m_link.close();
                break;
            }
            if (left)
                nulls = 0;
        }
    }

    /// The store lost its connection: nothing is left to read.
    void forget()
    {
        m_open = false;
        m_ended = true;
        m_first.reset();
    }

private:
    void finish()
    {
        m_ended = true;
        drain();
    }

    /// Sends the statement and reads its first answer; false when the rows must come as text.
    bool start(const BoundStatement &statement, bool binary)
    {
        m_store.endStream();
        m_store.openPendingTransaction();
        m_store.queue(statement, binary, false);
        m_store.m_link.singleRows();
        m_store.sendQueued();
        m_open = true;
        m_ended = false;
        m_store.m_stream = this;
        Result first = m_store.m_link.next();
        if (!first)
            m_store.lost();
        const ExecStatusType status = PQresultStatus(first.get());
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            const QString reason = m_store.refusal(first.get());
            finish();
            throw Error(reason);
        }
        if (binary) {
            for (int c = 0; c < PQnfields(first.get()); ++c) {
                if (!binaryColumnType(PQftype(first.get(), c)).isValid()) {
                    finish();
                    return false;
                }
            }
        }
        if (status == PGRES_TUPLES_OK)
            finish(); // no rows
        else
            m_first = std::move(first);
        return true;
    }

    PostgresStore &m_store;
    Result m_first; // the first row, read to learn the columns' types
    QVariantList m_row;
    bool m_open = false;  // the unit's answers are not all read
    bool m_ended = false; // no more rows
};

PostgresStore::PostgresStore(const LinkOpening &opening, std::chrono::milliseconds answerTimeout,
                             std::chrono::milliseconds lockTimeout)
    : m_link(opening, answerTimeout)
    , m_lockTimeout(lockTimeout)
{
}

PostgresStore::~PostgresStore()
{
    if (m_stream)
        m_stream->forget();
}

QString PostgresStore::cancelledMessage(int seconds)
{
    return QStringLiteral("The server did not answer within %1 s; the statement was cancelled and nothing was changed.")
        .arg(seconds);
}

bool PostgresStore::encrypted() const
{
    return m_link.isOpen() && PQsslInUse(m_link.connection()) == 1;
}

bool PostgresStore::checkLost()
{
    if (m_link.isOpen() && PQstatus(m_link.connection()) == CONNECTION_BAD)
        m_link.close();
    if (!m_link.isOpen()) {
        m_transaction = Transaction::None;
        m_unitsSent.clear();
    }
    return !m_link.isOpen();
}

QString PostgresStore::quoteIdentifier(const QString &name) const
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

void PostgresStore::lost()
{
    m_link.close();
    m_transaction = Transaction::None;
    m_unitsSent.clear();
    if (m_stream) {
        m_stream->forget();
        m_stream = nullptr;
    }
    throw Error(lostConnectionMessage(), ErrorKind::ConnectionLost);
}

QString PostgresStore::refusal(const PGresult *result)
{
    const QByteArray code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (endsConnection(code) || PQstatus(m_link.connection()) == CONNECTION_BAD)
        lost();
    if (code == "57014")
        return cancelledMessage(m_link.answerSeconds());
    if (crossedByAnotherDesk(QString::fromLatin1(code)) || lockTimedOut(QString::fromLatin1(code)))
        return concurrencyMessage();
    if (code == "25006") {
        m_link.reopenWhenIdle();
        return readOnlyMessage();
    }
    const QString text = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    return text.isEmpty() ? QStringLiteral("The server refused the statement without giving a reason") : text;
}

QString PostgresStore::lockStatement() const
{
    // A number of milliseconds made here, not a value from outside; SET takes no parameters.
    return QStringLiteral("SET LOCAL lock_timeout = %1").arg(m_lockTimeout.count());
}

void PostgresStore::queueText(const QString &sql)
{
    if (!m_link.send(sql.toUtf8(), 0, nullptr, nullptr, nullptr, true))
        lost();
}

int PostgresStore::queue(const BoundStatement &statement, bool binaryResults, bool withOpening)
{
    int queued = 0;
    if (withOpening && m_transaction == Transaction::Pending) {
        queueText(QStringLiteral("BEGIN"));
        queueText(lockStatement());
        m_transaction = Transaction::Open;
        queued += 2;
    }
    const LibpqParameters parameters(statement.values);
    const QByteArray sql = numberedParameters(statement.sql).toUtf8();
    if (!m_link.send(sql, parameters.count(), parameters.values(), parameters.lengths(), parameters.formats(),
                     binaryResults)) {
        if (PQstatus(m_link.connection()) == CONNECTION_BAD)
            lost();
        // libpq refused the statement itself (too many values, say): what was queued goes first.
        const QString reason = m_link.reason();
        if (queued > 0) {
            sendQueued();
            readAnswer(queued);
        }
        throw Error(reason.isEmpty() ? QStringLiteral("The statement could not be sent") : reason);
    }
    return queued + 1;
}

void PostgresStore::sendQueued()
{
    if (!m_link.sync())
        lost();
}

void PostgresStore::openPendingTransaction()
{
    if (m_transaction != Transaction::Pending)
        return;
    queueText(QStringLiteral("BEGIN"));
    queueText(lockStatement());
    m_transaction = Transaction::Open;
    sendQueued();
    const Answer answer = readAnswer(2);
    if (!answer.error.isEmpty())
        throw Error(answer.error);
}

PostgresStore::Answer PostgresStore::readAnswer(int statements)
{
    Answer answer;
    answer.results.resize(size_t(std::max(statements, 1)));
    size_t index = 0;
    int nulls = 0; // one null ends each statement's results; two in a row: nothing more will come
    for (;;) {
        Result result = m_link.next();
        if (!result) {
            if (m_link.silence() != PostgresLink::Silence::None || ++nulls == 2)
                lost();
            ++index;
            continue;
        }
        nulls = 0;
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC)
            break;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            if (index < answer.results.size()) {
                if (status == PGRES_TUPLES_OK)
                    answer.columns = columnsOfResult(result.get());
                try {
                    answer.results[index] = resultOf(result.get());
                } catch (const Error &e) {
                    if (answer.error.isEmpty())
                        answer.error = e.message();
                }
            }
        } else if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
            const QString reason = refusal(result.get());
            if (answer.error.isEmpty())
                answer.error = reason;
        }
        // A statement skipped after the unit's refusal (PGRES_PIPELINE_ABORTED) adds nothing.
    }
    if (PQstatus(m_link.connection()) == CONNECTION_BAD)
        lost();
    return answer;
}

void PostgresStore::endStream()
{
    if (m_stream)
        m_stream->drain();
    m_stream = nullptr;
    // Units sent ahead are read first, so that this one's answers are its own.
    while (!m_unitsSent.empty())
        readUnit();
}

std::unique_ptr<RowSource> PostgresStore::openRows(const BoundStatement &statement)
{
    return std::make_unique<PostgresRows>(*this, statement);
}

QSqlRecord PostgresStore::columnsOf(const BoundStatement &statement)
{
    endStream();
    const int queued =
        queue({QStringLiteral("SELECT * FROM (") + statement.sql + QStringLiteral(") q WHERE 1 = 0"), statement.values}, true);
    sendQueued();
    const Answer answer = readAnswer(queued);
    if (!answer.error.isEmpty())
        throw Error(answer.error);
    return answer.columns;
}

StatementResult PostgresStore::run(const BoundStatement &statement)
{
    endStream();
    const int queued = queue(statement, true);
    sendQueued();
    Answer answer = readAnswer(queued);
    if (!answer.error.isEmpty())
        throw Error(answer.error);
    return std::move(answer.results[size_t(queued - 1)]);
}

StatementResult PostgresStore::runAlone(const BoundStatement &statement)
{
    if (m_transaction != Transaction::None)
        return run(statement);
    endStream();
    // One round trip: the statement cannot wait behind another desk's lock longer than the lock time-out.
    queueText(QStringLiteral("BEGIN"));
    queueText(lockStatement());
    queue(statement, true, false);
    queueText(QStringLiteral("COMMIT"));
    sendQueued();
    Answer answer = readAnswer(4);
    if (!answer.error.isEmpty()) {
        // The refusal left the transaction open and aborted: it is undone before anything else.
        if (PQtransactionStatus(m_link.connection()) != PQTRANS_IDLE) {
            queueText(QStringLiteral("ROLLBACK"));
            sendQueued();
            readAnswer(1);
        }
        throw Error(answer.error);
    }
    return std::move(answer.results[2]);
}

void PostgresStore::begin()
{
    if (m_transaction != Transaction::None)
        throw Error(QStringLiteral("A transaction is already open on this connection"));
    if (!m_link.isOpen())
        lost();
    // Sent with the first statement, in one round trip.
    m_transaction = Transaction::Pending;
}

void PostgresStore::commit()
{
    const Transaction state = m_transaction;
    if (state == Transaction::Pending) {
        m_transaction = Transaction::None;
        return; // nothing was sent
    }
    if (state == Transaction::None)
        throw Error(QStringLiteral("No transaction is open on this connection"));
    endStream();
    m_transaction = Transaction::None;
    queueText(QStringLiteral("COMMIT"));
    sendQueued();
    const Answer answer = readAnswer(1);
    if (!answer.error.isEmpty())
        throw Error(answer.error);
}

void PostgresStore::rollback() noexcept
{
    const Transaction state = m_transaction;
    m_transaction = Transaction::None;
    if (state != Transaction::Open || !m_link.isOpen())
        return;
    try {
        endStream();
        queueText(QStringLiteral("ROLLBACK"));
        sendQueued();
        readAnswer(1);
    } catch (const Error &) {
        // A lost connection has undone the transaction itself.
    }
}

void PostgresStore::sendUnit(const std::vector<BoundStatement> &statements)
{
    if (m_stream)
        m_stream->drain();
    int queued = 0;
    for (const BoundStatement &statement : statements)
        queued += queue(statement, true);
    sendQueued();
    m_unitsSent.push_back(queued);
}

QString PostgresStore::readUnit()
{
    if (m_unitsSent.empty())
        return QStringLiteral("The server was asked for an answer no statement awaits");
    const int statements = m_unitsSent.front();
    m_unitsSent.pop_front();
    return readAnswer(statements).error;
}

} // namespace tolvane::db
