#pragma once

#include "photo/acquisition.h"
#include "photo/videosource.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace tolvane::photo {

/// @brief One source SANE offers: its SANE name (the key the choice is remembered by) and its description.
struct SaneDevice
{
    QString name;
    QString vendor;
    QString model;
    QString type;
};

/// @brief The channels one SANE frame carries, as the backend reports them.
enum class SaneFrameKind { Gray, Rgb, Red, Green, Blue };

/// @brief The raw bytes of one frame with the parameters needed to read them.
struct SaneFrame
{
    SaneFrameKind kind = SaneFrameKind::Rgb;
    int pixelsPerLine = 0;
    int bytesPerLine = 0;
    int lines = 0; ///< -1 when the backend did not know the height in advance
    int depth = 8;
    QByteArray data;
};

/// Every device SANE can reach now, in SANE's order. Empty when SANE cannot start.
QList<SaneDevice> listDevices();

/// Path of the INI file that remembers the chosen source: $TOLVANE_ACQUISITION_SETTINGS when set,
/// else "acquisition.conf" in the Tolvane configuration folder.
QString acquisitionSettingsPath();
/// SANE name of the remembered source, empty when none was chosen yet.
QString rememberedDevice();
void rememberDevice(const QString &name);

/// The device an acquisition uses: the remembered one while it is present, else the only device
/// present; empty when there is nothing to take from.
QString deviceToUse(const QList<SaneDevice> &devices, const QString &remembered);

/// Combines the frames of one scan (one RGB or gray frame, or three single-colour frames) into a
/// colour picture. Returns a null image when the frames cannot be read.
QImage imageFromFrames(const QList<SaneFrame> &frames);

/// @brief The acquisition library on SANE: a source picker of the caller's, the choice kept in its own settings.
///
/// The picker is offered SANE's devices and, after them, the video sources GStreamer's device
/// monitor finds; the take of a video source is the video stream's (photo/videostream.h).
class SaneAcquisition : public Acquisition
{
public:
    /// Lets the operator pick one of @p sources, @p current (a key) preselected; the key
    /// picked, or empty when none was.
    using DevicePicker = std::function<QString(const QList<SourceChoice> &sources, const QString &current, QWidget *owner)>;
    /// The video sources there are now; listVideoDevices unless a caller gives another list.
    using VideoLister = std::function<QList<VideoDevice>()>;

    /// Without a picker, selectSource chooses nothing.
    explicit SaneAcquisition(DevicePicker picker = {}, VideoLister videoLister = &listVideoDevices);

    int selectSource(QWidget *owner) override;
    int acquire(QWidget *owner, int flags) override;

    /// Longest a single acquisition may take before it is abandoned.
    static constexpr std::chrono::seconds scanTimeLimit{120};

private:
    DevicePicker m_picker;
    VideoLister m_videoLister;
    bool m_busy = false;
};

} // namespace tolvane::photo
