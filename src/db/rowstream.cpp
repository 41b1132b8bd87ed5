#include "rowstream.h"

#include "core/error.h"
#include "embeddedschema.h"
#include "libpqpipeline.h"
#include "rowstatements.h"

#include <QSqlDriver>
#include <QSqlError>

#include <libpq-fe.h>

namespace tolvane::db {

namespace {

// The type identifiers of PostgreSQL's built-in types (its catalogue pg_type), fixed for ever.
constexpr unsigned int kBool = 16;
constexpr unsigned int kBytea = 17;
constexpr unsigned int kInt8 = 20;
constexpr unsigned int kInt2 = 21;
constexpr unsigned int kInt4 = 23;
constexpr unsigned int kText = 25;
constexpr unsigned int kBpchar = 1042;
constexpr unsigned int kVarchar = 1043;

/// A big-endian integer of @p bytes bytes.
qint64 bigEndian(const char *data, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | quint8(data[i]);
    // Sign-extended from its width.
    const int unused = 64 - 8 * bytes;
    return qint64(value << unused) >> unused;
}

QString queryError(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    if (embeddedFileBusy(error))
        return embeddedBusyMessage();
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

} // namespace

QMetaType binaryColumnType(unsigned int typeOid)
{
    switch (typeOid) {
    case kBool:
        return QMetaType::fromType<bool>();
    case kBytea:
        return QMetaType::fromType<QByteArray>();
    case kInt8:
        return QMetaType::fromType<qlonglong>();
    case kInt2:
    case kInt4:
        return QMetaType::fromType<int>();
    case kText:
    case kBpchar:
    case kVarchar:
        return QMetaType::fromType<QString>();
    default:
        return {};
    }
}

QVariant binaryValue(unsigned int typeOid, const char *data, int size)
{
    switch (typeOid) {
    case kBool:
        return size == 1 ? QVariant(data[0] != 0) : QVariant();
    case kBytea:
        return QByteArray(data, size);
    case kInt8:
        return size == 8 ? QVariant(qlonglong(bigEndian(data, 8))) : QVariant();
    case kInt4:
        return size == 4 ? QVariant(int(bigEndian(data, 4))) : QVariant();
    case kInt2:
        return size == 2 ? QVariant(int(bigEndian(data, 2))) : QVariant();
    case kText:
    case kBpchar:
    case kVarchar:
        return QString::fromUtf8(data, size);
    default:
        return {};
    }
}

void RowStream::ResultDeleter::operator()(PGresult *result) const
{
    PQclear(result);
}

RowStream::RowStream(const QSqlDatabase &db, const SearchStatement &statement)
{
    if (PGconn *libpq = libpqConnection(db); libpq && startThroughLibpq(libpq, statement))
        return;
    startThroughQt(db, statement);
}

RowStream::~RowStream()
{
    drain();
}

void RowStream::drain()
{
    if (!m_libpq)
        return;
    while (PGresult *left = PQgetResult(m_libpq))
        PQclear(left);
    m_libpq = nullptr;
}

bool RowStream::startThroughLibpq(PGconn *connection, const SearchStatement &statement)
{
    // Qt's driver leaves the end of a finished forward-only statement unread until it sends its
    // next one, which reads and drops it first; so does this.
    while (PGresult *left = PQgetResult(connection))
        PQclear(left);
    const LibpqParameters parameters(statement.params);
    const QByteArray sql = numberedParameters(statement.sql).toUtf8();
    if (PQsendQueryParams(connection, sql.constData(), parameters.count(), nullptr, parameters.values(),
                          parameters.lengths(), parameters.formats(), 1)
            != 1
        || PQsetSingleRowMode(connection) != 1) {
        const QString reason = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
        m_libpq = connection;
        drain();
        throw Error(reason);
    }
    m_libpq = connection;
    // The first row (or the end, or the refusal) tells the columns' types.
    std::unique_ptr<PGresult, decltype(&PQclear)> first(PQgetResult(connection), &PQclear);
    const ExecStatusType status = first ? PQresultStatus(first.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
        const QString reason =
            QString::fromUtf8(first ? PQresultErrorMessage(first.get()) : PQerrorMessage(connection)).trimmed();
        drain();
        throw Error(reason);
    }
    const int columns = PQnfields(first.get());
    for (int c = 0; c < columns; ++c) {
        const unsigned int type = PQftype(first.get(), c);
        if (!binaryColumnType(type).isValid() || PQfformat(first.get(), c) != 1) {
            drain(); // a type this reading does not decode: Qt's driver reads them all
            return false;
        }
        m_types.push_back(type);
    }
    if (status == PGRES_TUPLES_OK) {
        drain(); // no rows
        m_types.clear();
        m_ended = true;
        return true;
    }
    m_first.reset(first.release());
    return true;
}

void RowStream::startThroughQt(const QSqlDatabase &db, const SearchStatement &statement)
{
    m_query.emplace(db);
    m_query->setForwardOnly(true);
    if (!m_query->prepare(statement.sql))
        throw Error(queryError(*m_query));
    for (const QVariant &value : statement.params)
        m_query->addBindValue(value);
    if (!m_query->exec())
        throw Error(queryError(*m_query));
}

bool RowStream::next()
{
    if (m_query) {
        if (m_query->next())
            return true;
        if (m_query->lastError().isValid())
            m_error = queryError(*m_query);
        return false;
    }
    if (m_ended)
        return false;
    std::unique_ptr<PGresult, decltype(&PQclear)> result(nullptr, &PQclear);
    if (m_first)
        result.reset(m_first.release());
    else if (m_libpq)
        result.reset(PQgetResult(m_libpq));
    if (!result) {
        m_error = m_libpq ? QString::fromUtf8(PQerrorMessage(m_libpq)).trimmed() : QString();
        m_ended = true;
        drain();
        return false;
    }
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_SINGLE_TUPLE) {
        if (status != PGRES_TUPLES_OK)
            m_error = QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed();
        m_ended = true;
        drain();
        return false;
    }
    m_row.assign(m_types.size(), QVariant());
    for (size_t c = 0; c < m_types.size(); ++c) {
        if (PQgetisnull(result.get(), 0, int(c))) {
            m_row[c] = QVariant(binaryColumnType(m_types[c]));
            continue;
        }
        const int size = PQgetlength(result.get(), 0, int(c));
        m_row[c] = binaryValue(m_types[c], PQgetvalue(result.get(), 0, int(c)), size);
        if (!m_row[c].isValid()) { // never a value guessed
            m_error = QStringLiteral("The server sent %1 bytes for a value of type %2 in column %3")
                          .arg(size)
                          .arg(m_types[c])
                          .arg(c + 1);
            m_ended = true;
            drain();
            return false;
        }
    }
    return true;
}

QVariant RowStream::value(int column) const
{
    if (m_query)
        return m_query->value(column);
    return column >= 0 && size_t(column) < m_row.size() ? m_row[size_t(column)] : QVariant();
}

} // namespace tolvane::db
