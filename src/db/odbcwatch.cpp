#include "odbcwatch.h"

#include <QString>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace tolvane::db {

namespace {

/// The descriptors of @p count poll entries at @p address of this process, copied by the kernel:
/// the owner may return from its poll meanwhile, and a stale copy is only a wrong guess once.
std::vector<int> readPollDescriptors(unsigned long long address, unsigned long long count)
{
    std::vector<pollfd> entries(static_cast<size_t>(count));
    const iovec local{entries.data(), entries.size() * sizeof(pollfd)};
    const iovec remote{reinterpret_cast<void *>(static_cast<uintptr_t>(address)), local.iov_len};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != ssize_t(local.iov_len))
        return {};
    std::vector<int> descriptors;
    for (const pollfd &entry : entries)
        descriptors.push_back(entry.fd);
    return descriptors;
}

/// Whether the thread @p owner is blocked waiting for data from @p socket.
bool threadWaitsOn(pid_t owner, int socket)
{
    std::ifstream file("/proc/self/task/" + std::to_string(owner) + "/syscall");
    std::string line;
    if (!std::getline(file, line))
        return false;
    const std::optional<BlockedCall> call = parseBlockedCall(line);
    return call && waitsOnSocket(*call, socket, readPollDescriptors);
}

} // namespace

/// How often the watch looks: a small part of the time-out, so it fires close to it.
std::chrono::milliseconds watchInterval(std::chrono::milliseconds timeout)
{
    return std::clamp(timeout / 10, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
}

/// @p socket's wire as the kernel reports it, but whether a statement is active; false when the
/// socket tells nothing (closed, or not a TCP socket).
bool readSocketWire(int socket, WireState &state)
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

std::optional<BlockedCall> parseBlockedCall(std::string_view line)
{
    // "NR arg1 … arg6 sp pc" while blocked in a call; "running", or "-1 sp pc" otherwise.
    BlockedCall call;
    const char *at = line.data();
    const char *end = line.data() + line.size();
    const auto field = [&](unsigned long long &value, int base) {
        while (at < end && *at == ' ')
            ++at;
        if (base == 16 && end - at > 2 && at[0] == '0' && at[1] == 'x')
            at += 2;
        const auto [next, error] = std::from_chars(at, end, value, base);
        if (error != std::errc())
            return false;
        at = next;
        return true;
    };
    unsigned long long number = 0;
    if (!field(number, 10) || number > 4096)
        return std::nullopt;
    call.number = long(number);
    for (unsigned long long &argument : call.arguments) {
        if (!field(argument, 16))
            return std::nullopt;
    }
    return call;
}

bool waitsOnSocket(const BlockedCall &call, int socket, const PollDescriptors &pollDescriptors)
{
    const auto first = static_cast<long long>(call.arguments[0]);
    switch (call.number) {
#ifdef SYS_read
    case SYS_read:
#endif
#ifdef SYS_recvfrom
    case SYS_recvfrom:
#endif
#ifdef SYS_recvmsg
    case SYS_recvmsg:
#endif
        return first == socket;
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_ppoll
    case SYS_ppoll:
#endif
    {
        const unsigned long long count = call.arguments[1];
        if (count == 0 || count > 64) // a driver polls its own socket, not a crowd of them
            return false;
        const std::vector<int> descriptors = pollDescriptors(call.arguments[0], count);
        return std::find(descriptors.begin(), descriptors.end(), socket) != descriptors.end();
    }
    default:
        return false;
    }
}

bool answerOverdue(const WireState &state, std::chrono::milliseconds timeout)
{
    if (!state.statementActive || state.unreadBytes > 0)
        return false;
    return std::min(state.sinceReceive, state.sinceSend) >= timeout.count();
}

OdbcWatch::OdbcWatch(int socket, pid_t owner, std::chrono::milliseconds timeout)
    : m_socket(socket)
    , m_owner(owner)
    , m_timeout(timeout)
    , m_thread([this] { watch(); })
{
}

OdbcWatch::~OdbcWatch()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void OdbcWatch::watch()
{
    std::unique_lock lock(m_mutex);
    const std::chrono::milliseconds interval = watchInterval(m_timeout);
    // The silence must be seen on two looks in a row with the owner waiting throughout: a
    // statement sent just after a long idle time is not taken for one that has waited as long.
    bool overdueBefore = false;
    while (!m_wake.wait_for(lock, interval, [this] { return m_stop; })) {
        WireState state;
        if (!readSocketWire(m_socket, state)) {
            overdueBefore = false;
            continue;
        }
        state.statementActive = threadWaitsOn(m_owner, m_socket);
        const bool overdue = answerOverdue(state, m_timeout);
        if (!overdue || !overdueBefore) {
            overdueBefore = overdue;
            continue;
        }
        // The blocked read returns at once with the end of the stream, as if the server had gone.
        shutdown(m_socket, SHUT_RDWR);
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
