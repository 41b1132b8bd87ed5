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

LibpqParameters::LibpqParameters(const QVariantList &values)
    : m_held(static_cast<size_t>(values.size()))
    , m_values(static_cast<size_t>(values.size()), nullptr)
    , m_lengths(static_cast<size_t>(values.size()), 0)
    , m_formats(static_cast<size_t>(values.size()), 0)
{
    for (size_t i = 0; i < m_held.size(); ++i) {
        const QVariant &value = values.at(qsizetype(i));
        if (!value.isValid() || value.isNull())
            continue;
        if (value.typeId() == QMetaType::QByteArray) {
            m_held[i] = value.toByteArray(); // shares the bytes, copies none
            m_formats[i] = 1;
        } else {
            m_held[i] = value.toString().toUtf8();
        }
        m_values[i] = m_held[i].constData();
        m_lengths[i] = int(m_held[i].size());
    }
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
        const LibpqParameters parameters(statement.values ? *statement.values : QVariantList());
        // libpq copies the values into its output buffer before it returns.
        if (PQsendQueryParams(m_connection, statement.sql.constData(), parameters.count(), nullptr, parameters.values(),
                              parameters.lengths(), parameters.formats(), 0)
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
