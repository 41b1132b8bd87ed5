# shellcheck shell=bash
# A throwaway Wayland compositor for the tests. Source this file, call tolvane_weston_start, and
# make sure tolvane_weston_stop runs on every way out (trap ... EXIT).
#
# weston runs headless (no screen, no input devices, so it offers no wl_seat, as a compositor
# without an input seat does) with the pixman renderer, a configuration of its own and a runtime
# folder of its own, which holds its socket.
#
# tolvane_weston_start exports:
#   TOLVANE_TEST_WAYLAND_DISPLAY      the socket's name (for WAYLAND_DISPLAY)
#   TOLVANE_TEST_WAYLAND_RUNTIME_DIR  the folder that holds it (for XDG_RUNTIME_DIR)

TOLVANE_WESTON_DIR=""
TOLVANE_WESTON_PID=""

_tolvane_weston_say() { echo "weston: $*" >&2; }

tolvane_weston_start() {
    if ! command -v weston > /dev/null; then
        _tolvane_weston_say "weston is missing; the Wayland tests will skip"
        return 1
    fi
    local dir socket=tolvane-wayland-0 tries=0
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-weston.XXXXXX")
    TOLVANE_WESTON_DIR=$dir
    mkdir -m 700 "$dir/runtime"
    # Never idle or locked, no animations: windows map at once.
    printf '[core]\nidle-time=0\n[shell]\nlocking=false\nanimation=none\nstartup-animation=none\n' > "$dir/weston.ini"
    XDG_RUNTIME_DIR=$dir/runtime weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 \
        --socket="$socket" --config="$dir/weston.ini" --log="$dir/weston.log" > /dev/null 2>&1 &
    TOLVANE_WESTON_PID=$!
    until [[ -S "$dir/runtime/$socket" ]]; do
        tries=$((tries + 1))
        if ((tries > 100)) || ! kill -0 "$TOLVANE_WESTON_PID" 2> /dev/null; then
            _tolvane_weston_say "did not start: $(tail -n 3 "$dir/weston.log" 2> /dev/null)"
            return 1
        fi
        sleep 0.1
    done
    export TOLVANE_TEST_WAYLAND_DISPLAY=$socket
    export TOLVANE_TEST_WAYLAND_RUNTIME_DIR=$dir/runtime
    _tolvane_weston_say "headless on $dir/runtime/$socket"
}

tolvane_weston_stop() {
    local tries=0
    if [[ -n "$TOLVANE_WESTON_PID" ]]; then
        kill -TERM "$TOLVANE_WESTON_PID" 2> /dev/null || true
        while kill -0 "$TOLVANE_WESTON_PID" 2> /dev/null && ((tries < 100)); do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill -KILL "$TOLVANE_WESTON_PID" 2> /dev/null || true
        wait "$TOLVANE_WESTON_PID" 2> /dev/null || true
        TOLVANE_WESTON_PID=""
    fi
    if [[ -n "$TOLVANE_WESTON_DIR" ]]; then
        rm -rf "$TOLVANE_WESTON_DIR"
        TOLVANE_WESTON_DIR=""
    fi
    unset TOLVANE_TEST_WAYLAND_DISPLAY TOLVANE_TEST_WAYLAND_RUNTIME_DIR
}
