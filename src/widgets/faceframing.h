#pragma once

#include "photo/photochecks.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <memory>

class QLabel;

namespace tolvane::photo {
class FaceWatch;
class VideoStream;
} // namespace tolvane::photo

namespace tolvane::widgets {

class CropTracker;
class PreviewImage;

/// @brief Places the crop frame on the face of each still picture and keeps the photo checks' label current.
///
/// Detection runs on a copy of the picture on the watch's thread; a result counts only while the
/// picture it was made for is still the one shown. A still picture with exactly one face moves the
/// frame once, as a pointer move to the face's place would, unless the pointer moved over the preview
/// (or the frame) since the picture arrived. The live picture is looked at a few times a second for
/// the checks only. The checks measure the portrait the frame holds, on the picture's pixels.
class FaceFraming : public QObject
{
    Q_OBJECT
public:
    /// How often the live picture is looked at, in milliseconds.
    static constexpr int kLiveIntervalMs = 250;

    /// @p frame is the crop frame and @p captureShape the capture shape that @p tracker moves;
    /// @p checksLabel shows the checks. Detection uses the cascade of the program's settings.
    FaceFraming(PreviewImage *preview, QWidget *frame, QWidget *captureShape, CropTracker *tracker,
                QLabel *checksLabel, const photo::PhotoThresholds &limits, QObject *parent = nullptr);
    ~FaceFraming() override;

    /// Whether faces can be found at all (the cascade is there); without, the frame is placed by hand.
    bool canDetect() const;

    /// A new still picture is in the preview (a take, a file, a frozen webcam frame).
    void stillPictureShown();
    /// Looks at the live frames of @p stream for the checks.
    void followLive(const photo::VideoStream *stream);

    /// The faces of the picture the checks last measured, preview coordinates.
    const QList<QRect> &faces() const { return m_faces; }

Q_SIGNALS:
    /// The checks' label shows a new result.
    void checked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeFaces(quint64 ticket, const QImage &picture, const QList<QRect> &faces);
    void lookAtLiveFrame();
    void frameMovedByHand();
    void updateChecks();
    void showWords(const QStringList &words, const QString &toolTip = QString());

    QPointer<PreviewImage> m_preview;
    QPointer<QWidget> m_frame;
    QPointer<QWidget> m_captureShape;
    CropTracker *m_tracker;
    QPointer<QLabel> m_label;
    photo::PhotoThresholds m_limits;
    std::unique_ptr<photo::FaceWatch> m_watch;

    quint64 m_ticket = 0; ///< the picture shown now; each still picture and each live look takes a new one
    bool m_ticketIsLive = false; ///< the ticket is a live frame's
    bool m_pointerMoved = false; ///< since the still picture arrived
    bool m_liveResult = false; ///< the faces are those of a live frame: they never move the frame
    bool m_atEdge = false; ///< the frame was placed on a face beyond its reach
    bool m_checkQueued = false;
    bool m_unavailable = false; ///< the cascade could not be loaded after all
    QImage m_picture; ///< the picture the faces belong to
    QList<QRect> m_faces;

    QPointer<const photo::VideoStream> m_stream;
    QImage m_liveFrame; ///< the newest live frame not yet looked at
    QTimer m_liveTimer;
};

} // namespace tolvane::widgets
