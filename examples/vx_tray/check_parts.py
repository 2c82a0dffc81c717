#!/usr/bin/env python3
"""Checks the pieces a split or a separation wrote, with admesh as the judge:
every piece closed (no facet with an unconnected edge) and one body, and the
pieces' volumes summing to the model's. Reads the "part:"/"shell:" lines of
vx_tray on stdin; argument: the model's file. Prints "closed: N" and
"volume: same" or the difference."""
import re
import subprocess
import sys


def admesh(path):
    out = subprocess.run(["admesh", path], capture_output=True, encoding="utf-8", errors="replace",
                         check=True).stdout
    volume = float(re.search(r"Volume\s*:\s*([-0-9.e]+)", out).group(1))
    disconnected = int(re.search(r"Total disconnected facets\s*:\s*(\d+)", out).group(1))
    parts = int(re.search(r"Number of parts\s*:\s*(\d+)", out).group(1))
    return volume, disconnected, parts


def main():
    whole, _, _ = admesh(sys.argv[1])
    sys.stdin.reconfigure(encoding="utf-8", errors="replace")
    files = [line.split(" ", 2)[2].strip() for line in sys.stdin if re.match(r"(part|shell): ", line)]
    closed, total = 0, 0.0
    for f in files:
        volume, disconnected, parts = admesh(f)
        closed += 1 if disconnected == 0 and parts == 1 else 0
        total += volume
    print("closed: %d of %d" % (closed, len(files)))
    same = abs(total - whole) <= 1e-4 * max(1.0, abs(whole))
    print("volume: same" if same else "volume: %.6f for %.6f" % (total, whole))


main()
