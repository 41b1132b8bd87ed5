#!/usr/bin/env bash
# Builds Tolvane with its tests and runs every test: installs missing
# packages, builds, starts a throwaway PostgreSQL, runs CTest in a clean
# environment, and stops the server on every way out.
# Arguments are passed to ctest, e.g. `bash scripts/test.sh -L db` or `-R pg`.
# Exits with ctest's status.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TOLVANE_BUILD_DIR:-$repo/build}

bash "$repo/scripts/install-deps.sh"
bash "$repo/scripts/build.sh"
# Fonts for the tests' font set-ups, unpacked into a cache folder, never installed system-wide.
TOLVANE_TEST_FONTS=$(TOLVANE_BUILD_DIR=$build_dir bash "$repo/scripts/test-fonts.sh")
export TOLVANE_TEST_FONTS

# shellcheck source=scripts/pg.sh
source "$repo/scripts/pg.sh"
# shellcheck source=scripts/pgbouncer.sh
source "$repo/scripts/pgbouncer.sh"
# shellcheck source=scripts/pgpair.sh
source "$repo/scripts/pgpair.sh"
# shellcheck source=scripts/cups.sh
source "$repo/scripts/cups.sh"
# shellcheck source=scripts/weston.sh
source "$repo/scripts/weston.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-test.XXXXXX")
# shellcheck disable=SC2317  # called through the trap
cleanup() {
    tolvane_pgbouncer_stop
    tolvane_pgpair_stop
    tolvane_pg_stop
    tolvane_cups_stop
    tolvane_weston_stop
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Everything the tests write outside their build directory goes to the scratch
# directory, and nothing from the user's own settings leaks in.
mkdir -m 700 "$scratch/runtime"
mkdir -p "$scratch/config" "$scratch/data" "$scratch/cache"
export XDG_RUNTIME_DIR=$scratch/runtime
export XDG_CONFIG_HOME=$scratch/config
export XDG_DATA_HOME=$scratch/data
export XDG_CACHE_HOME=$scratch/cache
export QT_QPA_PLATFORM=offscreen
# A crashing test aborts at once instead of hanging in the stack dump of a broken heap.
export QTEST_DISABLE_STACK_DUMP=${QTEST_DISABLE_STACK_DUMP:-1}
export LC_ALL=C.UTF-8
export SANE_CONFIG_DIR=$repo/tests/photo/sane
export TOLVANE_REGISTRY_FILE=$scratch/registry.ini
export TOLVANE_EMBEDDED_DB=$scratch/Kavrel.sqlite
unset TOLVANE_SERVER_KIND TOLVANE_ODBC_DRIVER TOLVANE_ACQUISITION_SETTINGS TOLVANE_VIDEO_PIPELINE
unset TOLVANE_TLS PGSSLMODE PGSSLROOTCERT

if ! tolvane_pg_start; then
    if [[ "${CI:-}" == "true" ]]; then
        echo "test: PostgreSQL did not start; under CI that is a failure" >&2
        exit 1
    fi
    echo "test: PostgreSQL did not start; the tests that need it will skip" >&2
elif ! tolvane_pgbouncer_start && [[ "${CI:-}" == "true" ]]; then
    echo "test: pgbouncer did not start; under CI that is a failure" >&2
    exit 1
fi
# A primary with a streaming standby of the script's own, for the tests of a site with a standby.
if [[ -n "${TOLVANE_TEST_PG_PORT:-}" ]] && ! tolvane_pgpair_start; then
    if [[ "${CI:-}" == "true" ]]; then
        echo "test: the primary and standby pair did not start; under CI that is a failure" >&2
        exit 1
    fi
    echo "test: the primary and standby pair did not start; the standby tests will skip" >&2
fi

# The default TLS mode verifies the server: every test trusts the test authority, but those of
# the default itself, which take the variable away.
if [[ -n "${TOLVANE_TEST_PG_TLS_CA:-}" ]]; then
    export TOLVANE_TLS_ROOT_CERT=$TOLVANE_TEST_PG_TLS_CA
fi
# A print scheduler of its own with cups-pdf queues; without it the print queue tests skip.
tolvane_cups_start || echo "test: the print scheduler did not start; the print queue tests will skip" >&2
# A headless Wayland compositor of its own; without it the Wayland tests skip.
tolvane_weston_start || echo "test: weston did not start; the Wayland tests will skip" >&2

status=0
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --timeout 300 "$@" || status=$?
exit "$status"
