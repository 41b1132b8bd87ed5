#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace tolvane::db {

/// @brief Frees a libpq result.
struct ResultDeleter
{
    void operator()(PGresult *result) const;
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

/// libpq's connection keywords and their values, as PQconnectdbParams takes them.
using LibpqKeywords = QList<QPair<QByteArray, QByteArray>>;

/// @brief What a link opens with: libpq's keywords, and the servers they name with the time the whole list may take.
///
/// The link adds libpq's `connect_timeout`, shared out over the servers, and, for a list, the
/// target session it looks for.
struct LinkOpening
{
    LibpqKeywords keywords; ///< all but connect_timeout and target_session_attrs
    qsizetype servers = 1;  ///< how many hosts `host` names
    int connectSeconds = 0; ///< bounds the opening through the whole list
};

/// @brief A libpq connection the program opens and owns, in pipeline mode, with an answer deadline on every wait.
///
/// Statements are sent without blocking and their answers are waited for on the socket. The
/// answer time-out bounds the silence while a statement waits for its answer, never the time
/// between statements: an idle connection is never cut. When it runs out, the statement is
/// cancelled (PQcancel, on a short-lived thread of its own, since it blocks without a time-out
/// of its own); when the cancel is not answered within the grace time either, the connection
/// is closed. A connection that the server ended while it stood idle (a restart, a pooler or an
/// idle-session time-out) is opened again before the next statement goes, since nothing was
/// under way on it. Of a list of servers, the one that takes writes is looked for
/// (target_session_attrs=read-write); when every one reached is read-only, any server of the list
/// is taken within what is left of the connect time-out. Nothing here reads /proc or touches the
/// socket but through libpq.
class PostgresLink
{
public:
    /// How a wait ended when it did not end with an answer.
    enum class Silence {
        None,      ///< answered
        Cancelled, ///< the server answered the cancel: the statement ended and the connection stays
        Lost,      ///< the connection is closed
    };

    /// Opens with @p keywords; throws libpq's reason (led by nothing) when it cannot.
    PostgresLink(const LinkOpening &opening, std::chrono::milliseconds answerTimeout);
    ~PostgresLink();
    PostgresLink(const PostgresLink &) = delete;
    PostgresLink &operator=(const PostgresLink &) = delete;

    bool isOpen() const { return m_connection != nullptr; }
    PGconn *connection() const { return m_connection; }
    /// Closes the connection; everything waiting is lost.
    void close();
    /// Whether the connection went to any server of a list because none took writes.
    bool tookAnyServer() const { return m_tookAnyServer; }
    /// After a write that a read-only server refused: when the connection took it for want of
    /// one that takes writes, it is opened again through the list before the next statement.
    void reopenWhenIdle();
    /// Whether a wait ended with a cancel since the last send().
    bool cancelled() const { return m_cancelled; }
    int answerSeconds() const { return int(std::chrono::duration_cast<std::chrono::seconds>(m_answer).count()); }

    /// Queues @p sql with @p count parameters laid out as libpq takes them; false when libpq
    /// refused (see reason()). @p binaryResults asks for the bytes of the values as they are.
    bool send(const QByteArray &sql, int count, const char *const *values, const int *lengths, const int *formats,
              bool binaryResults);
    /// Queues a sync point that ends a unit, and sends everything queued, waiting while the
    /// server takes it in; false when the connection is lost.
    bool sync();
    /// Asks for the next result of the statement being answered in single rows.
    bool singleRows();
    /// The next result, waited for under the deadline; null at the end of a statement's results,
    /// and when the wait ended without an answer (see silence()).
    Result next();
    /// How the last wait ended.
    Silence silence() const { return m_silence; }
    /// libpq's reason for the last failure.
    QString reason() const;

private:
    /// Opens the connection with m_opening, or any server of its list when none takes writes;
    /// throws libpq's reason when it cannot.
    void open();
    /// Opens the connection with @p keywords; throws libpq's reason when it cannot.
    void connect(const LibpqKeywords &keywords);
    /// Whether nothing is under way on the connection: no answer awaited, no transaction open.
    bool idle() const;
    /// Whether the server has closed this connection while nothing was under way on it.
    bool endedWhileIdle();
    /// Waits until the socket is ready for @p events or the deadline runs out; false when the
    /// connection ended (closed, or lost after the grace time).
    bool wait(short events);
    void startCancel();

    PGconn *m_connection = nullptr;
    LinkOpening m_opening; // for opening again after the server ended an idle connection
    std::chrono::milliseconds m_answer;
    int m_syncsAwaited = 0; // sync points sent whose answers are not read yet
    bool m_queued = false;  // statements sent since the last sync point
    std::chrono::steady_clock::time_point m_lastHeard;
    std::chrono::steady_clock::time_point m_cancelledAt;
    bool m_cancelled = false;
    bool m_tookAnyServer = false;
    bool m_reopenWanted = false;
    Silence m_silence = Silence::None;
};

/// Lets waits for an answer ask @p interrupted (null: nobody) a few times a second: when it
/// says yes, the statement is cancelled at once, as after the answer time-out.
void setWaitInterruption(bool (*interrupted)());

/// The grace time from a cancel until the statement's answer, after which the connection is closed.
constexpr std::chrono::seconds kCancelGrace{5};

} // namespace tolvane::db
