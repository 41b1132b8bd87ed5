#include "widgets/faceframing.h"

#include "photo/facedetector.h"
#include "photo/faceplacement.h"
#include "photo/facewatch.h"
#include "photo/videostream.h"
#include "widgets/cropframe.h"
#include "widgets/previewimage.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <cstdio>

namespace tolvane::widgets {

namespace {

/// The part of @p picture that the preview shows, as a picture of its own: the detector never
/// reads the widget's picture, and pixels nobody sees cost no time.
QImage visiblePart(const QImage &picture, const QSize &previewSize)
{
    return picture.copy(QRect(QPoint(0, 0), previewSize).intersected(picture.rect()));
}

} // namespace

FaceFraming::FaceFraming(PreviewImage *preview, QWidget *frame, QWidget *captureShape, CropTracker *tracker,
                         QLabel *checksLabel, const photo::PhotoThresholds &limits, QObject *parent)
    : QObject(parent)
    , m_preview(preview)
    , m_frame(frame)
    , m_captureShape(captureShape)
    , m_tracker(tracker)
    , m_label(checksLabel)
    , m_limits(limits)
    , m_watch(std::make_unique<photo::FaceWatch>(photo::FaceDetector::cascadeFileSetting()))
{
    connect(m_watch.get(), &photo::FaceWatch::found, this, &FaceFraming::takeFaces);
    connect(m_watch.get(), &photo::FaceWatch::unavailable, this, [this](const QString &message) {
        // The file was there but is no cascade: from now on as if it were missing.
        m_unavailable = true;
        m_liveTimer.stop();
        std::fprintf(stderr, "tolvane: %s\n", message.toLocal8Bit().constData());
        showWords({QStringLiteral("人脸检测不可用")}, message);
    });
    if (!m_watch->canDetect()) {
        const QString message = photo::cascadeMissingMessage(m_watch->cascadeFile());
        std::fprintf(stderr, "tolvane: %s\n", message.toLocal8Bit().constData());
        showWords({QStringLiteral("人脸检测不可用")}, message);
    }
    m_preview->installEventFilter(this);
    m_frame->installEventFilter(this);
    connect(m_preview, &PreviewImage::mouseMoved, this, &FaceFraming::frameMovedByHand);
    m_liveTimer.setInterval(kLiveIntervalMs);
    connect(&m_liveTimer, &QTimer::timeout, this, &FaceFraming::lookAtLiveFrame);
}

FaceFraming::~FaceFraming() = default;

bool FaceFraming::canDetect() const
{
    return m_watch->canDetect() && !m_unavailable;
}

void FaceFraming::stillPictureShown()
{
    ++m_ticket;
    m_ticketIsLive = false;
    m_pointerMoved = false;
    m_liveFrame = QImage();
    if (!canDetect())
        return;
    showWords({});
    m_watch->request(visiblePart(m_preview->picture(), m_preview->size()), m_ticket);
}

void FaceFraming::followLive(const photo::VideoStream *stream)
{
    m_stream = stream;
    connect(stream, &photo::VideoStream::frameArrived, this, [this](const QImage &frame) {
        m_liveFrame = frame;
        if (!m_liveTimer.isActive() && canDetect())
            m_liveTimer.start();
    });
}

void FaceFraming::lookAtLiveFrame()
{
    if (!m_stream || !m_stream->isRunning() || !canDetect()) {
        m_liveTimer.stop();
        m_liveFrame = QImage();
        return;
    }
    if (m_liveFrame.isNull())
        return;
    ++m_ticket;
    m_ticketIsLive = true;
    m_watch->request(visiblePart(m_liveFrame, m_preview->size()), m_ticket);
    m_liveFrame = QImage();
}

bool FaceFraming::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove && (watched == m_preview || watched == m_frame))
        m_pointerMoved = true;
    return QObject::eventFilter(watched, event);
}

void FaceFraming::takeFaces(quint64 ticket, const QImage &picture, const QList<QRect> &faces)
{
    if (ticket != m_ticket)
        return; // made for a picture that is no longer shown
    m_picture = picture;
    m_faces = faces;
    m_liveResult = m_ticketIsLive;
    m_atEdge = false;
    if (!m_liveResult && faces.size() == 1 && !m_pointerMoved) {
        const photo::FramePlace place = photo::framePlaceForFace(faces.front());
        m_tracker->move(place.topLeft.x(), place.topLeft.y());
        m_atEdge = place.atEdge;
    }
    updateChecks();
}

void FaceFraming::frameMovedByHand()
{
    m_atEdge = false;
    if (m_picture.isNull() || m_checkQueued)
        return;
    // Many moves come in a burst: the checks follow once the burst has been handled.
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_checkQueued = false;
        updateChecks();
    }, Qt::QueuedConnection);
}

void FaceFraming::updateChecks()
{
    if (m_picture.isNull() || !m_captureShape || !m_preview)
        return;
    // The capture shape stands where the frame was last shown, which is what a store takes.
    const QPoint place = m_captureShape->pos() - m_preview->pos();
    QImage portrait(photo::kPortraitWidth, photo::kPortraitHeight, QImage::Format_RGB32);
    const QWidget *window = m_preview->parentWidget();
    portrait.fill(window ? window->palette().color(window->backgroundRole()) : QColor(Qt::black));
    {
        QPainter painter(&portrait);
        painter.drawImage(-place, m_picture);
    }
    QList<QRect> inPortrait;
    for (const QRect &face : std::as_const(m_faces))
        inPortrait << face.translated(-place);
    const photo::PhotoVerdict verdict = photo::checkPortrait(portrait, inPortrait, m_limits);

    QStringList words;
    // The picture's own count comes first; the portrait's count would only repeat it.
    if (m_faces.size() != 1)
        words << (m_faces.isEmpty() ? QStringLiteral("无脸") : QStringLiteral("%1张脸").arg(m_faces.size()));
    if (m_atEdge)
        words << QStringLiteral("脸靠边");
    for (photo::PhotoIssue issue : verdict.issues) {
        if (m_faces.size() != 1 && (issue == photo::PhotoIssue::NoFace || issue == photo::PhotoIssue::SeveralFaces))
            continue;
        words << photo::photoIssueWords(issue, verdict);
    }
    if (words.isEmpty())
        words << QStringLiteral("合格");
    showWords(words);
    Q_EMIT checked();
}

void FaceFraming::showWords(const QStringList &words, const QString &toolTip)
{
    if (!m_label)
        return;
    m_label->setText(words.join(u'\n'));
    // A screen reader reads one phrase, not a column of lines.
    m_label->setAccessibleName(words.join(QStringLiteral("，")));
    m_label->setToolTip(toolTip);
}

} // namespace tolvane::widgets
