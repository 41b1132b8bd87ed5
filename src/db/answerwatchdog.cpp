#include "answerwatchdog.h"

#include <libpq-fe.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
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

/// The connection's wire as the kernel reports it; false when the socket tells nothing (closed,
/// or not a TCP socket).
bool readWire(PGconn *connection, WireState &state)
{
    const int socket = PQsocket(connection);
    if (socket < 0)
        return false;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    int unread = 0;
    if (ioctl(socket, FIONREAD, &unread) != 0)
        return false;
    // Read without the connection's lock: the owner is blocked in the driver while it matters,
    // and a stale look only delays the decision to the next one.
    state.statementActive = PQtransactionStatus(connection) == PQTRANS_ACTIVE;
    state.unreadBytes = unread;
    state.sinceReceive = info.tcpi_last_data_recv;
    state.sinceSend = info.tcpi_last_data_sent;
    return true;
}

} // namespace

bool answerOverdue(const WireState &state, std::chrono::milliseconds timeout)
{
    if (!state.statementActive || state.unreadBytes > 0)
        return false;
    return std::min(state.sinceReceive, state.sinceSend) >= timeout.count();
}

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
        if (!readWire(m_connection, state) || !answerOverdue(state, m_timeout))
            continue;
        // The blocked read returns at once with the end of the stream, as if the server had gone.
        shutdown(PQsocket(m_connection), SHUT_RDWR);
        m_fired = true;
        return;
    }
}

std::set<int> openTcpSockets()
{
    std::set<int> sockets;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc())
            continue;
        int type = 0;
        socklen_t length = sizeof type;
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        // Only a TCP socket answers TCP_INFO.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM
            && getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0)
            sockets.insert(fd);
    }
    return sockets;
}

void limitSilence(int socket, int answerSeconds)
{
    const int on = 1;
    const int idle = std::max(1, answerSeconds / 3);
    const int interval = std::max(1, answerSeconds / 6);
    const int count = 3;
    const unsigned int userTimeout = unsigned(answerSeconds) * 1000;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

} // namespace tolvane::db
