#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane::photo {

/// @brief What went wrong with a video source, as the operator is told.
enum class VideoFault {
    NoDevice, ///< the device is not there (never plugged in, or gone before the start)
    Busy, ///< another program holds the device
    Unplugged, ///< the device went away while it streamed
    CannotNegotiate, ///< the source offers no picture format the preview can take
    Ended, ///< the source stopped sending pictures
    Failed, ///< anything else; GStreamer's own text says what
};

/// @brief Where a GStreamer error comes from: its error domain, as far as the faults tell them apart.
enum class VideoErrorDomain { Core, Library, Resource, Stream, Other };

/// Which fault a GStreamer error stands for. @p code is the error's code within its domain,
/// @p debug GStreamer's debugging text (it names a failed negotiation), @p streaming whether
/// the stream had passed its start.
VideoFault classifyVideoError(VideoErrorDomain domain, int code, const QString &debug, bool streaming);

/// The text of the error box for @p fault of the source named @p source; @p detail is
/// GStreamer's own message, used where no fault of ours fits.
QString videoFaultMessage(VideoFault fault, const QString &source, const QString &detail);

/// @brief A live video source streamed through an appsink: frames reach the owner's thread through a queued signal.
///
/// GStreamer's streaming thread converts each frame into a whole picture of its own and hands it
/// over; the object's thread only ever sees whole pictures. Stopping joins the streaming thread,
/// and frames or faults still queued from a stopped stream are dropped.
class VideoStream : public QObject
{
    Q_OBJECT
public:
    explicit VideoStream(QObject *parent = nullptr);
    ~VideoStream() override;

    /// The size the source is asked for; a source that does not offer it gives its nearest.
    static constexpr QSize requestedSize{320, 240};
    /// Largest frame taken, on a side: anything bigger does not negotiate.
    static constexpr int maxSide = 4096;

    /// Starts streaming from the source with @p key (a monitored device or the test source).
    /// Throws Error with the fault's message when the source cannot start; the stream is then stopped.
    void start(const QString &key);
    /// Stops streaming and joins GStreamer's threads. The last frame stays.
    void stop();
    bool isRunning() const { return m_pipeline != nullptr; }

    /// The last whole frame handed over, null before the first.
    const QImage &lastFrame() const { return m_lastFrame; }
    /// The display name of the source streamed last.
    const QString &sourceName() const { return m_sourceName; }

Q_SIGNALS:
    /// A new frame reached this object's thread.
    void frameArrived(const QImage &frame);
    /// The stream stopped by itself; @p message is the error box's text.
    void failed(const QString &message);

    // From GStreamer's threads to this object's thread.
    void frameFromStream(quint64 generation, QPrivateSignal);
    void faultFromStream(int fault, const QString &detail, quint64 generation, QPrivateSignal);

private:
    void takeFrame(const QImage &frame, quint64 generation);
    void takeFault(int fault, const QString &detail, quint64 generation);

    struct Pipeline;
    std::unique_ptr<Pipeline> m_pipeline;
    quint64 m_generation = 0;
    QImage m_lastFrame;
    QString m_sourceName;
};

/// The take-picture command on a video source: the first call starts @p stream from @p key and
/// gives nothing; the next stops it and gives the frame it showed last, the taken picture
/// (nothing when no frame had arrived yet).
std::optional<QImage> takeVideoPicture(VideoStream &stream, const QString &key);

} // namespace tolvane::photo
