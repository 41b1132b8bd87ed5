#include "libpqpipeline.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

namespace tolvane::db {

PGconn *libpqConnection(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    // Qt names the handle's type after libpq's struct, under either of its names.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

namespace {

QString libpqReason(PGconn *connection, const PGresult *result)
{
    if (!connection)
        return QStringLiteral("The connection could not send statements in a pipeline");
    QString reason = QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection)).trimmed();
    if (reason.isEmpty())
        reason = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    return reason.isEmpty() ? QStringLiteral("The server refused the statement without giving a reason") : reason;
}

} // namespace

LibpqPipeline::LibpqPipeline(PGconn *connection)
    : m_connection(connection)
{
    if (PQenterPipelineMode(connection) != 1)
        m_connection = nullptr; // not idle or not able: send() refuses every unit
}

LibpqPipeline::~LibpqPipeline()
{
    if (!m_connection)
        return;
    while (m_pending > 0 && !lost())
        readUnit();
    PQexitPipelineMode(m_connection);
}

bool LibpqPipeline::lost() const
{
    return m_broken || !m_connection || PQstatus(m_connection) == CONNECTION_BAD;
}

void LibpqPipeline::send(const std::vector<Statement> &statements)
{
    ++m_pending; // a unit that could not go out is answered by readUnit() with libpq's reason
    if (lost())
        return;
    for (const Statement &statement : statements) {
        const qsizetype n = statement.values ? statement.values->size() : 0;
        std::vector<QByteArray> held(static_cast<size_t>(n)); // the bytes the pointers point into
        std::vector<const char *> data(size_t(n), nullptr);
        std::vector<int> lengths(size_t(n), 0);
        std::vector<int> formats(size_t(n), 0);
        for (qsizetype i = 0; i < n; ++i) {
            const QVariant &value = statement.values->at(i);
            if (!value.isValid() || value.isNull())
                continue;
            if (value.typeId() == QMetaType::QByteArray) {
                held[size_t(i)] = value.toByteArray(); // shares the bytes, copies none
                formats[size_t(i)] = 1;
            } else {
                held[size_t(i)] = value.toString().toUtf8();
            }
            data[size_t(i)] = held[size_t(i)].constData();
            lengths[size_t(i)] = int(held[size_t(i)].size());
        }
        // libpq copies the values into its output buffer before it returns.
        if (PQsendQueryParams(m_connection, statement.sql.constData(), int(n), nullptr, data.data(), lengths.data(),
                              formats.data(), 0)
            != 1)
            return;
    }
    PQpipelineSync(m_connection);
}

QString LibpqPipeline::readUnit()
{
    if (m_pending == 0)
        return QStringLiteral("The server was asked for an answer no statement awaits");
    --m_pending;
    QString reason;
    int nulls = 0; // one null ends each statement's results; two in a row: nothing more will come
    while (!lost()) {
        PGresult *result = PQgetResult(m_connection);
        if (!result) {
            if (++nulls == 2)
                break;
            continue;
        }
        nulls = 0;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            return reason;
        }
        // A statement skipped after the unit's refusal (PGRES_PIPELINE_ABORTED) adds no reason.
        if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && reason.isEmpty()) {
            reason = libpqReason(m_connection, result);
            // The server's refusals carry a SQLSTATE; an error libpq made itself (a socket at its
            // end, a TLS stream cut) means the connection is gone, though libpq may not say so.
            if (!PQresultErrorField(result, PG_DIAG_SQLSTATE))
                m_broken = true;
        }
        PQclear(result);
    }
    m_broken = true;
    m_pending = 0; // a broken connection answers nothing more
    return reason.isEmpty() ? libpqReason(m_connection, nullptr) : reason;
}

} // namespace tolvane::db
