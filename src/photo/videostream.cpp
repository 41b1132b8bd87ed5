#include "photo/videostream.h"

#include "core/error.h"
#include "photo/videosource.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace tolvane::photo {

VideoFault classifyVideoError(VideoErrorDomain domain, int code, const QString &debug, bool streaming)
{
    switch (domain) {
    case VideoErrorDomain::Resource:
        switch (code) {
        case GST_RESOURCE_ERROR_NOT_FOUND: return VideoFault::NoDevice;
        case GST_RESOURCE_ERROR_BUSY: return VideoFault::Busy;
        default:
            // A device that fails once it streamed has gone away: a read, a poll or a dequeue that fails.
            if (streaming)
                return VideoFault::Unplugged;
            break;
        }
        break;
    case VideoErrorDomain::Core:
        if (code == GST_CORE_ERROR_NEGOTIATION || code == GST_CORE_ERROR_CAPS)
            return VideoFault::CannotNegotiate;
        break;
    case VideoErrorDomain::Stream:
        if (code == GST_STREAM_ERROR_FORMAT || code == GST_STREAM_ERROR_WRONG_TYPE)
            return VideoFault::CannotNegotiate;
        break;
    case VideoErrorDomain::Library:
    case VideoErrorDomain::Other:
        break;
    }
    // A source's loop reports a failed negotiation as a plain stream error that names the reason.
    if (debug.contains(QLatin1StringView("not-negotiated")))
        return VideoFault::CannotNegotiate;
    return VideoFault::Failed;
}

QString videoFaultMessage(VideoFault fault, const QString &source, const QString &detail)
{
    switch (fault) {
    case VideoFault::NoDevice:
        return QStringLiteral("The camera \"%1\" was not found. Plug it in, or choose another camera.").arg(source);
    case VideoFault::Busy:
        return QStringLiteral("The camera \"%1\" is in use by another program. Close that program and take the "
                              "picture again.").arg(source);
    case VideoFault::Unplugged:
        return QStringLiteral("The camera \"%1\" was disconnected. Plug it in again and take the picture again.")
            .arg(source);
    case VideoFault::CannotNegotiate:
        return QStringLiteral("The camera \"%1\" offers no picture format that Tolvane can show.").arg(source);
    case VideoFault::Ended:
        return QStringLiteral("The camera \"%1\" stopped sending pictures.").arg(source);
    case VideoFault::Failed:
        break;
    }
    return detail.isEmpty() ? QStringLiteral("The camera \"%1\" failed.").arg(source)
                            : QStringLiteral("The camera \"%1\" failed: %2").arg(source, detail);
}

namespace {

VideoErrorDomain domainOf(const GError *error)
{
    if (error->domain == GST_CORE_ERROR)
        return VideoErrorDomain::Core;
    if (error->domain == GST_LIBRARY_ERROR)
        return VideoErrorDomain::Library;
    if (error->domain == GST_RESOURCE_ERROR)
        return VideoErrorDomain::Resource;
    if (error->domain == GST_STREAM_ERROR)
        return VideoErrorDomain::Stream;
    return VideoErrorDomain::Other;
}

/// A new reference to the monitored device with @p key, null when none has it.
GstElement *elementForDevice(const QString &key, QString *displayName)
{
    if (!gstreamerReady())
        return nullptr;
    const QList<VideoDevice> devices = listVideoDevices();
    qsizetype index = -1;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (devices[i].key == key)
            index = i;
    }
    if (index < 0)
        return nullptr;
    *displayName = devices[index].displayName;
    // The monitor's list again, in the same order, now to make the element.
    GstElement *element = nullptr;
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    if (gst_device_monitor_start(monitor)) {
        GList *found = gst_device_monitor_get_devices(monitor);
        if (GList *item = g_list_nth(found, guint(index))) {
            gchar *name = gst_device_get_display_name(GST_DEVICE(item->data));
            if (QString::fromUtf8(name) == *displayName)
                element = gst_device_create_element(GST_DEVICE(item->data), nullptr);
            g_free(name);
        }
        g_list_free_full(found, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return element;
}

} // namespace

/// @brief The GStreamer pipeline of one start, and what its threads share with the object's thread.
struct VideoStream::Pipeline
{
    VideoStream *owner = nullptr;
    quint64 generation = 0;
    GstElement *pipeline = nullptr;
    std::atomic<bool> streaming{false}; ///< a frame came through
    std::atomic<bool> faulted{false}; ///< the first fault was reported; later ones repeat it

