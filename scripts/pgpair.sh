# shellcheck shell=bash
# A throwaway PostgreSQL primary with a streaming standby, for the tests of a site that runs one.
# Source this file after scripts/pg.sh, call tolvane_pgpair_start once tolvane_pg_start has run,
# and make sure tolvane_pgpair_stop runs on every way out (trap ... EXIT).
#
# The pair lives in a private folder of its own (0700, owned by "postgres" under root, who runs
# the servers there). The primary is made by initdb with the main cluster's settings: it listens on
# 127.0.0.1 only, checks passwords over TCP (scram-sha-256), trusts its private socket for
# "postgres" (replication included), offers TLS with the main cluster's certificate for 127.0.0.1
# and localhost (signed by TOLVANE_TEST_PG_TLS_CA), and holds the same roles with the same
# passwords and the database "Kavrel" owned by "tolvane". The standby is a copy taken by
# `pg_basebackup -R` over that socket, a hot standby that streams from the primary. Each runs on a
# free port. Commits on the primary are synchronous (fsync stays off), so that "sync" below can
# wait for exactly what a client was told is saved.
#
# The roles are made once, in a pristine cluster that is kept stopped in the folder; every pair
# (the first and each "reset") starts from a copy of it, so the passwords are only ever sent to
# psql on its standard input and never written anywhere.
#
# tolvane_pgpair_start exports:
#   TOLVANE_TEST_PAIR_PRIMARY_PORT   the primary's port on 127.0.0.1
#   TOLVANE_TEST_PAIR_STANDBY_PORT   the standby's port on 127.0.0.1
#   TOLVANE_TEST_PAIR_CONTROL        a script that takes one verb, waits until it is done (each
#                                    wait bounded), exits 0 on success and says why on stderr
#                                    otherwise:
#     stop-primary   stops the primary (pg_ctl stop -m fast)
#     start-primary  starts the stopped primary again, the standby not promoted
#     promote        promotes the standby and waits until it takes writes
#     sync           waits (at most 30 s) until the standby has replayed all the primary wrote
#     reset          stops both, whatever their state, and builds a fresh pair on the same ports
#     status         prints "fresh" when the primary runs and the standby streams from it in
#                    recovery, else what is wrong

TOLVANE_PGPAIR_DIR=""

_tolvane_pgpair_say() { echo "pgpair: $*" >&2; }

