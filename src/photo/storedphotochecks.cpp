#include "photo/storedphotochecks.h"

#include "core/error.h"
#include "photo/facedetector.h"

#include <QThread>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane::photo {

/// @brief The threads, the photos waiting for them and the results waiting to be taken in order.
struct StoredPhotoChecks::Pool
{
    PhotoThresholds limits;
    bool canDetect = false;
    std::size_t maxWaiting = 0;

    std::mutex mutex; ///< guards everything below
    std::condition_variable work; ///< a photo waits, or the pool stops
    std::condition_variable room; ///< a photo was taken from the queue, or a result came
    std::deque<std::pair<qint64, QByteArray>> waiting; ///< (order, value)
    std::map<qint64, StoredPhotoResult> done; ///< by order
    qint64 added = 0;
    qint64 taken = 0; ///< the order of the next result to hand out
    bool stopping = false;

    std::vector<std::thread> threads;

    std::vector<qint64> tags; ///< the caller's tag of each photo, by order

    void run(const QString &cascadeFile)
    {
        FaceDetector detector(cascadeFile);
        for (;;) {
            std::pair<qint64, QByteArray> job;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [this] { return stopping || !waiting.empty(); });
                if (stopping)
                    return;
                job = std::move(waiting.front());
                waiting.pop_front();
            }
            room.notify_all();
            StoredPhotoResult result;
            try {
                result.verdict = checkStoredPhoto(job.second, detector, limits);
            } catch (const Error &error) {
                result.error = error.message();
            }
            {
                const std::lock_guard lock(mutex);
                result.tag = tags[std::size_t(job.first)];
                done.emplace(job.first, std::move(result));
            }
            room.notify_all();
        }
    }
};

StoredPhotoChecks::StoredPhotoChecks(const QString &cascadeFile, const PhotoThresholds &limits, int threads)
    : m_pool(std::make_unique<Pool>())
{
    m_pool->limits = limits;
    m_pool->canDetect = FaceDetector(cascadeFile).isReady();
    const int count = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    m_pool->maxWaiting = std::size_t(count) * 4;
    for (int i = 0; i < count; ++i)
        m_pool->threads.emplace_back([pool = m_pool.get(), cascadeFile] { pool->run(cascadeFile); });
}

StoredPhotoChecks::~StoredPhotoChecks()
{
    {
        const std::lock_guard lock(m_pool->mutex);
        m_pool->stopping = true;
        m_pool->waiting.clear();
    }
    m_pool->work.notify_all();
    for (std::thread &thread : m_pool->threads)
        thread.join();
}

bool StoredPhotoChecks::canDetect() const
{
    return m_pool->canDetect;
}

void StoredPhotoChecks::add(qint64 tag, QByteArray value)
{
    {
        std::unique_lock lock(m_pool->mutex);
        m_pool->room.wait(lock, [this] { return m_pool->waiting.size() < m_pool->maxWaiting; });
        m_pool->tags.push_back(tag);
        m_pool->waiting.emplace_back(m_pool->added++, std::move(value));
    }
    m_pool->work.notify_one();
}

QList<StoredPhotoResult> StoredPhotoChecks::takeReady()
{
    QList<StoredPhotoResult> ready;
    const std::lock_guard lock(m_pool->mutex);
    for (auto it = m_pool->done.find(m_pool->taken); it != m_pool->done.end(); it = m_pool->done.find(m_pool->taken)) {
        ready << std::move(it->second);
        m_pool->done.erase(it);
        ++m_pool->taken;
    }
    return ready;
}

QList<StoredPhotoResult> StoredPhotoChecks::finish()
{
    QList<StoredPhotoResult> rest;
    std::unique_lock lock(m_pool->mutex);
    while (m_pool->taken < m_pool->added) {
        m_pool->room.wait(lock, [this] { return m_pool->done.count(m_pool->taken) != 0; });
        auto it = m_pool->done.find(m_pool->taken);
        rest << std::move(it->second);
        m_pool->done.erase(it);
        ++m_pool->taken;
    }
    return rest;
}

} // namespace tolvane::photo
