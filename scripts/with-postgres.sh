#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL server (see scripts/pg.sh for the
# variables it exports), and a primary with a streaming standby beside it
# (scripts/pgpair.sh), and stops them afterwards, whatever happens.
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
# shellcheck source=scripts/pgpair.sh
source "$(dirname "${BASH_SOURCE[0]}")/pgpair.sh"
trap 'tolvane_pgpair_stop; tolvane_pg_stop' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

tolvane_pg_start
# The primary with its streaming standby (scripts/pgpair.sh); without it the standby tests skip.
tolvane_pgpair_start || echo "with-postgres: the primary and standby pair did not start; the standby tests will skip" >&2
# The default TLS mode verifies the server against the test authority (as scripts/test.sh does).
export TOLVANE_TLS_ROOT_CERT=${TOLVANE_TLS_ROOT_CERT:-$TOLVANE_TEST_PG_TLS_CA}
status=0
"$@" || status=$?
exit "$status"
