#!/usr/bin/env python3
"""Trays made with tray_tool (which stores no estimate in them) queued through
jobman_tool get the daemon's estimate, the same figures tray_tool estimates
for them: a tray queued at an idle daemon shows them while it is built; a tray
queued while another is built waits for the engine without holding that
build, which goes on to its end, and is estimated before its own start; a
tray queued behind a job that failed part way (and halts the queue) is
estimated at once; a file the engine cannot estimate keeps empty figures and
fails at its turn. The printer simulator holds the builds where the test
reads them. Run inside dbus-run-session:
    jobman_tool_estimate_test.py JOBMAN_TOOL VARNOJQ TRAY_TOOL PRINTER_SIM
"""
import functools
import os
import shutil
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import PrinterStation, check, failures  # noqa: E402
from jobman_lists import JobLists, grams  # noqa: E402

JOBMAN, VARNOJQ, TRAY_TOOL, PRINTER = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="jobmanestimate")
station = PrinterStation(work)
data, env = station.data, station.env
lists = JobLists(JOBMAN, station, work)
run, rows = lists.run, lists.rows
row_when = functools.partial(lists.row_when, seconds=120, history_too=True)
tray = functools.partial(lists.tray, TRAY_TOOL)


def same_figures(row, figures, what):
    """The row's model and support grams are tray_tool's, to the gram the
    row shows (tray_tool prints tenths)."""
    model, support = grams(row[4]), grams(row[5])
    check(model is not None and abs(model - float(figures["model_g"])) <= 0.55
          and support is not None and abs(support - float(figures["support_g"])) <= 0.55,
          f"{what}: the row's grams {row[4]!r} {row[5]!r} against tray_tool's {figures}")


try:
    # The printer holds the first job after its second slice.
    station.start_printer(PRINTER, "--hold-after", "2")
    printer, said = station.printer, station.said

    # Two trays of different figures, a few grams each; the second of more
    # slices than the first (twice its height).
    first_tray, first_figures = tray("first", 40, 30, 1.5)
    second_tray, second_figures = tray("second", 60, 40, 3.0)
    check(float(first_figures.get("model_g", "0")) >= 1
          and float(second_figures.get("model_g", "0")) >= float(first_figures["model_g"]) + 1,
          f"figures apart: {first_figures} {second_figures}")
    junk = os.path.join(work, "junk.vtf")
    with open(junk, "wb") as f:
        f.write(b"not a tray")

    station.start_daemon(VARNOJQ)

    # A file that is no tray: no figures, and it fails at its turn as before.
    out = run(JOBMAN, "submit", junk, "--title", "junk")
    check(out.returncode == 0, f"junk submitted: {out.stdout} {out.stderr}")
    row = row_when("junk", lambda r: r[1].startswith("Error"), "history")
    check(row is not None and row[1].startswith("Error") and row[4] == "" and row[5] == "",
          f"junk in the history, failed, without figures: {row}")

    # At an idle daemon: estimated before it starts, its figures shown while
    # it is built.
    out = run(JOBMAN, "submit", first_tray, "--title", "first")
    check(out.returncode == 0, f"first submitted: {out.stdout} {out.stderr}")
    held = [line for line in said.until("held after", 120) if line.startswith("held after")]
    check(held == ["held after slice 2"], f"the printer holds the first job: {held}")
    row = row_when("first", lambda r: r[1].startswith("Building"))
    check(row is not None and row[1].startswith("Building"), f"first is built: {row}")
    if row:
        same_figures(row, first_figures, "first, being built")

    # While it is built: queued, not estimated, and the build goes on.
    out = run(JOBMAN, "submit", second_tray, "--title", "second")
    check(out.returncode == 0, f"second submitted: {out.stdout} {out.stderr}")
    queue = rows()
    check(queue.get("second", [""] * 6)[1] == "Waiting" and queue["second"][4] == ""
          and queue["second"][5] == "", f"second waits without figures: {queue}")
    check(queue.get("first", [""] * 2)[1].startswith("Building"), f"first goes on: {queue}")
    # The head's panel (the window's) is the job under way, with its
    # estimate: tray_tool's grams, not the "1 g" of a job without figures.
    head = run(JOBMAN, "head")
    texts = dict(line.split("=", 1) for line in head.stdout.splitlines() if "=" in line)
    check(head.returncode == 0 and texts.get("1044", "").startswith("Slices: Send ")
          and texts.get("280", "").isdigit()
          and abs(int(texts["280"]) - float(first_figures["model_g"])) <= 0.55
          and texts.get("282", "").isdigit()
          and abs(int(texts["282"]) - float(first_figures["support_g"])) <= 0.55,
          f"first is the job under way, with its estimate: {head.stdout} {head.stderr}")

    # The printer lets the first job go (and holds the next after its 100th
    # slice, which the first never reaches): the first builds to its end, and
    # the second, estimated before it starts, shows its figures while it is
    # built.
    printer.stdin.write("100\n")
    printer.stdin.flush()
    held = [line for line in said.until("held after", 180) if line.startswith("held after")]
    check(held == ["held after slice 100"], f"the printer holds the second job: {held}")
    row = row_when("second", lambda r: r[1].startswith("Building"))
    check(row is not None and row[1].startswith("Building"), f"second is built: {row}")
    if row:
        same_figures(row, second_figures, "second, being built")
    row = row_when("first", lambda r: True, "history")
    check(row is not None and row[1] == "Completed", f"first completed: {row}")

    # The printer goes away mid-job: the second job ends in Error and halts
    # the queue; a tray queued behind it is estimated at once (the same tray
    # as the first: the same figures) and keeps waiting.
    printer.stdin.close()
    printer.kill()
    printer.wait()
    row = row_when("second", lambda r: r[1].startswith("Error"))
    check(row is not None and row[1].startswith("Error"), f"second failed: {row}")
    out = run(JOBMAN, "submit", first_tray, "--title", "third")
    check(out.returncode == 0, f"third submitted: {out.stdout} {out.stderr}")
    row = row_when("third", lambda r: r[4] != "")
    check(row is not None and row[4] != "" and row[1] == "Waiting",
          f"third estimated, waiting: {row}")
    if row and row[4]:
        same_figures(row, first_figures, "third, queued behind a failed job")
    queue = rows()
    check(list(queue) == ["second", "third"] and queue["second"][1].startswith("Error"),
          f"second halts the queue in Error at its head: {queue}")
finally:
    station.stop()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
