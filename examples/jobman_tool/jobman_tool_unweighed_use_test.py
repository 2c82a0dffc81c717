#!/usr/bin/env python3
"""A printer that does not weigh its tanks tells nothing of what a job used:
the tray application's job list shows the completed job's use as none, not
the layers' material without the purges the printer made, while the job
showed tray_tool's estimate until it completed. Run inside dbus-run-session:
    jobman_tool_unweighed_use_test.py JOBMAN_TOOL VARNOJQ TRAY_TOOL PRINTER_SIM
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import PrinterStation, box_stl, check, failures  # noqa: E402

JOBMAN, VARNOJQ, TRAY_TOOL, PRINTER = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="jobmanunweighed")
station = PrinterStation(work)
data, env = station.data, station.env


def run(program, *args):
    return subprocess.run([program, *args, "--session", "--data", data, "--ini", work],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=300,
                          env=env)


def rows(which="queue"):
    lines = run(JOBMAN, which).stdout.splitlines()
    at = next((i for i, line in enumerate(lines) if line.startswith("columns ")), len(lines))
    columns = int(lines[at].split()[1]) if at < len(lines) else 0
    found = {}
    for line in lines[at + 1:]:
        cells = line.split("\t")
        if len(cells) == columns:
            found[cells[0]] = cells
    return found


def row_when(name, wanted, which="queue", seconds=180):
    deadline = time.time() + seconds
    row = None
    while time.time() < deadline:
        row = rows(which).get(name)
        if row and wanted(row):
            return row
        time.sleep(0.1)
    return row


def used(row):
    """The model and support grams of a completed job's row."""
    return int(row[4].split()[0]), int(row[5].split()[0])


def completed(name, which="queue"):
    row = row_when(name, lambda r: r[1] == "Completed", which)
    check(row is not None and row[1] == "Completed", f"{name} completed: {row}")
    return used(row) if row and row[1] == "Completed" else (0, 0)


def near(got, want, what, slack=1.6):
    """Whole grams of the row against tenths of grams, each within `slack`."""
    check(all(abs(g - w) <= slack for g, w in zip(got, want)), f"{what}: {got} against {want}")


try:
    station.start_printer(PRINTER, "--no-weighing", "--no-decode")
    stl = os.path.join(work, "box.stl")
    box_stl(stl, 25, 20, 5)
    tray_path = os.path.join(work, "box.vrntf")
    for args in (("new", tray_path), ("insert", tray_path, stl), ("place", tray_path)):
        out = run(TRAY_TOOL, *args)
        check(out.returncode == 0, f"tray_tool {args[0]}: {out.stdout} {out.stderr}")
    out = run(TRAY_TOOL, "estimate", tray_path)
    figures = dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)
    estimate = (float(figures.get("model_g", "0")), float(figures.get("support_g", "0")))
    check(out.returncode == 0 and estimate[0] >= 1, f"tray_tool's estimate: {out.stdout}")

    station.start_daemon(VARNOJQ)
    out = run(JOBMAN, "submit", tray_path, "--title", "job")
    check(out.returncode == 0, f"submitted: {out.stdout} {out.stderr}")
    row = row_when("job", lambda r: r[4] != "")
    check(row is not None and row[4] != "", f"the job estimated: {row}")
    if row and row[1] != "Completed":
        near((int(row[4].split()[0]), int(row[5].split()[0])), estimate,
             "the job's estimate before it completed", 0.55)
    check(completed("job") == (0, 0), f"the use of an unweighed job is none: {rows()}")
finally:
    station.stop()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
