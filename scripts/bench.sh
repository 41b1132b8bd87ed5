#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/) and runs them, each printing its figures.
#   bash scripts/bench.sh              every benchmark
#   bash scripts/bench.sh seats open   only the ones named (seats, open, tickets, cli)
# PostgreSQL benchmarks run on a throwaway cluster of their own with fsync and synchronous_commit
# on; the embedded database lives in a temporary directory on disk.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TOLVANE_BENCH_BUILD_DIR:-$repo/build-bench}
wanted=("$@")
if ((${#wanted[@]} == 0)); then
    wanted=(seats open tickets cli)
fi
wants() { [[ " ${wanted[*]} " == *" $1 "* ]]; }

bash "$repo/scripts/install-deps.sh"
if wants tickets && ! python3 -c 'import reportlab' 2>/dev/null; then
    sudo_cmd=()
    ((EUID == 0)) || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y python3-reportlab
fi

cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON -DBUILD_TESTING=OFF
cmake --build "$build_dir" -j"$(nproc)"

# shellcheck source=scripts/pg.sh
source "$repo/scripts/pg.sh"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-bench.XXXXXX")
# shellcheck disable=SC2317  # called through the trap
cleanup() {
    tolvane_pg_stop
    rm -rf "$scratch"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
export TOLVANE_REGISTRY_FILE=$scratch/registry.ini
export XDG_DATA_HOME=$scratch/data
export XDG_CONFIG_HOME=$scratch/config
unset TOLVANE_SERVER_KIND TOLVANE_ODBC_DRIVER

if wants seats || wants open || wants cli; then
    TOLVANE_PG_DURABLE=1 tolvane_pg_start
fi
if wants seats; then
    echo "== seat assignment and exam time: embedded database"
    "$build_dir/bench/bench_seats" sqlite "$scratch/seats.sqlite"
    echo "== seat assignment and exam time: PostgreSQL"
    "$build_dir/bench/bench_seats" postgresql
fi
if wants open; then
    echo "== opening a large result set: PostgreSQL"
    "$build_dir/bench/bench_open"
fi
if wants cli; then
    echo "== import and export through the command line"
    "$build_dir/bench/bench_cli"
fi
if wants tickets; then
    echo "== admission tickets"
    "$build_dir/bench/bench_tickets"
fi
