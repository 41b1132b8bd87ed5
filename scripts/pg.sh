# shellcheck shell=bash
# A throwaway PostgreSQL cluster for the tests. Source this file, call
# tolvane_pg_start, and make sure tolvane_pg_stop runs on every way out
# (trap ... EXIT); scripts/with-postgres.sh does exactly that.
#
# The cluster lives in a fresh temporary directory, listens on 127.0.0.1 (and
# 127.0.0.2, an address its certificate does not name) only, on a free port, and
# checks passwords over TCP (scram-sha-256). It holds the login role "tolvane"
# (may create databases) and the database "Kavrel" owned by it, the group role
# "tolvane_desk" and the login "tolvane_clerk" in it. It offers TLS with a
# certificate for 127.0.0.1 and localhost, signed by an authority made by openssl
# at start-up, beside a second authority that signed nothing of the server's. PostgreSQL refuses to run as root, so under root it runs as the
# "postgres" user.
#
# tolvane_pg_start exports:
#   TOLVANE_TEST_PG_HOST                 127.0.0.1
#   TOLVANE_TEST_PG_PORT                 the port
#   TOLVANE_TEST_PG_DATABASE             Kavrel
#   TOLVANE_TEST_PG_USER                 tolvane
#   TOLVANE_TEST_PG_PASSWORD             its random password
#   TOLVANE_TEST_PG_SUPERUSER            postgres
#   TOLVANE_TEST_PG_SUPERUSER_PASSWORD   its random password
#   TOLVANE_TEST_PG_DESK_USER            tolvane_clerk, a login in the role tolvane_desk
#   TOLVANE_TEST_PG_DESK_PASSWORD        its random password
#   TOLVANE_TEST_PG_TLS_CA               the authority that signed the server's certificate
#   TOLVANE_TEST_PG_TLS_OTHER_CA         another authority
#   ODBCSYSINI                           a directory whose odbcinst.ini names the
#                                        drivers "PostgreSQL Unicode" and "FreeTDS"
#                                        with their logs switched off
#   TOLVANE_TEST_PG_CONTROL              a script: "pause" stops the server and keeps
#                                        the cluster, "resume" starts it again
#                                        (tolvane_pg_pause and tolvane_pg_resume call it)
# The passwords are never printed. With TOLVANE_PG_DURABLE=1 the server keeps fsync and
# synchronous_commit on, as a real one does (for benchmarks); otherwise both are off.

TOLVANE_PG_DIR=""
TOLVANE_PG_BINDIR=""

_tolvane_pg_say() { echo "postgres: $*" >&2; }

