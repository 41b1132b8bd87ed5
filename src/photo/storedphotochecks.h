#pragma once

#include "photo/photochecks.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane::photo {

/// @brief The outcome of one stored photo's checks: its verdict, or why it could not be read.
struct StoredPhotoResult
{
    qint64 tag = 0; ///< what the caller gave with the photo
    std::optional<PhotoVerdict> verdict;
    QString error; ///< set when the value is no bitmap
};

/// @brief The photo checks over many stored photos, on several threads, each with a detector of its own.
///
/// Results come back in the order the photos were given. At most a few photos a thread wait, so
/// memory stays flat however many photos go through; add() waits while the queue is full.
/// The destructor drops what still waits and joins the threads, each after its current photo.
class StoredPhotoChecks
{
public:
    /// @p threads 0: one a processor.
    StoredPhotoChecks(const QString &cascadeFile, const PhotoThresholds &limits, int threads = 0);
    ~StoredPhotoChecks();
    StoredPhotoChecks(const StoredPhotoChecks &) = delete;
    StoredPhotoChecks &operator=(const StoredPhotoChecks &) = delete;

    /// Whether the cascade loaded; without it the face checks are left out (see checkStoredPhoto).
    bool canDetect() const;

    /// Queues the photo value @p value, to come back with @p tag.
    void add(qint64 tag, QByteArray value);
    /// The results that are ready, in order: none while the first one still waits.
    QList<StoredPhotoResult> takeReady();
    /// Waits for every photo added and gives the results not taken yet, in order.
    QList<StoredPhotoResult> finish();

private:
    struct Pool;
    std::unique_ptr<Pool> m_pool;
};

} // namespace tolvane::photo
