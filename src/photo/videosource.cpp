/*
 * Gathers the picture sources an operator can choose from and decides by key whether a take goes
 * to GStreamer or SANE. Video keys carry a prefix while SANE keys are bare device names, so a
 * single remembered string is enough to route a take. The test source comes from an environment
 * variable that is read again on each call.
 */
#include "photo/videosource.h"

#include "photo/saneacquisition.h"

#include <gst/gst.h>

namespace tolvane::photo {

namespace {

// VideoStream::start strips this prefix as a literal of six characters, so the two have to change
// together.
constexpr QLatin1StringView videoPrefix("video:");

/// The first of a device's properties that names it for good: its path, else its node.
QString stableName(GstDevice *device)
{
    GstStructure *properties = gst_device_get_properties(device);
    QString name;
    if (properties) {
        // The order is the preference: the first field holding a non-empty string wins. A device
        // with both "device.path" and "node.name" is keyed by its path. The value belongs to the
        // structure and is copied before that is freed.
        for (const char *field : {"device.path", "api.v4l2.path", "object.path", "node.name", "api.libcamera.location"}) {
            if (const gchar *value = gst_structure_get_string(properties, field); value && *value) {
                name = QString::fromUtf8(value);
                break;
            }
        }
        gst_structure_free(properties);
    }
    if (name.isEmpty()) {
        gchar *display = gst_device_get_display_name(device);
        name = QString::fromUtf8(display);
        g_free(display);
    }
    return name;
}

} // namespace

bool gstreamerReady()
{
    // Runs once; a failed start is remembered and not tried again.
    static const bool ready = [] {
        GError *error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error) {
            qWarning("GStreamer did not start: %s", error->message);
            g_error_free(error);
        }
        return ok;
    }();
    return ready;
}

QString testSourceKey()
{
    return videoPrefix + QStringLiteral("test");
}

QString testPipelineDescription()
{
    // Trimmed, so a variable holding only blanks counts as unset.
    return qEnvironmentVariable("TOLVANE_VIDEO_PIPELINE").trimmed();
}

std::optional<VideoDevice> testSource()
{
    if (testPipelineDescription().isEmpty())
        return std::nullopt;
    return VideoDevice{testSourceKey(), QStringLiteral("Test source (TOLVANE_VIDEO_PIPELINE)")};
}

bool isVideoSourceKey(const QString &key)
{
    return key.startsWith(videoPrefix);
}

// Keeps one entry for each monitored device in the monitor's order. elementForDevice uses an
// entry's position to find the device in a second listing, so skipping or sorting entries here
// would break that match.
QList<VideoDevice> listVideoDevices()
{
    QList<VideoDevice> devices;
    if (!gstreamerReady())
        return devices;
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    if (gst_device_monitor_start(monitor)) {
        GList *found = gst_device_monitor_get_devices(monitor);
        for (GList *item = found; item; item = item->next) {
            auto *device = GST_DEVICE(item->data);
            gchar *display = gst_device_get_display_name(device);
            devices.append({videoPrefix + stableName(device), QString::fromUtf8(display)});
            g_free(display);
        }
        // The caller owns both the list and a reference to each device in it.
        g_list_free_full(found, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return devices;
}

SourceChoice choiceFor(const SaneDevice &device)
{
    // Trimming covers an empty vendor or model. The SANE name added below tells two identical
    // models apart: "Vendor X1 (flatbed scanner) — test:0".
    QString description = QStringLiteral("%1 %2").arg(device.vendor, device.model).trimmed();
    if (!device.type.isEmpty())
        description += QStringLiteral(" (%1)").arg(device.type);
    return {device.name, QStringLiteral("%1 — %2").arg(description, device.name)};
}

QList<SourceChoice> mergeSources(const std::optional<VideoDevice> &test, const QList<SaneDevice> &sane,
                                 const QList<VideoDevice> &video)
{
    QList<SourceChoice> choices;
    if (test)
        choices.append({test->key, test->displayName});
    for (const SaneDevice &device : sane)
        choices.append(choiceFor(device));
    for (const VideoDevice &device : video)
        choices.append({device.key, device.displayName});
    return choices;
}

QString preselectedSource(const std::optional<VideoDevice> &test, const QString &remembered)
{
    return test ? test->key : remembered;
}

// With nothing remembered the test source is used if there is one, but a remembered SANE name
// gives nothing even then. A remembered video key is returned without checking that the device is
// present.
std::optional<QString> chosenVideoSource(const QString &remembered)
{
    if (isVideoSourceKey(remembered))
        return remembered;
    if (remembered.isEmpty() && testSource())
        return testSourceKey();
    return std::nullopt;
}

} // namespace tolvane::photo
