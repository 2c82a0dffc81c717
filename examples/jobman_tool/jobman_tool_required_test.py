#!/usr/bin/env python3
"""The material a job still requires, as the daemon hands it to its window
("Required Material To Complete Job"), follows the build: at every layer the
printer simulator holds the job at, it is the job's estimate less what the
job has used so far (both as the head job's details show them), it falls as
the layers are laid, and it is all but nothing at the last layers. The
simulator's tanks keep their weights, so nothing but the layers sent moves
the figure. Run inside dbus-run-session:
    jobman_tool_required_test.py JOBMAN_TOOL VARNOJQ TRAY_TOOL PRINTER_SIM
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import PrinterStation, box_stl, check, failures  # noqa: E402
from jobman_lists import JobLists  # noqa: E402

JOBMAN, VARNOJQ, TRAY_TOOL, PRINTER = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="jobmanrequired")
station = PrinterStation(work)
data, env = station.data, station.env
lists = JobLists(JOBMAN, station, work)
run, rows = lists.run, lists.rows


def head():
    out = run(JOBMAN, "head").stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def figures():
    """The daemon's material figures: available, alert bits, required known,
    required model, required support, left known, left model, left support."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.varno.VarnoJQ",
                          "--object-path", "/JobRoster", "--method",
                          "org.varno.IJobRosterServer.GetMaterialFigures"],
                         capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                         env=env)
    raw = bytes(int(x, 16) for x in re.findall(r"0x([0-9a-f]{2})", out.stdout))
    check(len(raw) == 32, f"the material figures: {out.stdout} {out.stderr}")
    return struct.unpack("<8i", raw) if len(raw) == 32 else (0,) * 8


def held_at(slice_number):
    said = [line for line in station.said.until("held after", 180)
            if line.startswith("held after")]
    check(said == [f"held after slice {slice_number}"], f"held after {slice_number}: {said}")


try:
    station.start_printer(PRINTER, "--hold-after", "3", "--no-decode")
    printer = station.printer
    stl = os.path.join(work, "box.stl")
    box_stl(stl, 25, 20, 8)
    tray_path = os.path.join(work, "box.vrntf")
    for args in (("new", tray_path), ("insert", tray_path, stl), ("place", tray_path)):
        out = run(TRAY_TOOL, *args)
        check(out.returncode == 0, f"tray_tool {args[0]}: {out.stdout} {out.stderr}")

    station.start_daemon(VARNOJQ)
    out = run(JOBMAN, "submit", tray_path, "--title", "job")
    check(out.returncode == 0, f"submitted: {out.stdout} {out.stderr}")

    seen = []
    for hold, go_on in ((3, "120"), (120, "250"), (250, "100000")):
        held_at(hold)
        slices = head().get("1044", "")
        total = re.search(r"of (\d+) slices", slices)
        if hold == 3:
            check(total is not None and int(total.group(1)) > 260, f"the job's slices: {slices}")
        texts, required = head(), figures()
        estimate = (int(texts.get("280", "0")), int(texts.get("282", "0")))
        used = (int(texts.get("283", "0")), int(texts.get("285", "0")))
        check(required[2] == 1, f"after slice {hold}: a required figure {required}")
        for what, k in (("model", 0), ("support", 1)):
            want = max(0, estimate[k] - used[k])
            check(abs(required[3 + k] - want) <= 1,
                  f"after slice {hold}: the {what} still required {required[3 + k]} is the "
                  f"estimate {estimate[k]} less the used {used[k]}")
        seen.append((required[3], required[4]))
        printer.stdin.write(go_on + "\n")
        printer.stdin.flush()
    check(seen[0][0] > seen[1][0] > seen[2][0] and seen[0][1] >= seen[2][1],
          f"the model still required falls with the layers: {seen}")
    check(seen[2][0] <= 1 and seen[2][1] <= 1, f"next to nothing at the last layers: {seen}")
finally:
    station.stop()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
