/*
 * Scans one picture through SANE, puts it on the clipboard and keeps the operator's chosen source
 * in an INI file. An acquisition matches the remembered key against the devices present, opens a
 * handle, asks for colour, collects raw frames and folds them into one RGB32 image. Choosing a
 * source only stores the key that the next acquisition reads. Both entry points share m_busy, so
 * neither can start inside the other while events run. SANE starts on the first device listing, so
 * a listing has to come before a handle is opened.
 */
#include "photo/saneacquisition.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace tolvane::photo {

namespace {

constexpr auto settingsKey = "Source/Device";

/// sane_init once per process, sane_exit when the process ends.
class SaneSession
{
public:
    SaneSession()
    {
        SANE_Int version = 0;
        m_ready = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }
    ~SaneSession()
    {
        if (m_ready)
            sane_exit();
    }
    SaneSession(const SaneSession &) = delete;
    SaneSession &operator=(const SaneSession &) = delete;

    bool ready() const { return m_ready; }

private:
    bool m_ready = false;
};

bool saneReady()
{
    // Built on the first call and kept until the process ends, so a failed sane_init is not tried
    // again and later calls keep returning false.
    static SaneSession session;
    return session.ready();
}

/// An open SANE handle, cancelled and closed on every path.
class SaneHandle
{
public:
    explicit SaneHandle(const QString &name)
    {
        // The name goes back to the local 8-bit encoding listDevices decoded it from. A failed
        // open leaves the handle null, which callers test through get().
        if (sane_open(name.toLocal8Bit().constData(), &m_handle) != SANE_STATUS_GOOD)
            m_handle = nullptr;
    }
    ~SaneHandle()
    {
        if (m_handle) {
            // SANE wants sane_cancel after a completed scan too, not just an aborted one, and
            // before the handle is closed.
            sane_cancel(m_handle);
            sane_close(m_handle);
        }
    }
    SaneHandle(const SaneHandle &) = delete;
    SaneHandle &operator=(const SaneHandle &) = delete;

    SANE_Handle get() const { return m_handle; }

private:
    SANE_Handle m_handle = nullptr;
};

/// Restores the cursor whatever way the scan ends.
class WaitCursor
{
public:
    WaitCursor()
    {
        // Override cursors form a stack and need a GUI application. m_set records that this object
        // pushed one, so the destructor pops nothing that belongs to someone else.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            m_set = true;
        }
    }
    ~WaitCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_set = false;
};

/// Asks for colour where the device offers a choice of modes; devices without one keep their own.
void chooseColourMode(SANE_Handle handle)
{
    // Option 0 holds the number of options, itself included, so the real ones run from 1 to count
    // - 1.
    SANE_Int count = 0;
    if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *option = sane_get_option_descriptor(handle, i);
        if (!option || !option->name || std::strcmp(option->name, SANE_NAME_SCAN_MODE) != 0)
            continue;
        // The search ends at the first option with the mode name. If it is inactive, read-only or
        // not a list of strings, the device keeps its current mode.
        if (option->type != SANE_TYPE_STRING || option->constraint_type != SANE_CONSTRAINT_STRING_LIST
            || !SANE_OPTION_IS_ACTIVE(option->cap) || !SANE_OPTION_IS_SETTABLE(option->cap))
            return;
        // SANE's standard colour name wins wherever it stands; otherwise the first entry
        // containing "color" in any case is taken. "Gray", "24bit Color", "Color" gives "Color",
        // and without the last entry "24bit Color".
        const char *colour = nullptr;
        for (const SANE_String_Const *mode = option->constraint.string_list; *mode; ++mode) {
            if (std::strcmp(*mode, SANE_VALUE_SCAN_MODE_COLOR) == 0) {
                colour = *mode;
                break;
            }
            if (!colour && QByteArray(*mode).toLower().contains("color"))
                colour = *mode;
        }
        if (!colour)
            return;
        // The option's size includes the terminating zero, and a backend may write back into the
        // buffer, so it gets a writable copy of full size. Copying at most size - 1 characters
        // keeps the last byte zero: size 6 holds "Color" and its zero.
        QByteArray value(option->size > 0 ? option->size : 1, '\0');
        std::strncpy(value.data(), colour, static_cast<size_t>(value.size() - 1));
        // The result is not needed: scanFrames reads the parameters after the start, so a refused
        // mode just yields whatever frames the device delivers.
        sane_control_option(handle, i, SANE_ACTION_SET_VALUE, value.data(), nullptr);
        return;
    }
}

