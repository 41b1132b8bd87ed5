#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

namespace tolvane::photo {

/// @brief Face detection on a thread of its own: pictures go in, faces come back through a queued signal.
///
/// Only the newest request waits: one made while another waits replaces it, so a busy detector skips
/// pictures and never lags behind the preview. The destructor joins the thread; results still queued
/// for a destroyed watch are dropped with it.
class FaceWatch : public QObject
{
    Q_OBJECT
public:
    /// Starts the thread, which loads @p cascadeFile before its first picture.
    explicit FaceWatch(const QString &cascadeFile, QObject *parent = nullptr);
    ~FaceWatch() override;

    /// Whether the cascade file is there to be loaded; without it no request is taken.
    bool canDetect() const { return m_canDetect; }
    const QString &cascadeFile() const { return m_cascadeFile; }

    /// Looks for faces in @p picture (shared, never changed: QImage copies on write); @p ticket comes
    /// back with the result, so the caller knows which picture it belongs to.
    void request(const QImage &picture, quint64 ticket);

Q_SIGNALS:
    /// The faces found in the picture of @p ticket, in its pixel coordinates; @p picture is that picture.
    void found(quint64 ticket, const QImage &picture, const QList<QRect> &faces);
    /// The cascade could not be loaded after all; no more results come.
    void unavailable(const QString &message);

private:
    struct Worker;
    QString m_cascadeFile;
    bool m_canDetect = false;
    std::unique_ptr<Worker> m_worker;
};

} // namespace tolvane::photo
