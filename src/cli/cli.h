#pragma once

namespace tolvane::cli {

/// Runs the command line `tolvane COMMAND [OPTIONS]` (or `--help`, `--version`) without a window
/// and returns the exit status: 0 done, 1 failed or problems found, 2 wrong usage, 130 interrupted.
/// Makes its own application object: a core one, or a GUI one on the offscreen platform for
/// the commands that paint.
int run(int argc, char *argv[]);

} // namespace tolvane::cli
