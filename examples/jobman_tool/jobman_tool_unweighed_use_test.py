#!/usr/bin/env python3
"""A printer that does not weigh its tanks tells nothing of what a job used:
the tray application's job list shows the completed job's use as none, not
the layers' material without the purges the printer made, while the job
showed tray_tool's estimate until it completed. Run inside dbus-run-session:
    jobman_tool_unweighed_use_test.py JOBMAN_TOOL VARNOJQ TRAY_TOOL PRINTER_SIM
"""
import os
import shutil
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import PrinterStation, check, failures  # noqa: E402
from jobman_lists import JobLists, near  # noqa: E402

JOBMAN, VARNOJQ, TRAY_TOOL, PRINTER = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="jobmanunweighed")
station = PrinterStation(work)
data, env = station.data, station.env
lists = JobLists(JOBMAN, station, work)
run, rows = lists.run, lists.rows
row_when, completed = lists.row_when, lists.completed


try:
    station.start_printer(PRINTER, "--no-weighing", "--no-decode")
    tray_path, figures = lists.tray(TRAY_TOOL, "box", 25, 20, 5)
    estimate = (float(figures.get("model_g", "0")), float(figures.get("support_g", "0")))
    check(estimate[0] >= 1, f"tray_tool's estimate: {figures}")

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