    std::mutex mutex; ///< guards the two below
    QImage pending; ///< the newest frame not yet taken by the object's thread
    bool posted = false; ///< a hand-over is queued and will take pending

    std::mutex faultMutex;
    std::optional<std::pair<VideoFault, QString>> firstFault;

    Pipeline() = default;
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    ~Pipeline()
    {
        if (!pipeline)
            return;
        // Going to NULL joins the streaming threads: no callback runs after this.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus *bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
    }

    void report(VideoFault fault, const QString &detail)
    {
        if (faulted.exchange(true))
            return;
        {
            const std::lock_guard lock(faultMutex);
            firstFault = std::make_pair(fault, detail);
        }
        Q_EMIT owner->faultFromStream(int(fault), detail, generation, QPrivateSignal());
    }

    // Runs on whichever thread posts: the streaming thread, or the caller's during a state change.
    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
    {
        auto *self = static_cast<Pipeline *>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError *error = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            const VideoFault fault = classifyVideoError(domainOf(error), error->code, QString::fromUtf8(debug),
                                                        self->streaming.load());
            self->report(fault, QString::fromUtf8(error->message));
            g_error_free(error);
            g_free(debug);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            self->report(VideoFault::Ended, QString());
        }
        // Nothing reads the bus's queue: every message is dealt with here.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    static GstFlowReturn onSample(GstAppSink *sink, gpointer data)
    {
        auto *self = static_cast<Pipeline *>(data);
        GstSample *sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_EOS;
        QImage image;
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            GstVideoFrame frame;
            if (gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
                const int width = GST_VIDEO_FRAME_WIDTH(&frame);
                const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
                const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
                const auto *pixels = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
                // A picture of its own: the buffer goes back to GStreamer once this returns.
                image = QImage(width, height, QImage::Format_RGB32);
                for (int y = 0; y < height; ++y)
                    std::memcpy(image.scanLine(y), pixels + qsizetype(y) * stride, size_t(width) * 4);
                gst_video_frame_unmap(&frame);
            }
        }
        gst_sample_unref(sample);
        if (image.isNull())
            return GST_FLOW_OK;
        self->streaming = true;
        bool post = false;
        {
            const std::lock_guard lock(self->mutex);
            self->pending = std::move(image);
            post = !std::exchange(self->posted, true);
        }
        // One hand-over at a time, taking the newest frame: a busy window skips frames, never lags.
        if (post)
            Q_EMIT self->owner->frameFromStream(self->generation, QPrivateSignal());
        return GST_FLOW_OK;
    }
};

VideoStream::VideoStream(QObject *parent)
    : QObject(parent)
{
    connect(this, &VideoStream::frameFromStream, this, [this](quint64 generation) {
        if (generation != m_generation || !m_pipeline)
            return;
        QImage frame;
        {
            const std::lock_guard lock(m_pipeline->mutex);
            frame = std::exchange(m_pipeline->pending, QImage());
            m_pipeline->posted = false;
        }
        if (!frame.isNull())
            takeFrame(frame, generation);
    }, Qt::QueuedConnection);
    connect(this, &VideoStream::faultFromStream, this, &VideoStream::takeFault, Qt::QueuedConnection);
}

VideoStream::~VideoStream()
{
    stop();
}

