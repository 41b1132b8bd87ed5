#pragma once

#include "odbcwatch.h" // the silence rule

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

typedef struct pg_conn PGconn;

namespace tolvane::db {

/// @brief Shuts a PostgreSQL connection's socket once a statement has had no answer for the
/// time-out, so that the call blocked on it returns as for a lost connection.
///
/// A server that is there but does not answer still has its packets acknowledged by its kernel,
/// so neither the keepalives nor the TCP user time-out notice it; only the silence does. The
/// watchdog looks from its own thread; it must be destroyed before the connection is closed.
class AnswerWatchdog
{
public:
    AnswerWatchdog(PGconn *connection, std::chrono::milliseconds timeout);
    ~AnswerWatchdog();
    AnswerWatchdog(const AnswerWatchdog &) = delete;
    AnswerWatchdog &operator=(const AnswerWatchdog &) = delete;

    /// Whether it has shut the socket.
    bool fired() const { return m_fired; }

private:
    void watch();

    PGconn *m_connection = nullptr;
    std::chrono::milliseconds m_timeout;
    std::atomic<bool> m_fired = false;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

} // namespace tolvane::db
