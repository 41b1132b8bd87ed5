#pragma once

#include <QByteArray>

namespace tolvane::app {

/// Whether Qt will try the Wayland platform: @p qpaPlatform (QT_QPA_PLATFORM, or -platform) names
/// it first or is empty, and @p waylandDisplay (WAYLAND_DISPLAY or WAYLAND_SOCKET) is set.
bool waylandLikely(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay);

/// Asks the Wayland compositor (WAYLAND_DISPLAY) whether it offers an input seat (wl_seat),
/// through libwayland-client, waiting at most @p timeoutMs for its answer. Returns 1 for yes,
/// 0 for no, -1 when no compositor answered.
int compositorHasSeat(int timeoutMs = 2000);

/// Before the application object exists: on a compositor without an input seat, Qt 6.4's
/// text-input support crashes at start-up unless QT_WAYLAND_TEXT_INPUT_PROTOCOL names
/// zwp_text_input_v2. The variable is set only then and only when unset, so that input
/// methods keep their own protocol wherever a seat exists. Returns whether it was set.
bool avoidSeatlessTextInput(int argc, char **argv);

/// Process-wide memory settings, made once before the application object exists.
///
/// Printing tickets allocates and frees a few hundred kilobytes per photo. With the C
/// library's default thresholds each such block goes back to the system and comes back
/// page by page, which cost about 40 % of the time of a 1,000-ticket print; the heap now
/// keeps such blocks for reuse. Does nothing where the C library has no such settings.
void tuneMemoryAllocator();

/// Every file and folder the program creates from here on is its user's only (0600, folders
/// 0700): the embedded database, exports and their photo folders, PDFs, the settings and
/// client-alias stores all hold candidates' personal data or the way to reach it. A file
/// that already exists keeps its mode. Does nothing where files have no such modes.
void keepCreatedFilesPrivate();

} // namespace tolvane::app
