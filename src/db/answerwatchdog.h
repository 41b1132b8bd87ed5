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

/// @brief What the watchdog sees of a connection at one look.
struct WireState
{
    bool statementActive = false; ///< a statement has been sent and its result is not complete
    long long unreadBytes = 0;    ///< bytes the kernel holds for the client to read
    long long sinceReceive = 0;   ///< milliseconds since data last came from the server
    long long sinceSend = 0;      ///< milliseconds since data last went to the server
};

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

/// @brief Shuts an ODBC connection's socket once a statement has had no answer for the
/// time-out, so that the call blocked on it returns as for a lost connection.
///
/// A server that is there but does not answer still has its packets acknowledged by its kernel,
/// so neither the keepalives nor the TCP user time-out notice it; only the silence does. ODBC's
/// drivers give no deadline that holds (psqlODBC makes its query time-out a server-side
/// statement_timeout), so this is the last resort of that road only; PostgreSQL's own road
/// waits for its answers itself. The watchdog looks from its own thread; it must be destroyed
/// before the connection is closed.
class AnswerWatchdog
{
public:
    /// Watches @p socket, which an ODBC driver owns and keeps open while this lives. Such a driver
    /// tells nothing of its statements: one counts as waiting while the thread @p owner is
    /// blocked reading or polling that socket.
    AnswerWatchdog(int socket, pid_t owner, std::chrono::milliseconds timeout);
    ~AnswerWatchdog();
    AnswerWatchdog(const AnswerWatchdog &) = delete;
    AnswerWatchdog &operator=(const AnswerWatchdog &) = delete;

    /// Whether it has shut the socket.
    bool fired() const { return m_fired; }

private:
    void watch();

    int m_socket = -1; // the socket an ODBC driver owns
    pid_t m_owner = 0; // and the thread that uses it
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
/// a network path that drops silently is given up within about @p answerSeconds, as libpq's
/// options do for PostgreSQL's own driver.
void limitSilence(int socket, int answerSeconds);

} // namespace tolvane::db