# Runs a command as the owner of the cluster.
_tolvane_pg_as_owner() {
    if ((EUID == 0)); then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# The newest installed server's bin directory (pg_config is not reliable on Debian).
_tolvane_pg_bindir() {
    local dir
    dir=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
    [[ -x "$dir/initdb" && -x "$dir/pg_ctl" ]] || return 1
    echo "$dir"
}

# Prints a port in 20000-29999 that nothing listens on (the range lies below
# the kernel's ephemeral ports). Start-up retries another one if it loses a race.
_tolvane_pg_free_port() {
    local used=" " _sl local_address _remote state port _try
    while read -r _sl local_address _remote state _; do
        if [[ "$state" == "0A" ]]; then
            used+="$((16#${local_address##*:})) "
        fi
    done < <(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null)
    for _try in $(seq 1 200); do
        port=$((20000 + RANDOM % 10000))
        if [[ "$used" != *" $port "* ]]; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

_tolvane_pg_password() {
    local raw
    raw=$(head -c 48 /dev/urandom | base64 -w 0 | tr -dc 'A-Za-z0-9')
    echo "${raw:0:24}"
}

# Path of a file that a Debian package installs, by its base name.
_tolvane_pg_package_file() {
    dpkg -L "$1" 2>/dev/null | grep -m 1 "/$2\$" || true
}

_tolvane_pg_write_odbc_ini() {
    local dir=$1 psql_driver tds_driver
    psql_driver=$(_tolvane_pg_package_file odbc-postgresql psqlodbcw.so)
    tds_driver=$(_tolvane_pg_package_file tdsodbc libtdsodbc.so)
    mkdir -p "$dir" || return 1
    {
        if [[ -n "$psql_driver" ]]; then
            printf '[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode)\n'
            printf 'Driver=%s\nDebug=0\nCommLog=0\n\n' "$psql_driver"
        fi
        if [[ -n "$tds_driver" ]]; then
            printf '[FreeTDS]\nDescription=FreeTDS driver for SQL Server\nDriver=%s\n\n' "$tds_driver"
        fi
    } > "$dir/odbcinst.ini" || return 1
    : > "$dir/odbc.ini" || return 1
    chmod -R a+rX "$dir"
}

# Makes in $1 an authority (ca.crt), another authority (other-ca.crt) and the server's key and
# certificate for 127.0.0.1 and localhost (server.key, server.crt), all throwaway.
_tolvane_pg_make_certificates() {
    local dir=$1 name
    for name in ca other-ca; do
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tolvane test $name" \
            -keyout "$dir/$name.key" -out "$dir/$name.crt" > /dev/null 2>&1 || return 1
    done
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
        -keyout "$dir/server.key" -out "$dir/server.csr" > /dev/null 2>&1 || return 1
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > "$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 2 -extfile "$dir/server.ext" -out "$dir/server.crt" > /dev/null 2>&1 || return 1
    rm -f "$dir/ca.key" "$dir/other-ca.key" "$dir/server.csr" "$dir/server.ext" "$dir/ca.srl"
    chmod 600 "$dir/server.key"
    chmod 644 "$dir/ca.crt" "$dir/other-ca.crt" "$dir/server.crt"
    if ((EUID == 0)); then
        chown postgres: "$dir/server.key" "$dir/server.crt" || return 1
    fi
}

# Starts the cluster and exports the variables above. Returns nonzero (and
# cleans up) when the server cannot be started.
# Writes $1/control: "control pause" stops the server and keeps its cluster, "control resume"
# starts it again on port $2. Both wait until the server is down or accepting connections.
_tolvane_pg_write_control() {
    local dir=$1 port=$2 owner_prefix=""
    if ((EUID == 0)); then
        owner_prefix="runuser -u postgres --"
    fi
    cat > "$dir/control" <<SCRIPT || return 1
#!/usr/bin/env bash
set -euo pipefail
case "\${1:-}" in
pause) exec $owner_prefix "$TOLVANE_PG_BINDIR/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop > /dev/null ;;
resume) exec $owner_prefix "$TOLVANE_PG_BINDIR/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "-p $port" start > /dev/null ;;
*) echo "usage: \$0 pause|resume" >&2; exit 2 ;;
esac
SCRIPT
    chmod 755 "$dir/control"
}

# Stops the running server without removing its cluster.
tolvane_pg_pause() {
    [[ -n "$TOLVANE_PG_DIR" ]] && "$TOLVANE_PG_DIR/control" pause
}

# Starts a paused server again on its port.
tolvane_pg_resume() {
    [[ -n "$TOLVANE_PG_DIR" ]] && "$TOLVANE_PG_DIR/control" resume
}

