#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <vector>

class QSqlDatabase;
typedef struct pg_conn PGconn;

namespace tolvane::db {

/// libpq's connection under Qt's PostgreSQL driver, for the work Qt's driver does slowly; null
/// under any other driver.
PGconn *libpqConnection(const QSqlDatabase &db);

/// @brief Values laid out as libpq takes a statement's parameters: texts in UTF-8, blobs as
/// binary, nulls as null pointers. The pointers point into this object.
class LibpqParameters
{
public:
    explicit LibpqParameters(const QVariantList &values);
    int count() const { return int(m_values.size()); }
    const char *const *values() const { return m_values.data(); }
    const int *lengths() const { return m_lengths.data(); }
    const int *formats() const { return m_formats.data(); }

private:
    std::vector<QByteArray> m_held; // the bytes the pointers point into
    std::vector<const char *> m_values;
    std::vector<int> m_lengths;
    std::vector<int> m_formats;
};

/// @brief Sends statements through libpq's pipeline without waiting for each answer, and reads
/// the answers back in the order sent.
///
/// Qt's driver waits a round trip for every statement; a bulk write that waits for each of its
/// groups leaves the link and the server idle half the time. Statements go in units: each
/// unit's statements, then a sync point. After a refusal the server skips the rest of that
/// unit, and the transaction it leaves aborted refuses the units after it. The connection
/// stays in pipeline mode, where Qt's driver cannot use it, until this object is destroyed.
class LibpqPipeline
{
public:
    /// @brief One statement of a unit: its text with `$n` marks and its values, blobs sent as binary.
    struct Statement
    {
        QByteArray sql;
        const QVariantList *values = nullptr; ///< none: a statement without parameters
    };

    explicit LibpqPipeline(PGconn *connection);
    /// Reads every answer still due, so that the connection leaves pipeline mode idle.
    ~LibpqPipeline();
    LibpqPipeline(const LibpqPipeline &) = delete;
    LibpqPipeline &operator=(const LibpqPipeline &) = delete;

    /// Queues @p statements and a sync point, and sends them; returns without the answers.
    void send(const std::vector<Statement> &statements);
    /// Reads the oldest unit's answers: empty when every statement went through, else the first
    /// refusal's reason (the server's or libpq's own).
    QString readUnit();
    /// Units sent whose answers are not read yet.
    int pending() const { return m_pending; }
    /// Whether the connection broke: nothing more will be answered.
    bool lost() const;

private:
    PGconn *m_connection;
    int m_pending = 0;
    bool m_broken = false;
};

} // namespace tolvane::db
