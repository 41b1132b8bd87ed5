#include "postgreslink.h"

#include "core/error.h"
#include "serverlist.h"

#include <QScopeGuard>

#include <libpq-fe.h>

#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace tolvane::db {

namespace {

std::atomic<bool (*)()> g_interrupted{nullptr};

} // namespace

void setWaitInterruption(bool (*interrupted)())
{
    g_interrupted = interrupted;
}

void ResultDeleter::operator()(PGresult *result) const
{
    PQclear(result);
}

PostgresLink::PostgresLink(const LinkOpening &opening, std::chrono::milliseconds answerTimeout)
    : m_opening(opening)
    , m_answer(answerTimeout)
{
    open();
}

namespace {

/// @p opening's keywords for a connect within @p seconds looking for @p target ("read-write",
/// "any"; one server is taken as it is).
LibpqKeywords keywordsFor(const LinkOpening &opening, const char *target, int seconds)
{
    LibpqKeywords keywords = opening.keywords;
    keywords.append({QByteArray("connect_timeout"), QByteArray::number(perServerConnectTimeout(seconds, opening.servers))});
    if (opening.servers > 1)
        keywords.append({QByteArray("target_session_attrs"), QByteArray(target)});
    return keywords;
}

} // namespace

void PostgresLink::open()
{
    m_tookAnyServer = false;
    const auto start = std::chrono::steady_clock::now();
    try {
        connect(keywordsFor(m_opening, "read-write", m_opening.connectSeconds));
    } catch (const Error &e) {
        // No server of the list takes writes (the primary is down, and the standby not promoted
        // yet): the desk searches and prints on a standby, and is told so on its first write.
        if (m_opening.servers <= 1 || !foundOnlyReadOnlyServers(e.message()))
            throw;
        const auto spent = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        connect(keywordsFor(m_opening, "any", std::max(0, m_opening.connectSeconds - int(spent.count()))));
        m_tookAnyServer = true;
    }
}

void PostgresLink::connect(const LibpqKeywords &keywords)
{
    std::vector<const char *> names;
    std::vector<const char *> values;
    for (const auto &[name, value] : keywords) {
        names.push_back(name.constData());
        values.push_back(value.constData());
    }
    names.push_back(nullptr);
    values.push_back(nullptr);
    m_syncsAwaited = 0;
    m_queued = false;
    // The opening is bounded by connect_timeout; only statements need the deadline.
    m_connection = PQconnectdbParams(names.data(), values.data(), 0);
    if (!m_connection)
        throw Error(QStringLiteral("The connection could not be opened: out of memory"));
    if (PQstatus(m_connection) != CONNECTION_OK) {
        const QString message = reason();
        close();
        throw Error(message.isEmpty() ? QStringLiteral("The connection could not be opened") : message);
    }
    // Sends never block the desk, and answers are waited for on the socket, under the deadline.
    if (PQsetnonblocking(m_connection, 1) != 0 || PQenterPipelineMode(m_connection) != 1) {
        const QString message = reason();
        close();
        throw Error(message.isEmpty() ? QStringLiteral("The connection could not be prepared for statements") : message);
    }
}

bool PostgresLink::idle() const
{
    return m_syncsAwaited == 0 && !m_queued && PQtransactionStatus(m_connection) == PQTRANS_IDLE;
}

void PostgresLink::reopenWhenIdle()
{
    if (m_tookAnyServer)
        m_reopenWanted = true;
}

bool PostgresLink::endedWhileIdle()
{
    if (!idle())
        return false;
    // An idle connection has nothing to say; anything readable is the server's farewell (a
    // termination notice, then the end of the stream) or a notice of no consequence.
    pollfd entry{PQsocket(m_connection), POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0)
        return false;
    // The farewell ("terminating connection…") is no news to the operator: it is not printed.
    const PQnoticeProcessor kept = PQsetNoticeProcessor(m_connection, [](void *, const char *) {}, nullptr);
    const auto restore = qScopeGuard([this, kept] {
        if (m_connection)
            PQsetNoticeProcessor(m_connection, kept, nullptr);
    });
    if (PQconsumeInput(m_connection) != 1 || PQstatus(m_connection) == CONNECTION_BAD)
        return true;
    // The farewell read without its end: what the server said is taken, and its end looked for once more.
    while (!PQisBusy(m_connection)) {
        Result said(PQgetResult(m_connection));
        if (!said)
            break;
    }
    entry.revents = 0;
    return poll(&entry, 1, 0) > 0 && (PQconsumeInput(m_connection) != 1 || PQstatus(m_connection) == CONNECTION_BAD);
}

PostgresLink::~PostgresLink()
{
    close();
}

void PostgresLink::close()
{
    if (m_connection)
        PQfinish(m_connection);
    m_connection = nullptr;
}