# Writes $1/control for the ports $2 (primary) and $3 (standby).
_tolvane_pgpair_write_control() {
    local dir=$1 primary_port=$2 standby_port=$3 as_root=0
    ((EUID == 0)) && as_root=1
    {
        echo '#!/usr/bin/env bash'
        echo '# Written by scripts/pgpair.sh: the test pair'"'"'s control (see there).'
        printf 'dir=%q\nbindir=%q\nprimary_port=%q\nstandby_port=%q\nas_root=%q\n' \
            "$dir" "$TOLVANE_PG_BINDIR" "$primary_port" "$standby_port" "$as_root"
        cat <<'SCRIPT'
set -uo pipefail
# Nothing of the caller's libpq settings reaches the servers' own tools.
while read -r name; do
    [[ "$name" == PG* ]] && unset "$name"
done < <(compgen -e)
cd "$dir" || exit 1

say() { echo "pgpair control: $*" >&2; }

as_owner() {
    if ((as_root)); then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# One statement as "postgres" over the private socket of the server on port $1; prints the result.
sql() {
    as_owner env PGCONNECT_TIMEOUT=5 timeout 15 "$bindir/psql" -X -q -At -v ON_ERROR_STOP=1 \
        -h "$dir" -p "$1" -U postgres -d postgres -c "$2" 2> /dev/null
}

# Waits up to $1 tenths of a second until the statement $3 on port $2 prints "t".
wait_true() {
    local tenths=$1 port=$2 statement=$3 _
    for _ in $(seq 1 "$tenths"); do
        [[ "$(sql "$port" "$statement")" == t ]] && return 0
        sleep 0.1
    done
    return 1
}

# Stops the server in data folder $1 at once, whatever its state; its data are thrown away anyway.
halt_server() {
    local data=$1 pid _
    [[ -f "$data/postmaster.pid" ]] || return 0
    as_owner "$bindir/pg_ctl" -D "$data" -m immediate -w -t 10 stop > /dev/null 2>&1 || true
    [[ -f "$data/postmaster.pid" ]] || return 0
    # Last resort: the postmaster's pid is the first line of its pid file, if that process is
    # still this folder's server (a stale file may name a pid reused since).
    pid=$(head -n 1 "$data/postmaster.pid" 2> /dev/null || true)
    if [[ "$pid" =~ ^[0-9]+$ ]] && tr '\0' ' ' < "/proc/$pid/cmdline" 2> /dev/null | grep -qF -- "$data"; then
        kill -KILL "$pid" 2> /dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2> /dev/null || break
            sleep 0.1
        done
    fi
    rm -f "$data/postmaster.pid"
}

# The server must not inherit the lock below (it would hold it for as long as it runs).
start_server() {
    local data=$1 port=$2 log=$3
    as_owner "$bindir/pg_ctl" -D "$data" -l "$log" -w -t 30 -o "-p $port" start > /dev/null 2>&1 9>&-
}

do_reset() {
    halt_server "$dir/standby"
    halt_server "$dir/primary"
    rm -rf "$dir/standby" "$dir/primary"
    rm -f "$dir/primary.log" "$dir/standby.log"
    if ! as_owner cp -a "$dir/pristine" "$dir/primary"; then
        say "copying the pristine cluster failed"
        return 1
    fi
    if ! start_server "$dir/primary" "$primary_port" "$dir/primary.log"; then
        say "the primary did not start on port $primary_port; its log:"
        tail -n 20 "$dir/primary.log" >&2 2> /dev/null
        return 1
    fi
    if ! as_owner timeout 60 "$bindir/pg_basebackup" -h "$dir" -p "$primary_port" -U postgres \
        -D "$dir/standby" -R -X stream -c fast -w > "$dir/basebackup.log" 2>&1; then
        say "pg_basebackup failed:"
        cat "$dir/basebackup.log" >&2
        return 1
    fi
    if ! start_server "$dir/standby" "$standby_port" "$dir/standby.log"; then
        say "the standby did not start on port $standby_port; its log:"
        tail -n 20 "$dir/standby.log" >&2 2> /dev/null
        return 1
    fi
    if ! wait_true 300 "$primary_port" \
        "SELECT count(*) > 0 FROM pg_stat_replication WHERE state = 'streaming'"; then
        say "the standby does not stream from the primary after 30 s; its log:"
        tail -n 20 "$dir/standby.log" >&2 2> /dev/null
        return 1
    fi
}

do_status() {
    local primary standby streaming
    primary=$(sql "$primary_port" "SELECT pg_is_in_recovery()")
    standby=$(sql "$standby_port" "SELECT pg_is_in_recovery()")
    streaming=$(sql "$primary_port" "SELECT count(*) > 0 FROM pg_stat_replication WHERE state = 'streaming'")
    if [[ "$primary" == f && "$standby" == t && "$streaming" == t ]]; then
        echo fresh
        return 0
    fi
    case "$primary" in
        f) primary="takes writes" ;; t) primary="in recovery" ;; *) primary="down" ;;
    esac
    case "$standby" in
        f) standby="promoted" ;; t) standby="in recovery" ;; *) standby="down" ;;
    esac
    [[ "$streaming" == t ]] && streaming="streaming" || streaming="not streaming"
    echo "primary $primary, standby $standby, $streaming"
}

do_sync() {
    local target
    target=$(sql "$primary_port" "SELECT pg_current_wal_lsn()")
    if [[ -z "$target" ]]; then
        say "sync: the primary on port $primary_port does not answer"
        return 1
    fi
    if ! wait_true 300 "$standby_port" "SELECT pg_last_wal_replay_lsn() >= '$target'::pg_lsn"; then
        say "sync: the standby has not replayed up to $target within 30 s"
        return 1
    fi
}

do_promote() {
    if ! as_owner "$bindir/pg_ctl" -D "$dir/standby" -w -t 30 promote > /dev/null 2> "$dir/promote.log"; then
        say "promote failed:"
        cat "$dir/promote.log" >&2
        return 1
    fi
    if ! wait_true 300 "$standby_port" "SELECT NOT pg_is_in_recovery()"; then
        say "the promoted standby does not take writes after 30 s"
        return 1
    fi
}