std::optional<SaneFrameKind> frameKind(SANE_Frame format)
{
    switch (format) {
    case SANE_FRAME_GRAY: return SaneFrameKind::Gray;
    case SANE_FRAME_RGB: return SaneFrameKind::Rgb;
    case SANE_FRAME_RED: return SaneFrameKind::Red;
    case SANE_FRAME_GREEN: return SaneFrameKind::Green;
    case SANE_FRAME_BLUE: return SaneFrameKind::Blue;
    default: return std::nullopt; // compressed and vendor formats are not read
    }
}

/// Non-blocking reads need a descriptor to wait on; without one the handle stays blocking.
bool useNonBlockingReads(SANE_Handle handle, SANE_Int *fd)
{
#ifdef Q_OS_UNIX
    // SANE accepts an I/O mode only after sane_start, which is why scanFrames calls this again for
    // each frame.
    if (sane_set_io_mode(handle, SANE_TRUE) != SANE_STATUS_GOOD)
        return false;
    if (sane_get_select_fd(handle, fd) == SANE_STATUS_GOOD && *fd >= 0)
        return true;
    // Back to blocking: a non-blocking handle without a descriptor would make the read loop spin.
    sane_set_io_mode(handle, SANE_FALSE);
#else
    Q_UNUSED(handle);
    Q_UNUSED(fd);
#endif
    return false;
}

/// Waits a short while for the backend to have data; true when a read is worth trying.
bool waitForData([[maybe_unused]] SANE_Int fd)
{
#ifdef Q_OS_UNIX
    pollfd entry{fd, POLLIN, 0};
    // The result is 0 after 50 ms without data, so the caller gets to process events about twenty
    // times a second while the device is silent.
    return ::poll(&entry, 1, 50) != 0; // errors too: let sane_read report them
#else
    return true;
#endif
}

/// Reads all frames of one scan. No read blocks for long: where the backend allows it the handle
/// is non-blocking and read only once it has data, else each read asks for one buffer. The window
/// keeps painting in between, and the whole scan gives up at the time limit.
std::optional<QList<SaneFrame>> scanFrames(SANE_Handle handle)
{
    QElapsedTimer clock;
    clock.start();
    // In milliseconds, to compare with the clock: 120 s become 120000. The clock started before
    // the first frame, so the limit covers all frames together.
    const qint64 limit = std::chrono::milliseconds(SaneAcquisition::scanTimeLimit).count();
    QList<SaneFrame> frames;
    QByteArray buffer(64 * 1024, '\0');
    for (;;) {
        // Each pass reads one frame. A three-pass device is started again for its next colour
        // without a cancel in between, which would end the scan.
        if (sane_start(handle) != SANE_STATUS_GOOD)
            return std::nullopt;
        SANE_Int fd = -1;
        const bool nonBlocking = useNonBlockingReads(handle, &fd);
        // Only after sane_start are the parameters exact rather than an estimate; the line count
        // may still be -1.
        SANE_Parameters parameters{};
        if (sane_get_parameters(handle, &parameters) != SANE_STATUS_GOOD)
            return std::nullopt;
        const auto kind = frameKind(parameters.format);
        if (!kind || parameters.pixels_per_line <= 0 || parameters.bytes_per_line <= 0)
            return std::nullopt;
        SaneFrame frame;
        frame.kind = *kind;
        frame.pixelsPerLine = parameters.pixels_per_line;
        frame.bytesPerLine = parameters.bytes_per_line;
        frame.lines = parameters.lines;
        frame.depth = parameters.depth;
        // The product is taken in 64 bits because 70000 lines of 40000 bytes exceed an int. With
        // an unknown height it is -1, and the data is neither reserved for nor cut.
        const qint64 expected = parameters.lines > 0
            ? qint64(parameters.lines) * parameters.bytes_per_line : -1;
        if (expected > 0)
            frame.data.reserve(expected);
        for (;;) {
            if (!nonBlocking || waitForData(fd)) {
                SANE_Int length = 0;
                const SANE_Status status = sane_read(handle, reinterpret_cast<SANE_Byte *>(buffer.data()),
                                                     static_cast<SANE_Int>(buffer.size()), &length);
                if (status == SANE_STATUS_EOF)
                    break;
                if (status != SANE_STATUS_GOOD)
                    return std::nullopt; // cancelled, jammed, no document …
                // A non-blocking read may succeed with no bytes; the loop then simply goes round
                // again.
                if (length > 0)
                    frame.data.append(buffer.constData(), length);
                // Bytes beyond the announced size are dropped, but reading goes on until SANE
                // reports the end of the frame.
                if (expected > 0 && frame.data.size() >= expected)
                    frame.data.truncate(expected);
            }
            if (clock.elapsed() > limit)
                return std::nullopt;
            // Keep painting, but let no click or key start another command meanwhile.
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        frames.append(frame);
        if (parameters.last_frame)
            break;
        // A picture has at most three frames, so a fourth without the last-frame flag ends the
        // scan instead of looping on.
        if (frames.size() > 3)
            return std::nullopt;
    }
    return frames;
}

/// One sample of a line as 0 … 255; @p index counts samples, not pixels.
int sample(const uchar *line, int index, int depth)
{
    switch (depth) {
    case 1:
        // The leftmost sample sits in the highest bit: index 10 is byte 1, mask 0x20.
        return (line[index / 8] & (0x80 >> (index % 8))) ? 255 : 0;
    case 16: {
        quint16 value = 0;
        std::memcpy(&value, line + 2 * index, sizeof value); // SANE sends host byte order
        // Keeps the high byte, so 0xABCD becomes 0xAB and 65535 becomes 255.
        return value >> 8;
    }
    default:
        return line[index];
    }
}

} // namespace

