#!/usr/bin/env bash
# Server lists, each command timed as a whole process, in turn, medians of 5 (bench/alternate.py):
#   bash scripts/with-postgres.sh bash bench/server_lists.sh NEW_TOLVANE OLD_TOLVANE
# On the test script's primary with its streaming standby (scripts/pgpair.sh), 10,000 records with
# photos: exam-time through a list of two (the primary first, then the standby first) against one
# address, both this build; then exam-time and seats on one address, this build against the other.
set -euo pipefail
new_tolvane=$1 old_tolvane=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${TOLVANE_TEST_PAIR_PRIMARY_PORT:?run it through scripts/with-postgres.sh}"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-lists.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen TOLVANE_REGISTRY_FILE=$work/registry.ini XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export TOLVANE_TLS_ROOT_CERT=${TOLVANE_TLS_ROOT_CERT:-$TOLVANE_TEST_PG_TLS_CA}
primary=$TOLVANE_TEST_PAIR_PRIMARY_PORT standby=$TOLVANE_TEST_PAIR_STANDBY_PORT
PGPASSWORD=$TOLVANE_TEST_PG_PASSWORD psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$primary" -U "$TOLVANE_TEST_PG_USER" Kavrel \
    -f "$here/../sql/postgresql.sql" \
    -c "INSERT INTO EnrollData (Name, Sex, IDCard, College, Major, Grade, Phone, Photo)
        SELECT 'n' || i, '女', lpad(i::text, 18, '1'), 'C' || (i % 20), 'M' || (i % 50), '2024',
               '138' || lpad(i::text, 8, '0'), decode(repeat(md5(i::text), 3648), 'hex')
        FROM generate_series(1, 10000) i"
"$TOLVANE_TEST_PAIR_CONTROL" sync
export TOLVANE_PASSWORD=$TOLVANE_TEST_PG_DESK_PASSWORD
user=$TOLVANE_TEST_PG_DESK_USER
bench() { python3 "$here/alternate.py" "$1" "$2"; }
echo "== exam-time: a list of two, the primary first, against one address (this build)"
bench "$new_tolvane exam-time 9:00 --server 127.0.0.1:$primary;127.0.0.1:$standby --user $user" \
    "$new_tolvane exam-time 9:00 --server 127.0.0.1,$primary --user $user"
echo "== exam-time: a list of two, the standby first, against one address (this build)"
bench "$new_tolvane exam-time 9:00 --server 127.0.0.1:$standby;127.0.0.1:$primary --user $user" \
    "$new_tolvane exam-time 9:00 --server 127.0.0.1,$primary --user $user"
echo "== exam-time, one address: this build against the other"
bench "$new_tolvane exam-time 9:00 --server 127.0.0.1,$primary --user $user" \
    "$old_tolvane exam-time 9:00 --server 127.0.0.1,$primary --user $user"
echo "== seats, one address: this build against the other"
bench "$new_tolvane seats --room-size 30 --server 127.0.0.1,$primary --user $user" \
    "$old_tolvane seats --room-size 30 --server 127.0.0.1,$primary --user $user"
