/*
 * Jobs pass from the caller's thread to one worker through a bounded queue, with one mutex and one
 * condition variable guarding the queue, the flags and the error. Posting waits for room, draining
 * waits for an idle worker, and finishing closes the queue and joins. The first error a job throws
 * is kept and comes out on the calling side. Nothing may be posted after finish(), since no thread
 * is left to run it.
 */
#include "paintingthread.h"

namespace tolvane::report {

PaintingThread::PaintingThread(int capacity)
    : m_capacity(std::size_t(capacity > 0 ? capacity : 1))
    , m_thread(&PaintingThread::run, this)
{
}

PaintingThread::~PaintingThread()
{
    // After finish() the thread is already joined, so there is nothing left to stop.
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        // A job already taken off the queue still runs to its end; m_last is empty here, so the
        // worker then leaves.
        m_jobs.clear();
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void PaintingThread::post(Job job)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_error || m_jobs.size() < m_capacity; });
    if (m_error)
        std::rethrow_exception(m_error);
    m_jobs.push_back(std::move(job));
    lock.unlock();
    m_changed.notify_all();
}

void PaintingThread::drain()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_error || (m_jobs.empty() && m_running == 0); });
    if (m_error)
        std::rethrow_exception(m_error);
}

void PaintingThread::finish(Job last, bool rethrow)
{
    {
        const std::lock_guard lock(m_mutex);
        m_last = std::move(last);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
    // The join has ended the worker, so the error can be read without the lock.
    if (rethrow && m_error)
        std::rethrow_exception(m_error);
}

void PaintingThread::run()
{
    for (;;) {
        Job job;
        bool last = false;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
            // A failed job empties the queue and post() queues nothing after it, so an empty
            // queue here means closing: the last job runs whatever happened before it.
            last = m_jobs.empty();
            if (last) {
                job = std::move(m_last);
            } else {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                ++m_running;
            }
        }
        m_changed.notify_all(); // room in the queue
        std::exception_ptr error;
        try {
            if (job)
                job();
        } catch (...) {
            error = std::current_exception();
        }
        {
            // The count and the error change under one lock, so drain() cannot find the worker
            // idle and miss its error.
            const std::lock_guard lock(m_mutex);
            if (!last)
                --m_running;
            if (error && !m_error) {
                m_error = error;
                m_jobs.clear();
            }
        }
        m_changed.notify_all();
        if (last)
            return;
    }
}

} // namespace tolvane::report