QList<SaneDevice> listDevices()
{
    QList<SaneDevice> devices;
    if (!saneReady())
        return devices;
    const SANE_Device **list = nullptr;
    // SANE owns the list and may replace it at the next call, so the loop copies the strings into
    // QStrings. A null entry ends it.
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return devices;
    for (; *list; ++list) {
        const SANE_Device *device = *list;
        devices.append({QString::fromLocal8Bit(device->name), QString::fromLocal8Bit(device->vendor),
                        QString::fromLocal8Bit(device->model), QString::fromLocal8Bit(device->type)});
    }
    return devices;
}

QString acquisitionSettingsPath()
{
    const QString overridden = qEnvironmentVariable("TOLVANE_ACQUISITION_SETTINGS");
    if (!overridden.isEmpty())
        return overridden;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Tolvane/acquisition.conf"));
}

QString rememberedDevice()
{
    QSettings settings(acquisitionSettingsPath(), QSettings::IniFormat);
    return settings.value(settingsKey).toString();
}

void rememberDevice(const QString &name)
{
    QSettings settings(acquisitionSettingsPath(), QSettings::IniFormat);
    settings.setValue(settingsKey, name);
    settings.sync();
}

// With "a" remembered, devices a and b give a, b alone gives b, and b and c give an empty name
// because the choice would be arbitrary.
QString deviceToUse(const QList<SaneDevice> &devices, const QString &remembered)
{
    for (const SaneDevice &device : devices) {
        if (!remembered.isEmpty() && device.name == remembered)
            return device.name;
    }
    return devices.size() == 1 ? devices.front().name : QString();
}

