# shellcheck shell=bash
# A throwaway CUPS scheduler for the tests. Source this file, call tolvane_cups_start, and make
# sure tolvane_cups_stop runs on every way out (trap ... EXIT).
#
# The scheduler runs from a fresh temporary directory with a configuration of its own and listens
# on a local socket there only, never on a port or the system's socket. It holds three queues of the
# cups-pdf backend (printer-driver-cups-pdf) whose names are ours alone. The backend reads its
# settings only from /etc/cups/cups-pdf-NAME.conf, NAME being the part of the device URI after
# "cups-pdf:/"; those two files are written here and removed by tolvane_cups_stop. The backend
# must run as root, so the scheduler does too: under another user the tests that need it skip.
#
# tolvane_cups_start exports:
#   TOLVANE_TEST_CUPS_SERVER        the scheduler's socket (for CUPS_SERVER)
#   TOLVANE_TEST_CUPS_QUEUE         a queue that writes each job as a PDF file into
#   TOLVANE_TEST_CUPS_OUT           this folder
#   TOLVANE_TEST_CUPS_BROKEN_QUEUE  a queue whose backend cannot write and cancels every job
#   TOLVANE_TEST_CUPS_SLOW_QUEUE    a queue whose backend waits 3 s before it writes into the same folder
#   TOLVANE_TEST_CUPS_DEVICE_URI    the first queue's device URI, for queues a test adds
#   TOLVANE_TEST_CUPS_PPD           the cups-pdf driver file

TOLVANE_CUPS_DIR=""
TOLVANE_CUPS_PID=""
TOLVANE_CUPS_CONFS=()

_tolvane_cups_say() { echo "cups: $*" >&2; }

