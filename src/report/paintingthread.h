#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvane::report {

/// @brief Runs painting jobs on a thread of its own, one after another in the order posted, with a short queue.
///
/// A print walk reads records, decodes photos and encodes check-in codes while this thread
/// paints (and the printer's engine compresses) the tickets before them. Everything a painter
/// does, from begin() to end(), runs here, so a painter is never used on two threads.
class PaintingThread
{
public:
    using Job = std::function<void()>;

    /// Starts the thread; at most @p capacity jobs wait at a time.
    explicit PaintingThread(int capacity = 8);
    /// Drops the jobs still waiting and joins the thread.
    ~PaintingThread();
    PaintingThread(const PaintingThread &) = delete;
    PaintingThread &operator=(const PaintingThread &) = delete;

    /// Queues @p job, waiting while the queue is full. Once a job has failed, no more jobs run
    /// and this rethrows that job's error instead of queuing.
    void post(Job job);
    /// Waits until every job queued so far has run; rethrows a failed job's error.
    void drain();
    /// Queues @p last, which runs even after a failed job (to end or abort a print job), waits
    /// for every job and joins the thread. With @p rethrow, rethrows the first job's error.
    void finish(Job last, bool rethrow = true);

private:
    void run();

    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    int m_running = 0; // jobs taken off the queue and not yet done
    Job m_last;
    bool m_closing = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: started once everything it uses is made
};

} // namespace tolvane::report