tolvane_pg_start() {
    if [[ -n "$TOLVANE_PG_DIR" ]]; then
        _tolvane_pg_say "already running"
        return 0
    fi
    local bindir dir data port started=0 attempt locale=C user_password super_password desk_password
    if ! bindir=$(_tolvane_pg_bindir); then
        _tolvane_pg_say "no PostgreSQL server found under /usr/lib/postgresql (install-deps installs it)"
        return 1
    fi
    if ((EUID == 0)); then
        if ! id postgres >/dev/null 2>&1; then
            _tolvane_pg_say "the user 'postgres' does not exist"
            return 1
        fi
        # /tmp, so that the postgres user can reach it whatever TMPDIR says.
        dir=$(mktemp -d /tmp/tolvane-pg.XXXXXX) || return 1
        chown postgres: "$dir" || { rm -rf "$dir"; return 1; }
    else
        dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-pg.XXXXXX") || return 1
    fi
    chmod 700 "$dir"
    TOLVANE_PG_DIR=$dir
    TOLVANE_PG_BINDIR=$bindir
    data=$dir/data

    if locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then
        locale=C.UTF-8
    fi
    if ! _tolvane_pg_as_owner "$bindir/initdb" -D "$data" -U postgres -E UTF8 --locale="$locale" \
        --auth-local=trust --auth-host=scram-sha-256 -N > "$dir/initdb.log" 2>&1; then
        _tolvane_pg_say "initdb failed:"
        cat "$dir/initdb.log" >&2
        tolvane_pg_stop
        return 1
    fi
    # The socket directory is private (mode 0700), so trust on it reaches
    # nobody but the cluster's owner; TCP always asks for the password.
    _tolvane_pg_as_owner tee "$data/pg_hba.conf" > /dev/null <<'HBA' || { tolvane_pg_stop; return 1; }
local all postgres trust
host  all all 127.0.0.1/32 scram-sha-256
host  all all 127.0.0.2/32 scram-sha-256
HBA
    # A throwaway cluster needs no durability; failing statements are not
    # logged, so that a password can never end up in the log.
    _tolvane_pg_as_owner tee -a "$data/postgresql.conf" > /dev/null <<CONF || { tolvane_pg_stop; return 1; }
listen_addresses = '127.0.0.1,127.0.0.2'
unix_socket_directories = '$dir'
password_encryption = 'scram-sha-256'
max_connections = 50
shared_buffers = 32MB
log_min_error_statement = panic
CONF
    mkdir -p "$dir/tls" && chmod 755 "$dir/tls"
    if ! command -v openssl > /dev/null || ! _tolvane_pg_make_certificates "$dir/tls"; then
        _tolvane_pg_say "making the TLS certificates failed (is openssl installed?)"
        tolvane_pg_stop
        return 1
    fi
    _tolvane_pg_as_owner tee -a "$data/postgresql.conf" > /dev/null <<CONF || { tolvane_pg_stop; return 1; }
ssl = on
ssl_cert_file = '$dir/tls/server.crt'
ssl_key_file = '$dir/tls/server.key'
CONF
    # Tests need no durability; benchmarks (TOLVANE_PG_DURABLE=1) measure a server that has it.
    if [[ "${TOLVANE_PG_DURABLE:-}" != 1 ]]; then
        _tolvane_pg_as_owner tee -a "$data/postgresql.conf" > /dev/null <<'CONF' || { tolvane_pg_stop; return 1; }
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
    else
        # Fifty desks at once, each with its own connection, besides the benchmark's own.
        _tolvane_pg_as_owner tee -a "$data/postgresql.conf" > /dev/null <<'CONF' || { tolvane_pg_stop; return 1; }
max_connections = 120
CONF
    fi

    for attempt in 1 2 3 4 5; do
        port=$(_tolvane_pg_free_port) || break
        if _tolvane_pg_as_owner "$bindir/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 \
            -o "-p $port" start > /dev/null 2>&1; then
            started=1
            break
        fi
        _tolvane_pg_say "start on port $port failed (attempt $attempt)"
    done
    if ((started == 0)); then
        _tolvane_pg_say "the server did not start; its log:"
        tail -n 30 "$dir/server.log" >&2 2>/dev/null || true
        tolvane_pg_stop
        return 1
    fi

    user_password=$(_tolvane_pg_password)
    super_password=$(_tolvane_pg_password)
    desk_password=$(_tolvane_pg_password)
    # The statements go through stdin so the passwords never show in a process list.
    if ! _tolvane_pg_as_owner "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" \
        -U postgres -d postgres > /dev/null <<SQL; then
ALTER ROLE postgres PASSWORD '$super_password';
CREATE ROLE tolvane LOGIN CREATEDB PASSWORD '$user_password';
-- The tests watch the desk's sessions in pg_stat_activity, which hides other roles' waits.
GRANT pg_read_all_stats TO tolvane;
CREATE DATABASE "Kavrel" OWNER tolvane TEMPLATE template0 ENCODING 'UTF8';
CREATE ROLE tolvane_desk NOLOGIN;
CREATE ROLE tolvane_clerk LOGIN PASSWORD '$desk_password' IN ROLE tolvane_desk;
SQL
        _tolvane_pg_say "creating the role and the database failed"
        tolvane_pg_stop
        return 1
    fi

    if ! _tolvane_pg_write_odbc_ini "$dir/odbc"; then
        _tolvane_pg_say "writing the ODBC driver list failed"
        tolvane_pg_stop
        return 1
    fi

    # Tests stop and start the server with this script to play a server that drops.
    _tolvane_pg_write_control "$dir" "$port" || { tolvane_pg_stop; return 1; }

    export TOLVANE_TEST_PG_HOST=127.0.0.1
    export TOLVANE_TEST_PG_PORT=$port
    export TOLVANE_TEST_PG_DATABASE=Kavrel
    export TOLVANE_TEST_PG_USER=tolvane
    export TOLVANE_TEST_PG_PASSWORD=$user_password
    export TOLVANE_TEST_PG_SUPERUSER=postgres
    export TOLVANE_TEST_PG_SUPERUSER_PASSWORD=$super_password
    export TOLVANE_TEST_PG_DESK_USER=tolvane_clerk
    export TOLVANE_TEST_PG_DESK_PASSWORD=$desk_password
    export TOLVANE_TEST_PG_TLS_CA=$dir/tls/ca.crt
    export TOLVANE_TEST_PG_TLS_OTHER_CA=$dir/tls/other-ca.crt
    export ODBCSYSINI=$dir/odbc
    export TOLVANE_TEST_PG_CONTROL=$dir/control
    _tolvane_pg_say "running on 127.0.0.1:$port, database Kavrel, user tolvane ($dir)"
}