tolvane_cups_start() {
    local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
    if ((EUID != 0)); then
        _tolvane_cups_say "not root: the cups-pdf backend runs as root only; the print queue tests will skip"
        return 1
    fi
    if ! command -v cupsd > /dev/null || [[ ! -x /usr/lib/cups/backend/cups-pdf || ! -f "$ppd" ]]; then
        _tolvane_cups_say "cupsd or the cups-pdf backend is missing; the print queue tests will skip"
        return 1
    fi
    local dir queue
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-cups.XXXXXX")
    # The filters run as the scheduler's user "lp" and must reach the spooled files.
    chmod 755 "$dir"
    mkdir -p "$dir/conf" "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" "$dir/tmp" "$dir/out" "$dir/bin/backend"
    chmod 1777 "$dir/tmp"
    TOLVANE_CUPS_DIR=$dir
    queue=tolvane-test-$$-$RANDOM
    cat > "$dir/conf/cupsd.conf" << EOF
Listen $dir/cups.sock
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
Order allow,deny
Allow all
</Location>
<Policy default>
<Limit All>
Order deny,allow
</Limit>
</Policy>
EOF
    cat > "$dir/conf/cups-files.conf" << EOF
ServerRoot $dir/conf
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
SystemGroup root
ServerBin $dir/bin
EOF
    # The system's filters and backends, and one of ours: the slow backend, a printer that takes
    # its time, hands the job to cups-pdf after 3 s (as root: its mode lets no one else run it).
    local part
    for part in /usr/lib/cups/*; do
        [[ "${part##*/}" == backend ]] || ln -s "$part" "$dir/bin/${part##*/}"
    done
    for part in /usr/lib/cups/backend/*; do
        ln -s "$part" "$dir/bin/backend/${part##*/}"
    done
    printf '#!/bin/sh\n[ $# -eq 0 ] && exit 0\nsleep 3\nDEVICE_URI=cups-pdf:/%s exec /usr/lib/cups/backend/cups-pdf "$@"\n' \
        "$queue" > "$dir/bin/backend/tolvane-slow"
    chmod 700 "$dir/bin/backend/tolvane-slow"
    # The backend's settings, for our two queues only; removed on every way out.
    TOLVANE_CUPS_CONFS=("/etc/cups/cups-pdf-$queue.conf" "/etc/cups/cups-pdf-$queue-broken.conf")
    printf 'Out %s\nLabel 0\n' "$dir/out" > "${TOLVANE_CUPS_CONFS[0]}"
    # Out names a plain file: the backend cannot make its folder and cancels the job.
    : > "$dir/not-a-folder"
    printf 'Out %s\n' "$dir/not-a-folder/out" > "${TOLVANE_CUPS_CONFS[1]}"

    cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" > "$dir/log/cupsd.out" 2>&1 &
    TOLVANE_CUPS_PID=$!
    local tries=0
    until CUPS_SERVER=$dir/cups.sock lpstat -r > /dev/null 2>&1; do
        tries=$((tries + 1))
        if ((tries > 100)) || ! kill -0 "$TOLVANE_CUPS_PID" 2> /dev/null; then
            _tolvane_cups_say "the scheduler did not start: $(tail -n 3 "$dir/log/cupsd.out" "$dir/log/error_log" 2> /dev/null)"
            return 1
        fi
        sleep 0.1
    done
    # The pages reach the backend as PostScript; cairo's conversion keeps the texts' Unicode
    # mapping, so the tests read the landed PDF's texts back (Ghostscript's loses CJK texts).
    if ! CUPS_SERVER=$dir/cups.sock lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -P "$ppd" \
        -o pdftops-renderer-default=pdftocairo 2> /dev/null ||
        ! CUPS_SERVER=$dir/cups.sock lpadmin -p "$queue-broken" -E -v "cups-pdf:/$queue-broken" -P "$ppd" \
            -o printer-error-policy=abort-job 2> /dev/null ||
        ! CUPS_SERVER=$dir/cups.sock lpadmin -p "$queue-slow" -E -v "tolvane-slow:/" -P "$ppd" \
            -o pdftops-renderer-default=pdftocairo 2> /dev/null; then
        _tolvane_cups_say "the queues could not be made"
        return 1
    fi
    export TOLVANE_TEST_CUPS_SERVER=$dir/cups.sock
    export TOLVANE_TEST_CUPS_QUEUE=$queue
    export TOLVANE_TEST_CUPS_OUT=$dir/out
    export TOLVANE_TEST_CUPS_BROKEN_QUEUE=$queue-broken
    export TOLVANE_TEST_CUPS_SLOW_QUEUE=$queue-slow
    export TOLVANE_TEST_CUPS_DEVICE_URI=cups-pdf:/$queue
    export TOLVANE_TEST_CUPS_PPD=$ppd
    _tolvane_cups_say "scheduler on $dir/cups.sock with the queues $queue, $queue-broken and $queue-slow"
}

tolvane_cups_stop() {
    local conf tries=0
    if [[ -n "$TOLVANE_CUPS_PID" ]]; then
        kill -TERM "$TOLVANE_CUPS_PID" 2> /dev/null || true
        while kill -0 "$TOLVANE_CUPS_PID" 2> /dev/null && ((tries < 100)); do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill -KILL "$TOLVANE_CUPS_PID" 2> /dev/null || true
        wait "$TOLVANE_CUPS_PID" 2> /dev/null || true
        TOLVANE_CUPS_PID=""
    fi
    for conf in "${TOLVANE_CUPS_CONFS[@]}"; do
        rm -f "$conf"
    done
    TOLVANE_CUPS_CONFS=()
    if [[ -n "$TOLVANE_CUPS_DIR" ]]; then
        rm -rf "$TOLVANE_CUPS_DIR"
        TOLVANE_CUPS_DIR=""
    fi
    unset TOLVANE_TEST_CUPS_SERVER TOLVANE_TEST_CUPS_QUEUE TOLVANE_TEST_CUPS_OUT TOLVANE_TEST_CUPS_BROKEN_QUEUE \
        TOLVANE_TEST_CUPS_SLOW_QUEUE \
        TOLVANE_TEST_CUPS_DEVICE_URI TOLVANE_TEST_CUPS_PPD
}