do_stop_primary() {
    if ! as_owner "$bindir/pg_ctl" -D "$dir/primary" -m fast -w -t 30 stop > /dev/null 2> "$dir/stop.log"; then
        say "stopping the primary failed:"
        cat "$dir/stop.log" >&2
        return 1
    fi
}

# The stopped primary started again, as it was: the standby, never promoted, streams from it again.
do_start_primary() {
    if ! start_server "$dir/primary" "$primary_port" "$dir/primary.log"; then
        say "the primary did not start again on port $primary_port; its log:"
        tail -n 20 "$dir/primary.log" >&2 2> /dev/null
        return 1
    fi
}

# Everything stopped, the pristine cluster too (tolvane_pgpair_stop, and start when it fails).
do_halt() {
    halt_server "$dir/standby"
    halt_server "$dir/primary"
    halt_server "$dir/pristine"
}

# One verb at a time, whoever calls.
exec 9> "$dir/control.lock"
if ! flock -w 60 9; then
    say "another verb has held the pair for 60 s"
    exit 1
fi
case "${1:-}" in
    stop-primary) do_stop_primary ;;
    start-primary) do_start_primary ;;
    promote) do_promote ;;
    sync) do_sync ;;
    reset) do_reset ;;
    status) do_status ;;
    halt) do_halt ;;
    *) echo "usage: $0 stop-primary|start-primary|promote|sync|reset|status" >&2; exit 2 ;;
esac
SCRIPT
    } > "$dir/control" || return 1
    chmod 755 "$dir/control"
}

# Makes the pristine cluster in $1/pristine: initdb, the settings, the roles and the database, then
# a clean stop. It runs on the private socket only while the roles are made.
_tolvane_pgpair_make_pristine() {
    local dir=$1 data=$1/pristine locale=C
    if locale -a 2> /dev/null | grep -qix 'c\.utf-\?8'; then
        locale=C.UTF-8
    fi
    if ! _tolvane_pg_as_owner "$TOLVANE_PG_BINDIR/initdb" -D "$data" -U postgres -E UTF8 \
        --locale="$locale" --auth-local=trust --auth-host=scram-sha-256 -N > "$dir/initdb.log" 2>&1; then
        _tolvane_pgpair_say "initdb failed:"
        cat "$dir/initdb.log" >&2
        return 1
    fi
    # The socket folder is private (0700), so trust on it reaches nobody but the owner; the
    # standby's copy and its stream come through it.
    _tolvane_pg_as_owner tee "$data/pg_hba.conf" > /dev/null <<'HBA' || return 1
local all         postgres trust
local replication postgres trust
host  all         all      127.0.0.1/32 scram-sha-256
HBA
    # As the main cluster: no durability, and failing statements are not logged, so that a
    # password can never end up in a log. Commits wait for their WAL write (cheap without fsync)
    # so that "sync" sees every commit a client was told about.
    _tolvane_pg_as_owner tee -a "$data/postgresql.conf" > /dev/null <<CONF || return 1
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
password_encryption = 'scram-sha-256'
max_connections = 50
shared_buffers = 32MB
log_min_error_statement = panic
ssl = on
ssl_cert_file = '$dir/tls/server.crt'
ssl_key_file = '$dir/tls/server.key'
fsync = off
synchronous_commit = on
full_page_writes = off
wal_level = replica
max_wal_senders = 4
hot_standby = on
CONF
    # Any port will do on the private socket, with TCP off.
    if ! _tolvane_pg_as_owner "$TOLVANE_PG_BINDIR/pg_ctl" -D "$data" -l "$dir/pristine.log" -w -t 30 \
        -o "-p 5432 -c listen_addresses=''" start > /dev/null 2>&1; then
        _tolvane_pgpair_say "the pristine cluster did not start; its log:"
        tail -n 20 "$dir/pristine.log" >&2 2> /dev/null
        return 1
    fi
    # The statements go through stdin so the passwords never show in a process list.
    if ! _tolvane_pg_as_owner "$TOLVANE_PG_BINDIR/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p 5432 \
        -U postgres -d postgres > /dev/null <<SQL; then
ALTER ROLE postgres PASSWORD '$TOLVANE_TEST_PG_SUPERUSER_PASSWORD';
CREATE ROLE tolvane LOGIN CREATEDB PASSWORD '$TOLVANE_TEST_PG_PASSWORD';
GRANT pg_read_all_stats TO tolvane;
CREATE DATABASE "Kavrel" OWNER tolvane TEMPLATE template0 ENCODING 'UTF8';
CREATE ROLE tolvane_desk NOLOGIN;
CREATE ROLE tolvane_clerk LOGIN PASSWORD '$TOLVANE_TEST_PG_DESK_PASSWORD' IN ROLE tolvane_desk;
SQL
        _tolvane_pgpair_say "creating the roles and the database failed"
        return 1
    fi
    if ! _tolvane_pg_as_owner "$TOLVANE_PG_BINDIR/pg_ctl" -D "$data" -m fast -w -t 30 stop \
        > /dev/null 2>&1; then
        _tolvane_pgpair_say "the pristine cluster did not stop"
        return 1
    fi
}

