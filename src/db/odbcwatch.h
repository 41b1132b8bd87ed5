#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace tolvane::db {

/// @brief What a watch sees of a connection's socket at one look.
struct WireState
{
    bool statementActive = false; ///< a statement has been sent and its result is not complete
    long long unreadBytes = 0;    ///< bytes the kernel holds for the client to read
    long long sinceReceive = 0;   ///< milliseconds since data last came from the server
    long long sinceSend = 0;      ///< milliseconds since data last went to the server
};

/// @p socket's wire as the kernel reports it, but whether a statement is active; false when the
/// socket tells nothing (closed, or not a TCP socket).
bool readSocketWire(int socket, WireState &state);

/// How often a watch looks: a small part of the time-out, so that it fires close to it.
std::chrono::milliseconds watchInterval(std::chrono::milliseconds timeout);

/// Whether a statement has waited @p timeout or longer without a byte of answer: silence counts,
/// not a statement's total time, so a long result that keeps arriving is never cut.
bool answerOverdue(const WireState &state, std::chrono::milliseconds timeout);

/// @brief A system call a thread is blocked in, as Linux shows it in /proc/…/task/TID/syscall.
struct BlockedCall
{
    long number = -1;
    std::array<unsigned long long, 6> arguments{};
};

/// The call @p line shows (the text of a thread's syscall file); nothing while the thread runs
/// or waits outside a system call.
std::optional<BlockedCall> parseBlockedCall(std::string_view line);

/// Reads @p count poll entries at @p address of this process, their descriptors in order; empty
/// when they cannot be read.
using PollDescriptors = std::function<std::vector<int>(unsigned long long address, unsigned long long count)>;

/// Whether @p call waits for data from @p socket: a read or receive on it, or a poll whose
/// entries (read through @p pollDescriptors) watch it.
bool waitsOnSocket(const BlockedCall &call, int socket, const PollDescriptors &pollDescriptors);

/// @brief The ODBC road's last resort against a server that has stopped answering: shuts the
/// socket of a statement left without a byte of answer for the answer time-out.
///
/// Its limits, which no ODBC driver lets it avoid:
/// - The drivers do not give their socket. It is taken to be the one TCP socket the opening
///   added (openTcpSockets() before and after, one ODBC opening at a time); when the opening
///   added none or several, nothing is watched.
/// - The drivers tell nothing of their statements. One counts as waiting while the owning thread
///   is blocked in a read, a receive or a poll of that socket, as /proc/self/task/TID/syscall
///   shows it (poll entries read with process_vm_readv). A driver that waits some other way is
///   never cut, and a look that fails counts as "not waiting": the watch errs towards not firing.
/// - Silence is all it can see. A server that is alive but waits on another desk's lock says
///   nothing either, so the connection's lock time-out (set at opening, below the answer time-out)
///   ends such a wait first, with the server's own refusal.
/// An idle connection is never cut: between statements the owner does not wait on the socket.
/// The socket is the driver's; the watch only shuts it, never closes it, and must be destroyed
/// before the connection is closed.
class OdbcWatch
{
public:
    OdbcWatch(int socket, pid_t owner, std::chrono::milliseconds timeout);
    ~OdbcWatch();
    OdbcWatch(const OdbcWatch &) = delete;
    OdbcWatch &operator=(const OdbcWatch &) = delete;

    /// Whether it has shut the socket.
    bool fired() const { return m_fired; }

private:
    void watch();

    int m_socket;
    pid_t m_owner;
    std::chrono::milliseconds m_timeout;
    std::atomic<bool> m_fired = false;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

/// The descriptors of the TCP sockets this process holds open.
std::set<int> openTcpSockets();

/// Sets the keepalives and the TCP user time-out of @p socket, which another driver owns, so that
/// a network path that drops silently is given up within about @p answerSeconds.
void limitSilence(int socket, int answerSeconds);

} // namespace tolvane::db
