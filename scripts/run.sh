#!/usr/bin/env bash
# Builds and starts Tolvane. Connecting with an empty address opens the
# embedded database (TOLVANE_EMBEDDED_DB overrides its file).
# Arguments are passed to the program.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TOLVANE_BUILD_DIR:-$repo/build}

bash "$repo/scripts/install-deps.sh"
bash "$repo/scripts/build.sh" --target tolvane

# The connect command writes the SQL Server client alias into the per-machine
# registry file; make its directory writable by the user who runs the program.
if [[ -z "${TOLVANE_REGISTRY_FILE:-}" ]]; then
    registry_dir=/var/lib/tolvane
    owner=${SUDO_USER:-$(id -un)}
    owner_can_write() {
        if ((EUID == 0)); then
            runuser -u "$owner" -- test -w "$registry_dir"
        else
            test -w "$registry_dir"
        fi
    }
    if [[ ! -d "$registry_dir" ]] || ! owner_can_write; then
        if ((EUID == 0)); then
            install -d -m 0755 -o "$owner" "$registry_dir"
        elif command -v sudo >/dev/null 2>&1; then
            sudo install -d -m 0755 -o "$owner" "$registry_dir"
        else
            echo "run: $registry_dir is not writable and sudo is missing; connect will fail to write the alias" >&2
        fi
    fi
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "run: no display (DISPLAY/WAYLAND_DISPLAY unset); try: xvfb-run -a bash scripts/run.sh" >&2
fi

exec "$build_dir/src/app/tolvane" "$@"