tolvane_pgpair_start() {
    [[ -n "$TOLVANE_PGPAIR_DIR" ]] && return 0
    if [[ -z "${TOLVANE_PG_DIR:-}" || -z "${TOLVANE_TEST_PG_PASSWORD:-}" ]]; then
        _tolvane_pgpair_say "the main test server is not running (tolvane_pg_start comes first)"
        return 1
    fi
    if ! command -v "$TOLVANE_PG_BINDIR/pg_basebackup" > /dev/null; then
        _tolvane_pgpair_say "pg_basebackup is missing (postgresql-client, which install-deps installs)"
        return 1
    fi
    local dir primary_port standby_port attempt
    if ((EUID == 0)); then
        # /tmp, so that the postgres user can reach it whatever TMPDIR says.
        dir=$(mktemp -d /tmp/tolvane-pgpair.XXXXXX) || return 1
        chown postgres: "$dir" || { rm -rf "$dir"; return 1; }
    else
        dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-pgpair.XXXXXX") || return 1
    fi
    chmod 700 "$dir"
    TOLVANE_PGPAIR_DIR=$dir
    # The same server certificate as the main cluster's, in a copy the pair's owner holds.
    if ! _tolvane_pg_as_owner mkdir -m 755 "$dir/tls" ||
        ! _tolvane_pg_as_owner cp "$TOLVANE_PG_DIR/tls/server.crt" "$TOLVANE_PG_DIR/tls/server.key" "$dir/tls/" ||
        ! _tolvane_pg_as_owner chmod 600 "$dir/tls/server.key"; then
        _tolvane_pgpair_say "copying the main cluster's certificate failed"
        tolvane_pgpair_stop
        return 1
    fi
    # A control with no ports yet, so that a failed start can still stop what it started.
    _tolvane_pgpair_write_control "$dir" 0 0 || { tolvane_pgpair_stop; return 1; }
    if ! _tolvane_pgpair_make_pristine "$dir"; then
        tolvane_pgpair_stop
        return 1
    fi
    for attempt in 1 2 3; do
        primary_port=$(_tolvane_pg_free_port) || break
        standby_port=$(_tolvane_pg_free_port) || break
        [[ "$primary_port" != "$standby_port" ]] || continue
        _tolvane_pgpair_write_control "$dir" "$primary_port" "$standby_port" || break
        if "$dir/control" reset; then
            export TOLVANE_TEST_PAIR_PRIMARY_PORT=$primary_port
            export TOLVANE_TEST_PAIR_STANDBY_PORT=$standby_port
            export TOLVANE_TEST_PAIR_CONTROL=$dir/control
            _tolvane_pgpair_say "primary on 127.0.0.1:$primary_port, streaming standby on 127.0.0.1:$standby_port ($dir)"
            return 0
        fi
        _tolvane_pgpair_say "the pair did not come up on ports $primary_port and $standby_port (attempt $attempt)"
    done
    _tolvane_pgpair_say "the primary and its standby did not start"
    tolvane_pgpair_stop
    return 1
}

# Stops both servers (if any) and removes the folder. Safe to call twice.
tolvane_pgpair_stop() {
    local dir=$TOLVANE_PGPAIR_DIR
    [[ -n "$dir" ]] || return 0
    if [[ -x "$dir/control" ]]; then
        "$dir/control" halt || true
    fi
    rm -rf "$dir"
    TOLVANE_PGPAIR_DIR=""
    unset TOLVANE_TEST_PAIR_PRIMARY_PORT TOLVANE_TEST_PAIR_STANDBY_PORT TOLVANE_TEST_PAIR_CONTROL
    _tolvane_pgpair_say "stopped"
}
