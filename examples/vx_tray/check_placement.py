#!/usr/bin/env python3
"""Checks vx_tray's placement output from its own lines alone.

layout: every placed build box ("after:" lines whose box is not in front of
the area) lies inside the area, no two build boxes overlap (touching is
allowed), the placed and overflow counts match the lines, and "fitted" is 1
exactly when nothing overflowed.
layon:  every "model:" line's build box stands on the tray floor (z 0).
Prints "ok" or the first broken rule, and exits 1 for a broken one.
"""
import sys

EPS = 1e-3


def boxes(lines, prefix, first):
    out = []
    for line in lines:
        if line.startswith(prefix):
            f = line.split()
            out.append([float(v) for v in f[first:first + 6]])
    return out


def overlap(a, b):
    return all(a[i] < b[i + 3] - EPS and b[i] < a[i + 3] - EPS for i in range(3))


def check_layout(lines):
    values = dict(l.split(": ", 1) for l in lines if ": " in l and not l.startswith(("before", "after")))
    area = [float(v) for v in values["area"].split()]
    placed = [b for b in boxes(lines, "after:", 8) if b[1] >= area[1] - EPS]
    spilled = [b for b in boxes(lines, "after:", 8) if b[1] < area[1] - EPS]
    for b in placed:
        if not all(area[i] - EPS <= b[i] and b[i + 3] <= area[i + 3] + EPS for i in range(3)):
            return "a placed box leaves the area: %s" % b
    every = placed + spilled
    for i, a in enumerate(every):
        for b in every[i + 1:]:
            if overlap(a, b):
                return "boxes overlap: %s %s" % (a, b)
    if int(values["placed"]) != len(placed) or int(values["overflow"]) != len(spilled):
        return "counts differ from the lines"
    if int(values["fitted"]) != (1 if not spilled else 0):
        return "fitted is wrong"
    return None


def check_layon(lines):
    for b in boxes(lines, "model:", 2):
        if abs(b[2]) > EPS:
            return "a model is not on the floor: %s" % b
    return None


def main():
    sys.stdin.reconfigure(encoding="utf-8", errors="replace")
    lines = sys.stdin.read().splitlines()
    problem = check_layout(lines) if sys.argv[1] == "layout" else check_layon(lines)
    print(problem or "ok")
    return 1 if problem else 0


if __name__ == "__main__":
    sys.exit(main())
