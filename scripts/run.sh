#!/usr/bin/env bash
# Builds and starts Tolvane. Connecting with an empty address opens the
# embedded database (TOLVANE_EMBEDDED_DB overrides its file).
# Arguments are passed to the program.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TOLVANE_BUILD_DIR:-$repo/build}

bash "$repo/scripts/install-deps.sh"
bash "$repo/scripts/build.sh" --target tolvane

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "run: no display (DISPLAY/WAYLAND_DISPLAY unset); try: xvfb-run -a bash scripts/run.sh" >&2
fi

exec "$build_dir/src/app/tolvane" "$@"
