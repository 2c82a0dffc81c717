#!/usr/bin/env python3
"""tray_tool's estimate of a tray is the job queue daemon's estimate of the
same file. On the sample station (testdata/config, high quality by its
"[Process] Default Mode") trays naming no job type, high speed and high
quality are each estimated by tray_tool, which leaves the file as it was, then
handed to the daemon without figures: the queue's row shows tray_tool's
figures (to the gram and the minute it shows) in the mode tray_tool named.
The estimate of every job type (--all-modes) keeps the tray's job type (a tray
naming none still names none), and its section of the mode the queue takes
is the plain estimate. Run inside dbus-run-session:
    tray_tool_queue_estimate_test.py TRAY_TOOL VARNOJQ JOBMAN_TOOL SOURCE_DIR
"""
import os
import re
import shutil
import sys
import tempfile
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../common"))
sys.path.insert(0, os.path.join(HERE, "../jobman_tool"))
from varno_check import PrinterStation, check, failures  # noqa: E402
from jobman_lists import JobLists, grams  # noqa: E402

TOOL, VARNOJQ, JOBMAN, SOURCE = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="traytoolqueue")
station = PrinterStation(work)
data = station.data
# The station as installed: its printer not connected, so queued jobs wait
# and the daemon estimates them as they arrive.
shutil.copytree(os.path.join(SOURCE, "testdata", "config"), data)
lists = JobLists(JOBMAN, station, work)

trays = os.path.join(SOURCE, "testdata", "trays")
for name in ("one_material.vtf", "block.stl", "arch.stl"):
    shutil.copy(os.path.join(trays, name), work)


def estimate(path, *options):
    """tray_tool's estimate lines of the tray at `path`: the figures and the
    mode lines, the exit code."""
    out = lists.run(TOOL, "estimate", path, *options)
    lines = out.stdout.splitlines()
    figures = dict(line.split("=", 1) for line in lines if "=" in line and "\t" not in line)
    modes = {m[1]: dict(f.split("=", 1) for f in m[2:])
             for m in (line.split("\t") for line in lines if line.startswith("mode\t"))}
    return out, figures, modes


def minutes(cell):
    hours, mins = cell.split(":") if ":" in cell else ("0", "0")
    return int(hours) * 60 + int(mins)


sample = os.path.join(work, "one_material.vtf")
# A tray made by tray_tool names high speed; the same with high quality.
out = lists.run(TOOL, "new", os.path.join(work, "speed.vrntf"))
check(out.returncode == 0 and "job_type\t1" in out.stdout, f"a new tray: {out.stdout} {out.stderr}")
out = lists.run(TOOL, "insert", os.path.join(work, "speed.vrntf"), os.path.join(work, "block.stl"),
                os.path.join(work, "arch.stl"), "--copies", "2")
check(out.returncode == 0, f"inserted: {out.stdout} {out.stderr}")
speed = os.path.join(work, "speed.vrntf")
quality = os.path.join(work, "quality.vrntf")
with open(speed, newline="") as f:
    text = f.read()
entry = re.compile(r"(Category Job Properties\r\nName Job Type\r\n)Value 1\r\n")
check(len(entry.findall(text)) == 1, "the new tray names high speed once")
with open(quality, "w", newline="") as f:
    f.write(entry.sub(lambda m: m.group(1) + "Value 0\r\n", text))

# Each row: the job's name, its tray, the job type tray_tool estimates it in
# and the name of that mode in the queue's row.
ROWS = [("untyped", sample, "0", "HQ"), ("speed", speed, "1", "HS"),
        ("quality", quality, "0", "HQ")]
try:
    station.start_daemon(VARNOJQ)
    estimated = {}
    for name, path, job_type, mode in ROWS:
        before = open(path, "rb").read()
        out, figures, _ = estimate(path)
        check(out.returncode == 0 and figures.get("job_type") == job_type,
              f"{name}: estimated in job type {job_type}: {out.stdout} {out.stderr}")
        check(open(path, "rb").read() == before, f"{name}: the tray's file as it was")
        estimated[name] = figures
        out = lists.run(JOBMAN, "submit", path, "--title", name)
        check(out.returncode == 0, f"{name} queued: {out.stdout} {out.stderr}")
    for name, path, job_type, mode in ROWS:
        row = lists.row_when(name, lambda r: r[4] != "")
        figures = estimated[name]
        check(row is not None and row[4] != "" and row[6] == mode,
              f"{name}: the queue estimated it in {mode}: {row}")
        if not row or not row[4] or "time_s" not in figures:
            continue
        model, support = grams(row[4]), grams(row[5])
        check(abs(model - float(figures["model_g"])) <= 0.55
              and abs(support - float(figures["support_g"])) <= 0.55
              and abs(minutes(row[3]) - int(figures["time_s"]) // 60) <= 1,
              f"{name}: the queue's {row[3]!r} {row[4]!r} {row[5]!r} against tray_tool's "
              f"{figures}")

    # Every job type of the tray naming none: its own estimate comes first,
    # the high quality section is that estimate, and the tray, saved with the
    # sections, still names no job type.
    plain = estimated["untyped"]
    out, figures, modes = estimate(sample, "--all-modes")
    check(out.returncode == 0 and list(modes) ==
          ["Estimations HS", "Estimations HQ_DJ", "Estimations HS_DJ", "Estimations HQ"],
          f"the four sections: {out.stdout} {out.stderr}")
    check(figures == plain, f"all modes give the plain estimate first: {figures} {plain}")
    hq = modes.get("Estimations HQ", {})
    check(hq.get("time_s") == plain.get("time_s")
          and abs(float(hq.get("model_g", "-1")) - float(plain["model_g"])) <= 0.11
          and abs(float(hq.get("support_g", "-1")) - float(plain["support_g"])) <= 0.11,
          f"the high quality section is the plain estimate: {hq} {plain}")
    saved = open(sample, newline="").read()
    check("Category Estimations HQ\r\n" in saved and "Name Job Type\r\n" not in saved,
          "the tray keeps its sections and names no job type")
    out, again, _ = estimate(sample)
    check(out.returncode == 0 and again == plain, f"the same estimate after: {again} {plain}")
finally:
    station.stop()

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
