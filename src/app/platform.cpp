#include "platform.h"

#include <QList>
#include <QtGlobal>

#include <cstdlib> // defines __GLIBC__ where the C library is glibc
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__unix__)
#include <sys/stat.h>
#endif
#if defined(TOLVANE_HAVE_WAYLAND_CLIENT)
#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#endif

namespace tolvane::app {

void tuneMemoryAllocator()
{
#if defined(__GLIBC__)
    // Blocks below 32 MiB come from the heap, and up to 64 MiB of free heap is kept.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

bool waylandLikely(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay)
{
    if (waylandDisplay.isEmpty())
        return false;
    // The first platform of a list ("wayland;xcb") is the one tried first.
    const QByteArray first = qpaPlatform.split(';').value(0).trimmed();
    return first.isEmpty() || first.startsWith("wayland");
}

#if defined(TOLVANE_HAVE_WAYLAND_CLIENT)
namespace {

struct SeatProbe
{
    bool seat = false;
    bool done = false;
};

void onGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        static_cast<SeatProbe *>(data)->seat = true;
}

void onGlobalRemove(void *, wl_registry *, uint32_t) {}

void onDone(void *data, wl_callback *, uint32_t)
{
    static_cast<SeatProbe *>(data)->done = true;
}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};
const wl_callback_listener kSyncListener = {onDone};

} // namespace

int compositorHasSeat(int timeoutMs)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return -1;
    SeatProbe probe;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &probe);
    // The sync's answer comes after every global the registry announces.
    wl_callback *sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSyncListener, &probe);
    // A round trip bounded in time: a compositor that does not answer does not hold the start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool failed = false;
    while (!probe.done && !failed) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                failed = true;
                break;
            }
        }
        if (failed || probe.done) {
            if (!failed)
                wl_display_cancel_read(display);
            break;
        }
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd descriptor = {wl_display_get_fd(display), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&descriptor, 1, int(left.count())) <= 0) {
            wl_display_cancel_read(display);
            failed = true;
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            failed = true;
    }
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!probe.done)
        return -1;
    return probe.seat ? 1 : 0;
}
#else
int compositorHasSeat(int)
{
    return -1;
}
#endif

bool avoidSeatlessTextInput(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_WAYLAND_TEXT_INPUT_PROTOCOL"))
        return false;
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    }
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty())
        display = qgetenv("WAYLAND_SOCKET");
    if (!waylandLikely(platform, display) || compositorHasSeat() != 0)
        return false;
    qputenv("QT_WAYLAND_TEXT_INPUT_PROTOCOL", "zwp_text_input_v2");
    return true;
}

void keepCreatedFilesPrivate()
{
#if defined(__unix__)
    // The creation mask, not a mode per file: it reaches what libraries create too (SQLite's
    // journal, the workbook writer's output) and leaves files that exist as they are.
    ::umask(S_IRWXG | S_IRWXO);
#endif
}

} // namespace tolvane::app
