#!/usr/bin/env python3
"""Times two commands as whole processes, in turn (A B A B ...), after a warm-up run of each.

    python3 bench/alternate.py [-n RUNS] 'COMMAND A' 'COMMAND B'

Each command is one string split as a shell splits words (no shell runs it); its output is
thrown away. Prints, for each command, the median, minimum and maximum of its wall time and peak
memory (GNU time's, the package "time"), and the median of the ratios A/B taken
pair by pair, so that a machine whose speed drifts during the runs still compares fairly.
"""

import argparse
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv):
    """One run of argv: wall seconds, peak resident MiB, exit status.

    The peak is GNU time's (%M) of the command alone: a child forked from this interpreter would
    count the interpreter's own pages as its peak.
    """
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report.name, *argv],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        lines = [line for line in report.read().splitlines() if line.strip().isdigit()]
    return wall, int(lines[-1]) / 1024.0 if lines else float("nan"), status


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-n", type=int, default=5, help="counted runs of each command (default 5)")
    parser.add_argument("a")
    parser.add_argument("b")
    args = parser.parse_args()
    commands = {"A": shlex.split(args.a), "B": shlex.split(args.b)}
    for argv in commands.values():
        run(argv)  # warm-up, not counted
    figures = {"A": [], "B": []}
    for _ in range(args.n):
        for name, argv in commands.items():
            figures[name].append(run(argv))
    for name in ("A", "B"):
        walls = [f[0] for f in figures[name]]
        peaks = [f[1] for f in figures[name]]
        statuses = sorted({f[2] for f in figures[name]})
        print(f"{name} = {args.a if name == 'A' else args.b}")
        print(f"{name} wall s   median {statistics.median(walls):.3f}  min {min(walls):.3f}  max {max(walls):.3f}")
        print(f"{name} peak MiB median {statistics.median(peaks):.1f}  min {min(peaks):.1f}  max {max(peaks):.1f}"
              f"  exit {','.join(map(str, statuses))}")
    ratios = [a[0] / b[0] for a, b in zip(figures["A"], figures["B"])]
    print(f"A/B wall     median {statistics.median(ratios):.3f}  min {min(ratios):.3f}  max {max(ratios):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
