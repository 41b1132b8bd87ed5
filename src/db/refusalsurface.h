#pragma once

namespace tolvane::db {

/// Where a refusal is shown: its texts name the command line's options, or speak as the window does.
enum class RefusalSurface {
    CommandLine,
    Window,
};

} // namespace tolvane::db
