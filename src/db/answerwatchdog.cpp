#include "answerwatchdog.h"

#include <libpq-fe.h>

#include <sys/socket.h>

namespace tolvane::db {

namespace {

/// The connection's wire as the kernel reports it.
bool readWire(PGconn *connection, WireState &state)
{
    if (!readSocketWire(PQsocket(connection), state))
        return false;
    // Read without the connection's lock: the owner is blocked in the driver while it matters,
    // and a stale look only delays the decision to the next one.
    state.statementActive = PQtransactionStatus(connection) == PQTRANS_ACTIVE;
    return true;
}

} // namespace

AnswerWatchdog::AnswerWatchdog(PGconn *connection, std::chrono::milliseconds timeout)
    : m_connection(connection)
    , m_timeout(timeout)
    , m_thread([this] { watch(); })
{
}

AnswerWatchdog::~AnswerWatchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void AnswerWatchdog::watch()
{
    std::unique_lock lock(m_mutex);
    const std::chrono::milliseconds interval = watchInterval(m_timeout);
    while (!m_wake.wait_for(lock, interval, [this] { return m_stop; })) {
        WireState state;
        if (!readWire(m_connection, state))
            continue;
        if (!answerOverdue(state, m_timeout))
            continue;
        // The blocked read returns at once with the end of the stream, as if the server had gone.
        shutdown(PQsocket(m_connection), SHUT_RDWR);
        m_fired = true;
        return;
    }
}

} // namespace tolvane::db
