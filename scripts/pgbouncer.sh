# shellcheck shell=bash
# A throwaway pgbouncer in front of the test server of scripts/pg.sh: source this file after
# pg.sh, call tolvane_pgbouncer_start once the server runs, and make sure tolvane_pgbouncer_stop
# runs on every way out. Its configuration, login file (0600), log and pid file live in a folder
# of its own, owned by the user it runs as ("postgres" under root). It listens on 127.0.0.1 on a
# free port and asks its clients for TLS (client_tls_sslmode=require) with the server's
# certificate from the test authority. The desks' login pools its server connections per
# transaction; the owner's ("tolvane") per session. It exports:
#   TOLVANE_TEST_PGBOUNCER_PORT   the port

TOLVANE_PGBOUNCER_DIR=""

tolvane_pgbouncer_start() {
    [[ -n "$TOLVANE_PGBOUNCER_DIR" ]] && return 0
    [[ -n "${TOLVANE_PG_DIR:-}" && -n "${TOLVANE_TEST_PG_PORT:-}" ]] || return 1
    local bin dir port attempt waited
    if ! bin=$(command -v pgbouncer); then
        echo "pgbouncer: not installed (install-deps installs it); the pooler tests will skip" >&2
        return 1
    fi
    if ((EUID == 0)); then
        dir=$(mktemp -d /tmp/tolvane-pgbouncer.XXXXXX) || return 1
        chown postgres: "$dir" || { rm -rf "$dir"; return 1; }
    else
        dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-pgbouncer.XXXXXX") || return 1
    fi
    chmod 700 "$dir"
    TOLVANE_PGBOUNCER_DIR=$dir
    for attempt in 1 2 3 4 5; do
        port=$(_tolvane_pg_free_port) || break
        # Written by the user it runs as, so that the login file is that user's alone.
        _tolvane_pg_as_owner bash -c 'umask 077; cat > "$1/userlist.txt"' _ "$dir" <<USERS || return 1
"$TOLVANE_TEST_PG_DESK_USER" "$TOLVANE_TEST_PG_DESK_PASSWORD"
"$TOLVANE_TEST_PG_USER" "$TOLVANE_TEST_PG_PASSWORD"
USERS
        _tolvane_pg_as_owner bash -c 'umask 077; cat > "$1/pgbouncer.ini"' _ "$dir" <<INI || return 1
[databases]
Kavrel = host=127.0.0.1 port=$TOLVANE_TEST_PG_PORT dbname=Kavrel

[users]
$TOLVANE_TEST_PG_USER = pool_mode=session

[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
auth_type = scram-sha-256
auth_file = $dir/userlist.txt
pool_mode = transaction
default_pool_size = 3
max_client_conn = 100
client_tls_sslmode = require
client_tls_key_file = $TOLVANE_PG_DIR/tls/server.key
client_tls_cert_file = $TOLVANE_PG_DIR/tls/server.crt
logfile = $dir/pgbouncer.log
pidfile = $dir/pgbouncer.pid
INI
        if ((EUID == 0)); then
            "$bin" -d -u postgres "$dir/pgbouncer.ini" > /dev/null 2>&1 || continue
        else
            "$bin" -d "$dir/pgbouncer.ini" > /dev/null 2>&1 || continue
        fi
        for waited in $(seq 1 50); do
            if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
                export TOLVANE_TEST_PGBOUNCER_PORT=$port
                echo "pgbouncer: listening on 127.0.0.1:$port" >&2
                return 0
            fi
            sleep 0.1
        done
        _tolvane_pgbouncer_kill
        echo "pgbouncer: start on port $port failed (attempt $attempt)" >&2
    done
    tolvane_pgbouncer_stop
    return 1
}

_tolvane_pgbouncer_kill() {
    local pid
    [[ -f "$TOLVANE_PGBOUNCER_DIR/pgbouncer.pid" ]] || return 0
    pid=$(head -n 1 "$TOLVANE_PGBOUNCER_DIR/pgbouncer.pid" 2> /dev/null || true)
    if [[ "$pid" =~ ^[0-9]+$ ]]; then
        kill -TERM "$pid" 2> /dev/null || true
        for _ in $(seq 1 30); do
            kill -0 "$pid" 2> /dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2> /dev/null || true
    fi
    rm -f "$TOLVANE_PGBOUNCER_DIR/pgbouncer.pid"
}

tolvane_pgbouncer_stop() {
    [[ -n "$TOLVANE_PGBOUNCER_DIR" ]] || return 0
    _tolvane_pgbouncer_kill
    rm -rf "$TOLVANE_PGBOUNCER_DIR"
    TOLVANE_PGBOUNCER_DIR=""
    unset TOLVANE_TEST_PGBOUNCER_PORT
}
