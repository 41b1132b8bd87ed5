#include "answerwatchdog.h"

#include <libpq-fe.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <filesystem>
#include <string>
#include <system_error>

namespace tolvane::db {

namespace {

/// How often the watchdog looks: a small part of the time-out, so it fires close to it.
std::chrono::milliseconds lookInterval(std::chrono::milliseconds timeout)
{
    return std::clamp(timeout / 10, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
}

/// @p socket's wire as the kernel reports it, but whether a statement is active; false when the
/// socket tells nothing (closed, or not a TCP socket).
bool readSocket(int socket, WireState &state)
{
    if (socket < 0)
        return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    int unread = 0;
    if (ioctl(socket, FIONREAD, &unread) != 0)
        return false;
    state.unreadBytes = unread;
    state.sinceReceive = info.tcpi_last_data_recv;
    state.sinceSend = info.tcpi_last_data_sent;
    return true;
}

/// The connection's wire as the kernel reports it.
bool readWire(PGconn *connection, WireState &state)
{
    if (!readSocket(PQsocket(connection), state))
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
    const std::chrono::milliseconds interval = lookInterval(m_timeout);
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
