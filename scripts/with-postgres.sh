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
status=0
"$@" || status=$?
exit "$status"