QImage imageFromFrames(const QList<SaneFrame> &frames)
{
    if (frames.isEmpty())
        return {};
    const int width = frames.front().pixelsPerLine;
    const int bytesPerLine = frames.front().bytesPerLine;
    if (width <= 0 || bytesPerLine <= 0)
        return {};
    // Frames are laid over each other pixel by pixel, so they must agree in width and line size,
    // and the shortest sets the height: 100, 98 and 100 lines give 98.
    int height = -1;
    for (const SaneFrame &frame : frames) {
        if (frame.pixelsPerLine != width || frame.bytesPerLine != bytesPerLine
            || (frame.depth != 1 && frame.depth != 8 && frame.depth != 16))
            return {};
        // Counts whole lines received, so a partial last line is left out and no row is read past
        // the data: 7550 bytes at 75 a line are 100 lines, even if 120 were announced.
        const int available = static_cast<int>(frame.data.size() / frame.bytesPerLine);
        const int lines = frame.lines > 0 ? std::min(frame.lines, available) : available;
        height = height < 0 ? lines : std::min(height, lines);
    }
    if (height <= 0)
        return {};

    const bool single = frames.size() == 1;
    if (single && frames.front().kind != SaneFrameKind::Gray && frames.front().kind != SaneFrameKind::Rgb)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    // Single-colour frames read a pixel back to keep its other channels, so the image must start
    // from a defined value.
    image.fill(Qt::black);
    for (const SaneFrame &frame : frames) {
        const int samplesPerPixel = frame.kind == SaneFrameKind::Rgb ? 3 : 1;
        const int bitsPerLine = width * samplesPerPixel * frame.depth;
        // Keeps sample() inside the line: 100 one-bit grey pixels need 13 bytes, and a line of 12
        // gives a null image. Longer, padded lines are fine.
        if ((bitsPerLine + 7) / 8 > frame.bytesPerLine)
            return {};
        for (int y = 0; y < height; ++y) {
            const auto *line = reinterpret_cast<const uchar *>(frame.data.constData()) + qsizetype(y) * frame.bytesPerLine;
            auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                QRgb &pixel = pixels[x];
                switch (frame.kind) {
                case SaneFrameKind::Gray: {
                    // In line-art a set bit is black; in grey a sample is brightness.
                    int value = sample(line, x, frame.depth);
                    if (frame.depth == 1)
                        value = 255 - value;
                    pixel = qRgb(value, value, value);
                    break;
                }
                case SaneFrameKind::Rgb:
                    // Samples are interleaved, so pixel 2 takes samples 6, 7 and 8.
                    pixel = qRgb(sample(line, 3 * x, frame.depth), sample(line, 3 * x + 1, frame.depth),
                                 sample(line, 3 * x + 2, frame.depth));
                    break;
                case SaneFrameKind::Red:
                    pixel = qRgb(sample(line, x, frame.depth), qGreen(pixel), qBlue(pixel));
                    break;
                case SaneFrameKind::Green:
                    pixel = qRgb(qRed(pixel), sample(line, x, frame.depth), qBlue(pixel));
                    break;
                case SaneFrameKind::Blue:
                    pixel = qRgb(qRed(pixel), qGreen(pixel), sample(line, x, frame.depth));
                    break;
                }
            }
        }
    }
    return image;
}

SaneAcquisition::SaneAcquisition(DevicePicker picker, VideoLister videoLister)
    : m_picker(std::move(picker))
    , m_videoLister(std::move(videoLister))
{
}

int SaneAcquisition::selectSource(QWidget *owner)
{
    if (m_busy)
        return 0;
    m_busy = true;
    // Clears the flag on every return below, and when the picker throws.
    const struct Release { bool &busy; ~Release() { busy = false; } } release{m_busy};

    if (!m_picker)
        return 0;
    const std::optional<VideoDevice> test = testSource();
    const QList<VideoDevice> video = m_videoLister ? m_videoLister() : QList<VideoDevice>();
    const QString chosen = m_picker(mergeSources(test, listDevices(), video), preselectedSource(test, rememberedDevice()),
                                    owner);
    if (chosen.isEmpty())
        return 0;
    // The key may name a SANE device or a video source; acquire tells them apart by the prefix.
    rememberDevice(chosen);
    return 1;
}

// Returns 1 only once the picture is on the clipboard; each earlier exit returns 0 and leaves the
// clipboard untouched.
int SaneAcquisition::acquire(QWidget *owner, int flags)
{
    Q_UNUSED(owner);
    Q_UNUSED(flags);
    // A second acquisition started from the events that run during a scan would re-enter SANE.
    if (m_busy)
        return 0;
    m_busy = true;
    const struct Release { bool &busy; ~Release() { busy = false; } } release{m_busy};

    const QString remembered = rememberedDevice();
    if (isVideoSourceKey(remembered))
        return 0; // a video source is streamed, never scanned
    const QString device = deviceToUse(listDevices(), remembered);
    if (device.isEmpty())
        return 0;
    QImage image;
    {
        // Declared before the handle and so destroyed after it: the cursor stays busy while the
        // device closes. Both are gone before the clipboard is touched.
        const WaitCursor waitCursor;
        const SaneHandle handle(device);
        if (!handle.get())
            return 0;
        // The mode has to be set before scanFrames starts the device.
        chooseColourMode(handle.get());
        const auto frames = scanFrames(handle.get());
        if (!frames)
            return 0;
        image = imageFromFrames(*frames);
    }
    if (image.isNull())
        return 0;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return 0;
    clipboard->setImage(image);
    return 1;
}

} // namespace tolvane::photo
