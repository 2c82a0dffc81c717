#!/usr/bin/env python3
"""What a completed job used, as the tray application's job list shows it,
counts its own runs: a short tray's build uses what tray_tool estimates for
it (the material laid and the long purge a build starts with); stopped part
way and continued, its second start adds one more long purge to that; the
job restarted once completed, and again from the history, counts only its
last run, not the runs before. The printer simulator holds the first build
after its fifth slice. Run inside dbus-run-session:
    jobman_tool_reprint_use_test.py JOBMAN_TOOL VARNOJQ TRAY_TOOL PRINTER_SIM JQ_STATE
"""
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import PrinterStation, check, failures  # noqa: E402
from jobman_lists import JobLists, near  # noqa: E402

JOBMAN, VARNOJQ, TRAY_TOOL, PRINTER, JQ_STATE = sys.argv[1:6]
work = tempfile.mkdtemp(prefix="jobmanreprint")
station = PrinterStation(work)
data, env = station.data, station.env
lists = JobLists(JOBMAN, station, work)
run, rows = lists.run, lists.rows
row_when, completed = lists.row_when, lists.completed


def command(number, name, slice_number=0, which="state.cfg"):
    """A job command (4 stop, 5 restart, 6 continue) on job `name`, keyed
    as the daemon's queue (or history) file keys it."""
    out = subprocess.run([JQ_STATE, "dump", os.path.join(data, which)],
                         capture_output=True, encoding="utf-8", errors="replace", timeout=60)
    keys = [line.split("\t")[0] for line in out.stdout.splitlines()
            if len(line.split("\t")) > 2 and line.split("\t")[2] == name]
    check(len(keys) == 1, f"{name} in {which}: {out.stdout}")
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.varno.VarnoJQ",
                          "--object-path", "/JobRoster", "--method",
                          "org.varno.IJobRoster.GetCommand", str(number),
                          keys[0] if keys else "0", str(slice_number)],
                         capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                         env=env)
    check(out.returncode == 0, f"command {number} on {name}: {out.stdout} {out.stderr}")


try:
    station.start_printer(PRINTER, "--hold-after", "5", "--no-decode")
    printer, said = station.printer, station.said

    # A short tray: no maintenance falls due in its printing time, so a
    # build uses what it lays and the long purge of its start, which is
    # what tray_tool estimates.
    tray_path, figures = lists.tray(TRAY_TOOL, "box", 25, 20, 5)
    estimate = (float(figures.get("model_g", "0")), float(figures.get("support_g", "0")))
    check(0 < int(figures.get("time_s", "0")) < 1200, f"a short tray: {figures}")

    station.start_daemon(VARNOJQ)
    out = run(JOBMAN, "submit", tray_path, "--title", "job")
    check(out.returncode == 0, f"submitted: {out.stdout} {out.stderr}")
    held = [line for line in said.until("held after", 120) if line.startswith("held after")]
    check(held == ["held after slice 5"], f"the printer holds the job: {held}")

    # Stopped after its fifth slice and continued from there: the whole
    # tray laid once, the long purge twice.
    row_when("job", lambda r: r[1].startswith("Building"))
    command(4, "job")
    row = row_when("job", lambda r: r[1] == "Stopped")
    check(row is not None and row[1] == "Stopped", f"job stopped: {row}")
    printer.stdin.write("100000\n")
    printer.stdin.flush()
    command(6, "job", 5)
    continued = completed("job")
    started = completed("job")  # the same figures: one completed row
    check(continued == started, f"the completed row keeps its figures: {continued} {started}")

    # Restarted once completed: its own run, as tray_tool estimates it.
    command(5, "job")
    row_when("job", lambda r: not r[1].startswith("Completed"), seconds=60)
    again = completed("job")
    near(again, estimate, "the job restarted once completed uses what one build uses")
    purge = (continued[0] - again[0], continued[1] - again[1])
    check(all(5 <= p <= 12 for p in purge),
          f"the continued build's second start: one long purge more {continued} {again}")

    # Into the history behind another job, and from there built again.
    out = run(JOBMAN, "submit", tray_path, "--title", "other")
    check(out.returncode == 0, f"other submitted: {out.stdout} {out.stderr}")
    completed("other")
    row = row_when("job", lambda r: True, "history")
    check(row is not None, f"job in the history: {rows('history')}")
    command(5, "job", 0, "history.cfg")
    row_when("job", lambda r: not r[1].startswith("Completed"), seconds=60)
    reprinted = completed("job")
    near(reprinted, estimate, "the job reprinted from the history uses what one build uses")
finally:
    station.stop()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