# Stops the cluster (if any) and removes its directory. Safe to call twice.
tolvane_pg_stop() {
    local dir=$TOLVANE_PG_DIR pid
    [[ -n "$dir" ]] || return 0
    if [[ -f "$dir/data/postmaster.pid" ]]; then
        if ! _tolvane_pg_as_owner "$TOLVANE_PG_BINDIR/pg_ctl" -D "$dir/data" -m fast -w -t 30 \
            stop > /dev/null 2>&1; then
            _tolvane_pg_as_owner "$TOLVANE_PG_BINDIR/pg_ctl" -D "$dir/data" -m immediate -w -t 10 \
                stop > /dev/null 2>&1 || true
        fi
        # Last resort: the postmaster's pid is the first line of its pid file.
        if [[ -f "$dir/data/postmaster.pid" ]]; then
            pid=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null || true)
            if [[ "$pid" =~ ^[0-9]+$ ]]; then
                kill -KILL "$pid" 2>/dev/null || true
            fi
        fi
    fi
    rm -rf "$dir"
    TOLVANE_PG_DIR=""
    unset TOLVANE_TEST_PG_HOST TOLVANE_TEST_PG_PORT TOLVANE_TEST_PG_DATABASE \
        TOLVANE_TEST_PG_USER TOLVANE_TEST_PG_PASSWORD \
        TOLVANE_TEST_PG_SUPERUSER TOLVANE_TEST_PG_SUPERUSER_PASSWORD ODBCSYSINI TOLVANE_TEST_PG_CONTROL \
        TOLVANE_TEST_PG_DESK_USER TOLVANE_TEST_PG_DESK_PASSWORD TOLVANE_TEST_PG_TLS_CA TOLVANE_TEST_PG_TLS_OTHER_CA
    _tolvane_pg_say "stopped"
}
