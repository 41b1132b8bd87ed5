#!/usr/bin/env bash
# A check of scripts/pgpair.sh, run by hand (it is no test of the program): starts the main test
# server and the pair, writes on the primary, reads it on the standby, reaches both through one
# multi-host libpq string, stops the primary, promotes the standby, writes there, resets the pair
# and stops everything. It prints libpq's own texts for the refused attempts. Exits nonzero on
# the first step that goes wrong.
#   bash scripts/pgpair-check.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/pg.sh
source "$repo/scripts/pg.sh"
# shellcheck source=scripts/pgpair.sh
source "$repo/scripts/pgpair.sh"
trap 'tolvane_pgpair_stop; tolvane_pg_stop' EXIT
export LC_ALL=C.UTF-8
unset PGHOST PGPORT PGUSER PGDATABASE PGSSLMODE PGSSLROOTCERT PGTARGETSESSIONATTRS PGCONNECT_TIMEOUT

fail() { echo "pgpair-check: FAILED: $*" >&2; exit 1; }
step() { echo "pgpair-check: $*" >&2; }
indent() { sed 's/^/    /'; }
# Seconds since $1 (date +%s.%N).
elapsed() { awk -v from="$1" -v to="$(date +%s.%N)" 'BEGIN { printf "%.2f", to - from }'; }

tolvane_pg_start
tolvane_pgpair_start || fail "the pair did not start"
control=$TOLVANE_TEST_PAIR_CONTROL
primary=$TOLVANE_TEST_PAIR_PRIMARY_PORT
standby=$TOLVANE_TEST_PAIR_STANDBY_PORT
# The password through the environment, never on a command line.
export PGPASSWORD=$TOLVANE_TEST_PG_PASSWORD
tls="sslmode=verify-full sslrootcert=$TOLVANE_TEST_PG_TLS_CA"

# psql as the owner "tolvane" on the connection string $1 (host and port, more options), statement $2.
run() {
    psql -X -q -At -v ON_ERROR_STOP=1 -d "$1 dbname=Kavrel user=tolvane $tls" -c "$2"
}

[[ "$("$control" status)" == fresh ]] || fail "a new pair is not fresh"

step "write on the primary, sync, read on the standby"
run "host=127.0.0.1 port=$primary" "CREATE TABLE pair_check (v text); INSERT INTO pair_check VALUES ('one')"
"$control" sync || fail "sync"
[[ "$(run "host=127.0.0.1 port=$standby" "SELECT v FROM pair_check")" == one ]] ||
    fail "the standby does not show the primary's row"

step "a write on the standby is refused:"
if text=$(run "host=127.0.0.1 port=$standby" "INSERT INTO pair_check VALUES ('no')" 2>&1); then
    fail "the standby took a write"
fi
printf '%s\n' "$text" | indent

both="host=127.0.0.1,127.0.0.1 port=$primary,$standby"
step "both hosts, read-write: lands on the primary"
[[ "$(run "$both target_session_attrs=read-write" "SELECT inet_server_port()")" == "$primary" ]] ||
    fail "read-write did not land on the primary"
step "both hosts, the standby first, read-write: still the primary"
[[ "$(run "host=127.0.0.1,127.0.0.1 port=$standby,$primary target_session_attrs=read-write" \
    "SELECT inet_server_port()")" == "$primary" ]] || fail "read-write did not skip the standby"

"$control" stop-primary || fail "stop-primary"
[[ "$("$control" status)" != fresh ]] || fail "status says fresh with the primary stopped"
step "primary stopped: both hosts, read-write is refused:"
start=$(date +%s.%N)
if text=$(run "$both target_session_attrs=read-write connect_timeout=10" "SELECT 1" 2>&1); then
    fail "read-write connected with no primary"
fi
printf '%s\n' "$text" | indent
echo "    (after $(elapsed "$start") s)"
step "primary stopped: both hosts, any: reaches the standby"
[[ "$(run "$both target_session_attrs=any" "SELECT inet_server_port()")" == "$standby" ]] ||
    fail "any did not reach the standby"
step "primary stopped: only the standby, read-write is refused:"
if text=$(run "host=127.0.0.1 port=$standby target_session_attrs=read-write" "SELECT 1" 2>&1); then
    fail "read-write connected to the standby"
fi
printf '%s\n' "$text" | indent

"$control" promote || fail "promote"
step "promoted: write on the former standby, reached through both hosts, read-write"
[[ "$(run "$both target_session_attrs=read-write" \
    "INSERT INTO pair_check VALUES ('two'); SELECT inet_server_port()")" == "$standby" ]] ||
    fail "read-write did not land on the promoted standby"
[[ "$(run "host=127.0.0.1 port=$standby" "SELECT string_agg(v, ',' ORDER BY v) FROM pair_check")" == one,two ]] ||
    fail "the promoted standby lacks a row"

step "reset"
start=$(date +%s.%N)
"$control" reset || fail "reset"
echo "    (took $(elapsed "$start") s)"
[[ "$("$control" status)" == fresh ]] || fail "the pair is not fresh after reset"
[[ "$(run "host=127.0.0.1 port=$primary" "SELECT to_regclass('pair_check') IS NULL")" == t ]] ||
    fail "reset kept the old table"
[[ "$(run "host=127.0.0.1 port=$primary" "SELECT current_user")" == tolvane ]] || fail "tolvane after reset"
PGPASSWORD=$TOLVANE_TEST_PG_DESK_PASSWORD psql -X -q -At -v ON_ERROR_STOP=1 \
    -d "host=127.0.0.1 port=$standby dbname=Kavrel user=tolvane_clerk $tls" -c "SELECT 1" > /dev/null ||
    fail "the desk's login on the standby after reset"

dir=$TOLVANE_PGPAIR_DIR
tolvane_pgpair_stop
tolvane_pgpair_stop
[[ ! -e "$dir" ]] || fail "the pair's folder is left behind"
if pgrep -f -- "$dir" > /dev/null; then
    fail "a server of the pair is still running"
fi
step "all good"
