#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL server (see scripts/pg.sh for the
# variables it exports) and stops the server afterwards, whatever happens.
#   bash scripts/with-postgres.sh build/tests/db/db_test_connection_pg
#   bash scripts/with-postgres.sh bash        # a shell with the server up
# Exits with the command's status.
set -euo pipefail

if (($# == 0)); then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi

# shellcheck source=scripts/pg.sh
source "$(dirname "${BASH_SOURCE[0]}")/pg.sh"
trap tolvane_pg_stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

tolvane_pg_start
# The default TLS mode verifies the server against the test authority (as scripts/test.sh does).
export TOLVANE_TLS_ROOT_CERT=${TOLVANE_TLS_ROOT_CERT:-$TOLVANE_TEST_PG_TLS_CA}
status=0
"$@" || status=$?
exit "$status"