QString PostgresLink::reason() const
{
    if (!m_connection)
        return {};
    return QString::fromUtf8(PQerrorMessage(m_connection)).trimmed();
}

bool PostgresLink::send(const QByteArray &sql, int count, const char *const *values, const int *lengths,
                        const int *formats, bool binaryResults)
{
    if (!m_connection)
        return false;
    // A read-only server taken for want of one that takes writes is left as soon as nothing is
    // under way on it, so that the list is searched again for the one that now does.
    const bool leaveReadOnly = m_reopenWanted && idle();
    if (leaveReadOnly || endedWhileIdle()) {
        m_reopenWanted = false;
        close();
        try {
            open();
        } catch (const Error &) {
            return false; // closed: the store gives the lost-connection text
        }
    }
    m_queued = true;
    return PQsendQueryParams(m_connection, sql.constData(), count, nullptr, values, lengths, formats, binaryResults ? 1 : 0)
        == 1;
}

bool PostgresLink::singleRows()
{
    return m_connection && PQsetSingleRowMode(m_connection) == 1;
}

bool PostgresLink::sync()
{
    m_silence = Silence::None;
    m_cancelled = false;
    m_lastHeard = std::chrono::steady_clock::now();
    if (!m_connection || PQpipelineSync(m_connection) != 1)
        return false;
    m_queued = false;
    ++m_syncsAwaited;
    for (;;) {
        const int left = PQflush(m_connection);
        if (left == 0)
            return true;
        if (left < 0) {
            close();
            m_silence = Silence::Lost;
            return false;
        }
        // While the server takes in a long statement, it may already answer: libpq reads that in.
        if (!wait(POLLOUT | POLLIN))
            return false;
        if (PQconsumeInput(m_connection) != 1 && PQstatus(m_connection) == CONNECTION_BAD) {
            close();
            m_silence = Silence::Lost;
            return false;
        }
    }
}

Result PostgresLink::next()
{
    m_silence = Silence::None;
    if (!m_connection) {
        m_silence = Silence::Lost;
        return {};
    }
    // The silence counts from the wait: the time the desk spent between two reads is its own.
    if (!m_cancelled)
        m_lastHeard = std::chrono::steady_clock::now();
    while (PQisBusy(m_connection)) {
        if (!wait(POLLIN))
            return {};
        if (PQconsumeInput(m_connection) != 1) {
            // The server closed the connection, or the network did.
            close();
            m_silence = Silence::Lost;
            return {};
        }
    }
    Result result(PQgetResult(m_connection));
    if (result && PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC && m_syncsAwaited > 0)
        --m_syncsAwaited;
    if (m_cancelled && result)
        m_silence = Silence::Cancelled;
    return result;
}

bool PostgresLink::wait(short events)
{
    using Clock = std::chrono::steady_clock;
    // Bytes that TLS has decrypted but libpq has not taken yet are not on the socket: poll()
    // would not see them, as libpq's own waits do not miss them.
    if (events & POLLIN) {
        if (auto *tls = static_cast<SSL *>(PQsslStruct(m_connection, "OpenSSL")); tls && SSL_pending(tls) > 0)
            return true;
    }
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::time_point limit = m_cancelled ? m_cancelledAt + kCancelGrace : m_lastHeard + m_answer;
        if (now >= limit) {
            if (!m_cancelled) {
                startCancel();
                m_cancelled = true;
                m_cancelledAt = now;
                continue;
            }
            // Not even the cancel was answered: the server is gone for this desk.
            close();
            m_silence = Silence::Lost;
            return false;
        }
        bool (*const interrupted)() = g_interrupted;
        if (!m_cancelled && interrupted && interrupted()) {
            // The operator asked to stop: the server is asked to stop too, at once.
            startCancel();
            m_cancelled = true;
            m_cancelledAt = now;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count() + 1;
        pollfd entry{PQsocket(m_connection), events, 0};
        // With somebody to ask about an interrupt, the wait looks up a few times a second.
        const long long slice = interrupted ? 200 : 60000;
        const int ready = poll(&entry, 1, int(std::min<long long>(left, slice)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            close();
            m_silence = Silence::Lost;
            return false;
        }
        if (ready == 0)
            continue;
        // Any sign of the server restarts the silence; after a cancel, only the grace time counts.
        if (!m_cancelled)
            m_lastHeard = Clock::now();
        return true;
    }
}

void PostgresLink::startCancel()
{
    PGcancel *cancel = PQgetCancel(m_connection);
    if (!cancel)
        return;
    // PQcancel blocks with no time-out of its own (libpq 15): never on the desk's thread. The
    // thread owns the cancel object and ends by itself; the connection does not wait for it.
    std::thread([cancel] {
        char error[256];
        PQcancel(cancel, error, int(sizeof error));
        PQfreeCancel(cancel);
    }).detach();
}

} // namespace tolvane::db
