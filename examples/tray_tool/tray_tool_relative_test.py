#!/usr/bin/env python3
"""A tray named by a path relative to the folder tray_tool runs in: its
models, named relative to the tray's own folder, are found as they are for
the same tray named by its full path. Each command (new, insert, estimate)
run from the tray's parent folder, from the tray's own folder and with the
full path says nothing of unreadable models and gives the same figures.
Run:
    tray_tool_relative_test.py TRAY_TOOL
"""
import os
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import box_stl, check, failures, station  # noqa: E402

TOOL = sys.argv[1]
work = tempfile.mkdtemp(prefix="traytoolrelative")
data = station(os.path.join(work, "data"))
trays = os.path.join(work, "trays")
os.makedirs(trays)
box_stl(os.path.join(trays, "block.stl"), 10, 8, 4)


def tool(cwd, *args):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", data, "--no-server"], cwd=cwd,
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120)


# Each row: name, the folder the commands run in, the tray as named there,
# the model as named there.
ROWS = [
    ("full path", "/", os.path.join(trays, "full.vtf"), os.path.join(trays, "block.stl")),
    ("from the parent folder", work, "trays/parent.vtf", "trays/block.stl"),
    ("from the tray's folder", trays, "own.vtf", "block.stl"),
]
figures = {}
for name, cwd, tray, model in ROWS:
    made = tool(cwd, "new", tray)
    check(made.returncode == 0 and made.stdout.startswith("tray\t" + tray + "\n"),
          f"{name}: new: {made.stdout} {made.stderr}")
    inserted = tool(cwd, "insert", tray, model)
    check(inserted.returncode == 0 and "models\t1" in inserted.stdout,
          f"{name}: insert: {inserted.stdout} {inserted.stderr}")
    estimated = tool(cwd, "estimate", tray)
    check(estimated.returncode == 0, f"{name}: estimate: {estimated.stdout} {estimated.stderr}")
    check("cannot be read" not in estimated.stderr and "not found" not in estimated.stderr,
          f"{name}: estimate: {estimated.stderr}")
    figures[name] = [l for l in estimated.stdout.splitlines()
                     if l.split("=", 1)[0] in ("time_s", "model_g", "support_g", "tray_mm")]
    check(len(figures[name]) == 4, f"{name}: {estimated.stdout}")
for name, *_ in ROWS[1:]:
    check(figures[name] == figures[ROWS[0][0]],
          f"{name}: {figures[name]} against {figures[ROWS[0][0]]}")
print("failures:", len(failures))
sys.exit(1 if failures else 0)
