#include "photo/facewatch.h"

#include "photo/facedetector.h"

#include <QFileInfo>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvane::photo {

/// @brief The detector's thread and the one request that waits for it.
struct FaceWatch::Worker
{
    FaceWatch *owner = nullptr;
    QString cascadeFile;

    std::mutex mutex; ///< guards the three below
    std::condition_variable wake;
    std::optional<std::pair<QImage, quint64>> pending;
    bool stopping = false;

    std::thread thread;

    void run()
    {
        // Loaded here, not on the window's thread: reading the cascade takes a while.
        FaceDetector detector(cascadeFile);
        if (!detector.isReady()) {
            Q_EMIT owner->unavailable(cascadeMissingMessage(cascadeFile));
            return;
        }
        for (;;) {
            std::pair<QImage, quint64> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || pending.has_value(); });
                if (stopping)
                    return;
                job = std::move(*pending);
                pending.reset();
            }
            const QList<QRect> faces = detector.detect(job.first);
            // Emitted on this thread: receivers on the window's thread get it queued.
            Q_EMIT owner->found(job.second, job.first, faces);
        }
    }
};

FaceWatch::FaceWatch(const QString &cascadeFile, QObject *parent)
    : QObject(parent)
    , m_cascadeFile(cascadeFile)
    , m_canDetect(QFileInfo(cascadeFile).isFile() && QFileInfo(cascadeFile).isReadable())
{
    if (!m_canDetect)
        return;
    m_worker = std::make_unique<Worker>();
    m_worker->owner = this;
    m_worker->cascadeFile = cascadeFile;
    m_worker->thread = std::thread([worker = m_worker.get()] { worker->run(); });
}

FaceWatch::~FaceWatch()
{
    if (!m_worker)
        return;
    {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->stopping = true;
    }
    m_worker->wake.notify_one();
    m_worker->thread.join();
}

void FaceWatch::request(const QImage &picture, quint64 ticket)
{
    if (!m_worker)
        return;
    {
        const std::lock_guard lock(m_worker->mutex);
        m_worker->pending = std::make_pair(picture, ticket);
    }
    m_worker->wake.notify_one();
}

} // namespace tolvane::photo
