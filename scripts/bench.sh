#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/) and runs them, each printing its figures.
#   bash scripts/bench.sh              every benchmark
#   bash scripts/bench.sh seats open   only the ones named (seats, open, tickets, cli, network, desks, face)
# network: seat assignment, import and the tickets' PDF on the loopback and through
#   scripts/latency-relay at 5 ms round trip; TOLVANE_BENCH_NETWORK_RECORDS records (default 10000),
#   medians of 5 (the bare loops through the relay: one run).
# desks: 1, 10 and 50 desks saving at once, 30 s each (TOLVANE_BENCH_DESKS_SECONDS).
# PostgreSQL benchmarks run on a throwaway cluster of their own with fsync and synchronous_commit
# on; the embedded database lives in a temporary directory on disk.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TOLVANE_BENCH_BUILD_DIR:-$repo/build-bench}
wanted=("$@")
if ((${#wanted[@]} == 0)); then
    wanted=(seats open tickets cli network desks face)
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

if wants seats || wants open || wants cli || wants network || wants desks; then
    TOLVANE_PG_DURABLE=1 tolvane_pg_start
    # The default TLS mode verifies the server against the test authority.
    export TOLVANE_TLS_ROOT_CERT=$TOLVANE_TEST_PG_TLS_CA
fi
if wants seats; then
    echo "== seat assignment and exam time: embedded database"
    "$build_dir/bench/bench_seats" sqlite "$scratch/seats.sqlite"
    echo "== seat assignment and exam time: embedded database, every record with a camera-like photo"
    TOLVANE_BENCH_PHOTOS=1 TOLVANE_BENCH_BARE_RUNS=1 "$build_dir/bench/bench_seats" sqlite "$scratch/seats-photos.sqlite"
    echo "== seat assignment and exam time: PostgreSQL"
    "$build_dir/bench/bench_seats" postgresql
fi
if wants open; then
    echo "== opening a large result set: PostgreSQL"
    "$build_dir/bench/bench_open"
    echo "== opening 100,000 records with photos: embedded database"
    "$build_dir/bench/bench_embedded_open" "$scratch/open.sqlite"
fi
if wants cli; then
    echo "== import and export through the command line"
    "$build_dir/bench/bench_cli"
fi
if wants tickets; then
    echo "== admission tickets"
    "$build_dir/bench/bench_tickets"
fi
if wants network; then
    records=${TOLVANE_BENCH_NETWORK_RECORDS:-10000}
    relay_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    python3 "$repo/scripts/latency-relay" --listen "127.0.0.1:$relay_port" \
        --to "$TOLVANE_TEST_PG_HOST:$TOLVANE_TEST_PG_PORT" --delay-ms 2.5 &
    relay_pid=$!
    for _ in $(seq 50); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1', $relay_port), 1)" 2>/dev/null && break
        sleep 0.1
    done
    loopback_port=$TOLVANE_TEST_PG_PORT
    for route in loopback relay; do
        port=$loopback_port
        bare_runs=5
        # Through the relay a bare loop of single-row statements takes a minute a run; one shows its scale.
        [[ $route == relay ]] && port=$relay_port && bare_runs=1
        echo "== network, $route: seat assignment and exam time of $records records, PostgreSQL"
        TOLVANE_BENCH_BARE_RUNS=$bare_runs TOLVANE_TEST_PG_PORT=$port "$build_dir/bench/bench_seats" postgresql "$records" 5
        echo "== network, $route: import and export of $records rows, PostgreSQL"
        TOLVANE_BENCH_BARE_RUNS=$bare_runs TOLVANE_TEST_PG_PORT=$port "$build_dir/bench/bench_cli" 5 "$records"
        # The table now holds the rows imported with camera-like photos.
        echo "== network, $route: tickets to PDF, PostgreSQL"
        times=()
        for _ in 1 2 3 4 5; do
            start=$(date +%s.%N)
            TOLVANE_PASSWORD=$TOLVANE_TEST_PG_PASSWORD "$build_dir/src/app/tolvane" tickets "$scratch/network.pdf" \
                --server "$TOLVANE_TEST_PG_HOST,$port" --user "$TOLVANE_TEST_PG_USER" 2>/dev/null
            times+=("$(python3 -c "print(f'{$(date +%s.%N) - $start:.2f}')")")
        done
        echo "tickets: median $(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p) s of ${times[*]}"
    done
    kill "$relay_pid"
    wait "$relay_pid" 2>/dev/null || true
fi
if wants desks; then
    echo "== desks saving at once: PostgreSQL"
    for desks in 1 10 50; do
        "$build_dir/bench/bench_desks" "$desks" "${TOLVANE_BENCH_DESKS_SECONDS:-30}"
    done
fi
if wants face; then
    echo "== face detection a picture; the live preview with detection on and off"
    "$build_dir/bench/bench_face"
fi
