#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tolvane::photo {

struct SaneDevice;

/// @brief A video source GStreamer's device monitor offers: the key the choice is remembered by and its display name.
struct VideoDevice
{
    QString key; ///< "video:" and the device's own path or name; never a SANE name
    QString displayName;
};

/// @brief One row of the source dialog: the key the choice is remembered by and the text shown.
struct SourceChoice
{
    QString key;
    QString text;
};

/// Key of the test source that $TOLVANE_VIDEO_PIPELINE describes.
QString testSourceKey();
/// The GStreamer source description in $TOLVANE_VIDEO_PIPELINE; empty when unset.
QString testPipelineDescription();
/// The test source as a device, when $TOLVANE_VIDEO_PIPELINE is set.
std::optional<VideoDevice> testSource();

/// Starts GStreamer once per process; false when it cannot start.
bool gstreamerReady();

/// True for a key of a video source (a monitored device or the test source).
bool isVideoSourceKey(const QString &key);

/// Every video source GStreamer's device monitor finds now (class Video/Source), in its order.
/// Empty when GStreamer cannot start.
QList<VideoDevice> listVideoDevices();

/// How the source dialog shows a SANE device.
SourceChoice choiceFor(const SaneDevice &device);

/// The source dialog's rows: the test source first when there is one, then SANE's devices,
/// then the monitor's video sources, each by its display name.
QList<SourceChoice> mergeSources(const std::optional<VideoDevice> &test, const QList<SaneDevice> &sane,
                                 const QList<VideoDevice> &video);

/// The row the source dialog selects: the test source when there is one, else the remembered key.
QString preselectedSource(const std::optional<VideoDevice> &test, const QString &remembered);

/// The video source the take-picture command uses: the remembered one when it is a video
/// source, or the test source while no source of another kind was chosen. Nothing when the
/// take goes through SANE.
std::optional<QString> chosenVideoSource(const QString &remembered);

} // namespace tolvane::photo
