#pragma once

#include "search.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace tolvane::db {

/// @brief Streams a statement's rows once, front to back, without holding them: through libpq
/// with binary results on PostgreSQL's own driver, through Qt's driver elsewhere.
///
/// Qt's PostgreSQL driver asks for text results, in which the server writes every photo in hex,
/// twice its size on the wire, for the desk to decode; libpq can ask for the bytes as they are.
/// Its values are what Qt's driver gives for the same columns (integers as numbers, texts as
/// strings, blobs as bytes, nulls as null values of the column's type). A result with a column
/// of another type is read through Qt's driver instead. While rows are left, the connection is
/// the stream's alone.
class RowStream
{
public:
    /// Runs @p statement on @p db; throws the server's reason when it is refused.
    RowStream(const QSqlDatabase &db, const SearchStatement &statement);
    /// Reads what is left of the result, so that the connection is idle again.
    ~RowStream();
    RowStream(const RowStream &) = delete;
    RowStream &operator=(const RowStream &) = delete;

    /// Moves to the next row; false at the end, or on an error (see error()).
    bool next();
    /// The current row's value of @p column.
    QVariant value(int column) const;
    /// Why the rows ended early; empty when they all came.
    QString error() const { return m_error; }

private:
    /// @brief Frees a libpq result.
    struct ResultDeleter
    {
        void operator()(PGresult *result) const;
    };

    bool startThroughLibpq(PGconn *connection, const SearchStatement &statement);
    void startThroughQt(const QSqlDatabase &db, const SearchStatement &statement);
    void drain();

    PGconn *m_libpq = nullptr; // set while the libpq road has results left to read
    std::unique_ptr<PGresult, ResultDeleter> m_first; // the first row, read to learn the columns' types
    bool m_ended = false; // the libpq road's rows have all been read, or failed
    std::vector<unsigned int> m_types; // the libpq road's columns' PostgreSQL types
    std::vector<QVariant> m_row;
    std::optional<QSqlQuery> m_query; // the Qt road
    QString m_error;
};

/// The PostgreSQL type of a binary result column as Qt's driver gives it, or an invalid type
/// for one this reading does not decode.
QMetaType binaryColumnType(unsigned int typeOid);

/// The value of binary result bytes @p data of @p size for a column of the PostgreSQL type
/// @p typeOid, as Qt's driver gives it; invalid for bytes that are not such a value.
QVariant binaryValue(unsigned int typeOid, const char *data, int size);

} // namespace tolvane::db
