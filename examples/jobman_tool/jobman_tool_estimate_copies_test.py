#!/usr/bin/env python3
"""Copies of one tray queued through jobman_tool one after another get one
estimate, tray_tool's, whatever the daemon did before each was estimated:
the first at an idle daemon; the second after a job that was paused, looked
at in the material consumptions window, asked for the machine record in
another mode and in the tray's own (as the tray application asks) and
continued; the third queued while the second is built and estimated as that
one completes, after another machine record question in the middle of the
build. The printer simulator holds each build after its third slice. Run
inside dbus-run-session:
    jobman_tool_estimate_copies_test.py JOBMAN_TOOL VARNOJQ TRAY_TOOL PRINTER_SIM JQ_STATE
"""
import functools
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import PrinterStation, check, failures  # noqa: E402
from jobman_lists import JobLists, bus_call, grams  # noqa: E402

JOBMAN, VARNOJQ, TRAY_TOOL, PRINTER, JQ_STATE = sys.argv[1:6]
work = tempfile.mkdtemp(prefix="jobmancopies")
station = PrinterStation(work)
data, env = station.data, station.env
lists = JobLists(JOBMAN, station, work)
run, rows = lists.run, lists.rows
row_when = functools.partial(lists.row_when, history_too=True)


def call(interface, method, *args):
    """A method of the daemon's automation object, as a client calls it."""
    return bus_call(env, interface, method, *args)


def job_key(name):
    """The queue key of job `name`, from the daemon's queue file."""
    out = subprocess.run([JQ_STATE, "dump", os.path.join(data, "state.cfg")],
                         capture_output=True, encoding="utf-8", errors="replace", timeout=60)
    for line in out.stdout.splitlines():
        cells = line.split("\t")
        if len(cells) > 2 and cells[2] == name:
            return cells[0]
    return "0"


def minutes(cell):
    hours, mins = cell.split(":") if ":" in cell else ("0", "0")
    return int(hours) * 60 + int(mins)


def same_estimate(row, figures, what):
    """The row's grams and build time are tray_tool's (to the gram and the
    minute the row shows)."""
    model, support = grams(row[4]), grams(row[5])
    check(model is not None and abs(model - float(figures["model_g"])) <= 0.55
          and support is not None and abs(support - float(figures["support_g"])) <= 0.55
          and abs(minutes(row[3]) - int(figures["time_s"]) // 60) <= 1,
          f"{what}: the row's {row[3]!r} {row[4]!r} {row[5]!r} against tray_tool's {figures}")


def estimated_copy(name, what):
    """Queues a copy and checks its estimate as soon as it has one."""
    out = run(JOBMAN, "submit", tray_path, "--title", name)
    check(out.returncode == 0, f"{name} submitted: {out.stdout} {out.stderr}")
    row = row_when(name, lambda r: r[4] != "")
    check(row is not None and row[4] != "", f"{name} estimated: {row}")
    if row and row[4]:
        same_estimate(row, figures, what)


try:
    station.start_printer(PRINTER, "--hold-after", "3", "--no-decode")
    printer, said = station.printer, station.said

    # A tray of about half an hour: its estimate counts the purges and wipes
    # of the printing time.
    tray_path, figures = lists.tray(TRAY_TOOL, "box", 25, 20, 20)
    check(int(figures.get("time_s", "0")) > 1800, f"a tray of more than half an hour: {figures}")

    station.start_daemon(VARNOJQ)

    # At an idle daemon.
    estimated_copy("first", "the first copy, at an idle daemon")
    held = [line for line in said.until("held after", 120) if line.startswith("held after")]
    check(held == ["held after slice 3"], f"the printer holds the first job: {held}")
    row_when("first", lambda r: r[1].startswith("Building"))

    # Paused, the materials window opened, the machine record asked for in
    # high quality and in the tray's high speed mode, continued.
    key = job_key("first")
    call("IJobRoster", "GetCommand", "7", key, "0")
    row = row_when("first", lambda r: r[1].startswith("Paused"))
    check(row is not None and row[1].startswith("Paused"), f"first paused: {row}")
    call("IJobRosterServer", "ShowEstmDlg")
    call("IJobRoster", "MashineVar", "0")
    call("IJobRoster", "MashineVar", "1")
    call("IJobRoster", "GetCommand", "6", key, "0")
    row = row_when("first", lambda r: r[1].startswith("Building"))
    check(row is not None and row[1].startswith("Building"), f"first continued: {row}")

    # The printer lets it go and holds the next job after its third slice.
    printer.stdin.write("3\n")
    printer.stdin.flush()
    row = row_when("first", lambda r: r[1] == "Completed")
    check(row is not None and row[1] == "Completed", f"first completed: {row}")
    call("IJobRoster", "MashineVar", "0")

    # After that build.
    estimated_copy("second", "the second copy, after a paused and continued build")
    held = [line for line in said.until("held after", 120) if line.startswith("held after")]
    check(held == ["held after slice 3"], f"the printer holds the second job: {held}")

    # Queued during the second's build and estimated as it completes, a
    # question in another mode in between.
    out = run(JOBMAN, "submit", tray_path, "--title", "third")
    check(out.returncode == 0, f"third submitted: {out.stdout} {out.stderr}")
    call("IJobRoster", "MashineVar", "0")
    printer.stdin.write("3\n")
    printer.stdin.flush()
    row = row_when("third", lambda r: r[4] != "")
    check(row is not None and row[4] != "", f"third estimated: {row}")
    if row and row[4]:
        same_estimate(row, figures, "the third copy, estimated as the second completed")
finally:
    station.stop()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
