#!/usr/bin/env bash
# Picture bombs, each timed as a whole process with its peak memory, this build against another:
#   bash bench/picture_bombs.sh NEW_BENCH_PICTURES NEW_TOLVANE OLD_BENCH_PICTURES OLD_TOLVANE
# The bombs: one pixel drawn by 127 MiB and by 16 MiB of run-length commands (a window's load);
# 20 rows naming 16 MiB bombs (import); 10 tickets of such photos; 100 sign-in rows of photos that
# decode to 4,096 x 4,096 against the same rows with 120 x 160 photos. All on the embedded database.
set -euo pipefail
new_pictures=$1 new_tolvane=$2 old_pictures=$3 old_tolvane=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-bombs.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
# The schema scripts of this checkout, unless another is named.
TOLVANE_SOURCE_DIR=${TOLVANE_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export TOLVANE_SOURCE_DIR

python3 - "$work" <<'PY'
import os, sqlite3, struct, sys
work = sys.argv[1]

def rle8(width, height, stream):
    palette = b"\x00\x00\x00\x00" + b"\xff\xff\xff\x00" * 255
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(stream), 0, 0, 0, 0)
    offset = 14 + len(info) + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(stream), 0, 0, offset)
    return head + info + palette + stream

def runs(mib):
    return rle8(1, 1, b"\xff\x00" * (mib * 512 * 1024 - 1024) + b"\x00\x01")

open(f"{work}/runs127.bmp", "wb").write(runs(127))
runs16 = runs(16)
open(f"{work}/runs16.bmp", "wb").write(runs16)
# The same picture, its top half white and its bottom half black, as a 120 x 160 capture and at
# 4,096 x 4,096 (70 KB: black rows are only their end marks, white rows runs of 255).
def halves(width, height):
    stream = b""
    for row in range(height):  # bottom-up
        if row >= height // 2:
            left = width
            while left > 0:
                run = min(255, left)
                stream += bytes([run, 1])
                left -= run
        stream += b"\x00\x00" if row + 1 < height else b"\x00\x01"
    return rle8(width, height, stream)
large = halves(4096, 4096)
small = halves(120, 160)
open(f"{work}/large.bmp", "wb").write(large)

with open(f"{work}/import.csv", "w") as out:
    out.write("Name,IDCard,Photo\n")
    for i in range(20):
        out.write(f"考生{i},1101051990030{71000 + i},runs16.bmp\n")

schema = open(os.path.join(os.environ["TOLVANE_SOURCE_DIR"], "sql/sqlite.sql")).read()
def database(name, photo, rows):
    db = sqlite3.connect(f"{work}/{name}.sqlite")
    db.executescript(schema)
    for i in range(rows):
        db.execute("INSERT INTO EnrollData (Name, IDCard, Photo, ExamRoom, ExamChair) VALUES (?, ?, ?, 1, ?)",
                   (f"考生{i}", f"11010519900307{1000 + i}", photo, i + 1))
    db.commit()
database("tickets16", runs16, 10)
database("large", large, 100)
database("small", small, 100)
PY

# This build (A) against the other (B), in turn, medians of 5.
bench() { python3 "$(dirname "${BASH_SOURCE[0]}")/alternate.py" "$1" "$2"; }
# PICTURE_BOMBS=sheets runs only the tickets and sign-in sheets.
if [[ "${PICTURE_BOMBS:-all}" == all ]]; then
echo "== window load, 1 pixel of 127 MiB runs"
bench "$new_pictures $work/runs127.bmp" "$old_pictures $work/runs127.bmp"
echo "== window load, 1 pixel of 16 MiB runs"
bench "$new_pictures $work/runs16.bmp" "$old_pictures $work/runs16.bmp"
echo "== window load, 4096 x 4096 from $(stat -c %s "$work/large.bmp") bytes"
bench "$new_pictures $work/large.bmp" "$old_pictures $work/large.bmp"
echo "== import --dry-run of 20 rows naming 16 MiB bombs"
TOLVANE_EMBEDDED_DB=$work/import.sqlite bench "$new_tolvane import --dry-run $work/import.csv" \
    "$old_tolvane import --dry-run $work/import.csv"
echo "== 10 tickets with 16 MiB bombs as photos"
TOLVANE_EMBEDDED_DB=$work/tickets16.sqlite bench "$new_tolvane tickets $work/t-new.pdf" "$old_tolvane tickets $work/t-old.pdf"
fi
for command in rosters tickets; do
    for size in large small; do
        echo "== $command, 100 rows of $size photos (large: 4096 x 4096; small: 120 x 160, the yardstick)"
        TOLVANE_EMBEDDED_DB=$work/$size.sqlite bench "$new_tolvane $command $work/$command-$size-new.pdf" \
            "$old_tolvane $command $work/$command-$size-old.pdf"
        ls -l "$work/$command-$size-new.pdf" "$work/$command-$size-old.pdf" | awk '{print $5, $9}'
    done
done