void VideoStream::start(const QString &key)
{
    stop();
    m_lastFrame = QImage();
    const quint64 generation = ++m_generation;
    m_sourceName = key.startsWith(QLatin1StringView("video:")) ? key.mid(6) : key;
    const auto fail = [&](VideoFault fault, const QString &detail) {
        // Whatever the bus handed over for this start is dropped with it: one box only.
        ++m_generation;
        m_pipeline.reset();
        throw Error(videoFaultMessage(fault, m_sourceName, detail));
    };
    if (!gstreamerReady())
        fail(VideoFault::Failed, QStringLiteral("GStreamer did not start"));

    GstElement *source = nullptr;
    if (key == testSourceKey()) {
        m_sourceName = testSource() ? testSource()->displayName : QStringLiteral("test source");
        const QString description = testPipelineDescription();
        if (description.isEmpty())
            fail(VideoFault::NoDevice, {});
        GError *error = nullptr;
        // A description that ends in caps does not parse as a bin; a pass-through element after them does.
        const QByteArray bin = (description + QStringLiteral(" ! identity")).toUtf8();
        source = gst_parse_bin_from_description(bin.constData(), TRUE, &error);
        if (error) {
            const QString detail = QString::fromUtf8(error->message);
            g_error_free(error);
            if (source)
                gst_object_unref(source);
            fail(VideoFault::Failed, detail);
        }
    } else {
        source = elementForDevice(key, &m_sourceName);
    }
    if (!source)
        fail(VideoFault::NoDevice, {});

    auto pipeline = std::make_unique<Pipeline>();
    pipeline->owner = this;
    pipeline->generation = generation;
    pipeline->pipeline = gst_pipeline_new("tolvane-video");
    GstElement *prefer = gst_element_factory_make("capsfilter", nullptr);
    GstElement *convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    if (!prefer || !convert || !sink) {
        for (GstElement *element : {source, prefer, convert, sink}) {
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        }
        fail(VideoFault::Failed, QStringLiteral("the elements videoconvert and appsink are missing"));
    }
    gst_bin_add_many(GST_BIN(pipeline->pipeline), source, prefer, convert, sink, nullptr);

    // The size asked for first, any raw size after it: a source without it gives its own, unscaled.
    GstCaps *preferred = gst_caps_from_string(QStringLiteral("video/x-raw,width=%1,height=%2;video/x-raw")
                                                  .arg(requestedSize.width()).arg(requestedSize.height())
                                                  .toUtf8().constData());
    g_object_set(prefer, "caps", preferred, nullptr);
    gst_caps_unref(preferred);
    // Whole 32-bit pixels in the order a QImage of format RGB32 keeps them in memory.
    const char *format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "BGRx" : "xRGB";
    GstCaps *taken = gst_caps_from_string(QStringLiteral("video/x-raw,format=%1,width=[1,%2],height=[1,%2]")
                                              .arg(QLatin1StringView(format)).arg(maxSide).toUtf8().constData());
    gst_app_sink_set_caps(GST_APP_SINK(sink), taken);
    gst_caps_unref(taken);
    // The newest frame only, shown as it comes: no queue between the camera and the screen.
    gst_app_sink_set_max_buffers(GST_APP_SINK(sink), 1);
    gst_app_sink_set_drop(GST_APP_SINK(sink), TRUE);
    g_object_set(sink, "sync", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Pipeline::onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, pipeline.get(), nullptr);

    GstBus *bus = gst_element_get_bus(pipeline->pipeline);
    gst_bus_set_sync_handler(bus, &Pipeline::onBusMessage, pipeline.get(), nullptr);
    gst_object_unref(bus);

    m_pipeline = std::move(pipeline);
    if (!gst_element_link_many(source, prefer, convert, sink, nullptr))
        fail(VideoFault::CannotNegotiate, {});
    if (gst_element_set_state(m_pipeline->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::optional<std::pair<VideoFault, QString>> fault;
        {
            const std::lock_guard lock(m_pipeline->faultMutex);
            fault = m_pipeline->firstFault;
        }
        if (fault)
            fail(fault->first, fault->second);
        fail(VideoFault::Failed, {});
    }
}

void VideoStream::stop()
{
    if (!m_pipeline)
        return;
    ++m_generation;
    m_pipeline.reset();
}

void VideoStream::takeFrame(const QImage &frame, quint64 generation)
{
    if (generation != m_generation)
        return;
    m_lastFrame = frame;
    Q_EMIT frameArrived(m_lastFrame);
}

void VideoStream::takeFault(int fault, const QString &detail, quint64 generation)
{
    if (generation != m_generation)
        return;
    stop();
    Q_EMIT failed(videoFaultMessage(VideoFault(fault), m_sourceName, detail));
}

std::optional<QImage> takeVideoPicture(VideoStream &stream, const QString &key)
{
    if (!stream.isRunning()) {
        stream.start(key);
        return std::nullopt;
    }
    stream.stop();
    if (stream.lastFrame().isNull())
        return std::nullopt;
    return stream.lastFrame();
}

} // namespace tolvane::photo
