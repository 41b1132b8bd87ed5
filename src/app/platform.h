#pragma once

namespace tolvane::app {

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
