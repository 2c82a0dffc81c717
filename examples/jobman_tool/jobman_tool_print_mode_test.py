#!/usr/bin/env python3
"""A queued tray is estimated, shown, kept and printed in one printing mode,
the one its build takes: the mode the tray names, or the station's own for a
tray that names none or a mode the station does not print. The station
prints in high quality and high speed, high speed by its configuration.
Trays queued through jobman_tool without figures while a job is built, one
of them through the job queue client (which packs it), show the mode from
their arrival; behind that job, stopped part way (which halts the queue),
they are estimated: each row, read through the daemon and through the
client, shows tray_tool's figures for the tray in the expected mode and that
mode's name, and the queue file keeps the estimate's slice count. The
stopped job is continued after a client asked for the machine record in
high quality; the printer simulator then asks each job's printer data in the
expected mode, takes a job header of that mode's resolution and as many
slices as the queue estimated, and the history keeps the mode. Run inside
dbus-run-session:
    jobman_tool_print_mode_test.py JOBMAN_TOOL VARNOJQ TRAY_TOOL PRINTER_SIM JQ_STATE LOCALJQ
"""
import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, PrinterStation, add_setting, check, failures  # noqa: E402
from jobman_lists import JobLists, bus_call, grams  # noqa: E402

JOBMAN, VARNOJQ, TRAY_TOOL, PRINTER, JQ_STATE, LOCALJQ = sys.argv[1:7]
work = tempfile.mkdtemp(prefix="jobmanmode")
# A workstation whose job views go through the job queue client.
CLIENT_INI = os.path.join(work, "client")
os.makedirs(CLIENT_INI)
with open(os.path.join(CLIENT_INI, "VxStudio.ini"), "w") as f:
    f.write("[JobManager]\r\nUseLocal=1\r\n")
station = PrinterStation(work)
data, env = station.data, station.env
lists = JobLists(JOBMAN, station, work)
run, rows, row_when = lists.run, lists.rows, lists.row_when

# The printer's words for a printing mode: its data is asked with the mode
# number (the job type plus one); a high speed job header says 1200.
MODES = {"HQ": (1, 600), "HS": (2, 1200)}


def call(method, *args):
    """A method of the daemon's automation object, as a client calls it."""
    bus_call(env, "IJobRoster", method, *args)


def queue_file():
    """{title: (key, slice count)} of the daemon's queue file."""
    out = subprocess.run([JQ_STATE, "dump", os.path.join(data, "state.cfg")],
                         capture_output=True, encoding="utf-8", errors="replace", timeout=60)
    jobs = {}
    for line in out.stdout.splitlines():
        cells = line.split("\t")
        if len(cells) > 3:
            jobs[cells[2]] = (cells[0], int(cells[3]))
    return jobs


def typed(source, name, job_type):
    """A copy of the tray `source` naming job type `job_type` (None: none)."""
    with open(source, newline="") as f:
        text = f.read()
    entry = re.compile(r"(Att2 [^\r\n]*\r\nCategory Job Properties\r\nName Job Type\r\n)"
                       r"Value \d+\r\n")
    check(len(entry.findall(text)) == 1, f"{source} names one job type")
    path = os.path.join(work, name + ".vrntf")
    with open(path, "w", newline="") as f:
        f.write(entry.sub(lambda m: "" if job_type is None else f"{m.group(1)}Value {job_type}\r\n",
                          text))
    return path


def through_client(*args):
    """jobman_tool on the workstation that goes through the client."""
    return subprocess.run([JOBMAN, *args, "--session", "--data", data, "--ini", CLIENT_INI],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=300,
                          env=env)


def client_rows():
    """{job name: its row's cells} of the queue as the client shows it."""
    lines = through_client("queue").stdout.splitlines()
    found = {}
    if len(lines) > 2 and lines[0] == "server LocalJQ" and lines[2].startswith("columns "):
        columns = int(lines[2].split()[1])
        for line in lines[3:]:
            cells = line.split("\t")
            if len(cells) == columns:
                found[cells[0]] = cells
    return found


def estimate(path):
    """tray_tool's estimate of the tray at `path`."""
    out = run(TRAY_TOOL, "estimate", path)
    check(out.returncode == 0, f"tray_tool estimate {path}: {out.stdout} {out.stderr}")
    return dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)


def minutes(cell):
    hours, mins = cell.split(":") if ":" in cell else ("0", "0")
    return int(hours) * 60 + int(mins)


def same_estimate(row, figures, what):
    """The row's grams and build time are tray_tool's, to the gram and the
    minute the row shows."""
    model, support = grams(row[4]), grams(row[5])
    check(model is not None and abs(model - float(figures["model_g"])) <= 0.55
          and support is not None and abs(support - float(figures["support_g"])) <= 0.55
          and abs(minutes(row[3]) - int(figures["time_s"]) // 60) <= 1,
          f"{what}: the row's {row[3]!r} {row[4]!r} {row[5]!r} against tray_tool's {figures}")


try:
    station.start_printer(PRINTER, "--hold-after", "3", "--no-decode")
    printer, said = station.printer, station.said
    add_setting(os.path.join(data, "Config", "varno.ini"), "Process", "Default Mode=1")

    # One box in high speed and in high quality, estimated by tray_tool: the
    # two modes' build times and slice counts lie apart.
    hs_tray = typed(lists.tray(TRAY_TOOL, "box", 25, 20, 6)[0], "hs", 1)
    hq_tray = typed(hs_tray, "hq", 0)
    figures = {"HS": estimate(hs_tray), "HQ": estimate(hq_tray)}
    check(figures["HQ"].get("job_type") == "0" and figures["HS"].get("job_type") == "1"
          and int(figures["HQ"]["time_s"]) >= int(figures["HS"]["time_s"]) + 180,
          f"the modes' build times apart: {figures}")
    packed = os.path.join(work, "packed.vrnzf")
    out = run(TRAY_TOOL, "pack", hs_tray, packed)
    check(out.returncode == 0, f"tray_tool pack: {out.stdout} {out.stderr}")

    # The queued trays: what each names, and the mode it is printed in.
    jobs = [("untyped", typed(hs_tray, "untyped", None), "HS"),
            ("draft", typed(hs_tray, "draft", 4), "HQ"),
            ("packed", packed, "HS"),
            ("quality", hq_tray, "HQ"),
            ("client", hs_tray, "HS")]

    said_daemon = station.start_daemon(VARNOJQ)
    link = next((line[10:] for line in said_daemon if line.startswith("link port ")), "0")
    client = station.start([LOCALJQ, "--foreground", "--data", os.path.join(work, "clientdata"),
                            "--ini", CLIENT_INI, "--server", f"127.0.0.1:{link}"])
    check(any(line.startswith("link up") for line in Lines(client.stdout).until("link up", 30)),
          "the client's link is up")

    # A high quality job, held by the printer while the others are queued:
    # they wait without figures, each showing the mode its build takes.
    out = run(JOBMAN, "submit", hq_tray, "--title", "head")
    check(out.returncode == 0, f"head submitted: {out.stdout} {out.stderr}")
    held = [line for line in said.until("held after", 120) if line.startswith("held after")]
    check(held == ["held after slice 3"], f"the printer holds the head job: {held}")
    row_when("head", lambda r: r[1].startswith("Building"))
    for name, path, _ in jobs:
        out = (through_client if name == "client" else functools.partial(run, JOBMAN))(
            "submit", path, "--title", name)
        check(out.returncode == 0, f"{name} submitted: {out.stdout} {out.stderr}")
    for name, _, mode in jobs:
        row = row_when(name, lambda r: True, seconds=60)
        check(row is not None and row[1] == "Waiting" and row[4] == "" and row[6] == mode,
              f"{name} waits without figures, shown in {mode}: {row}")

    # Stopped: the queue halts, and the jobs behind are estimated.
    call("GetCommand", "4", queue_file().get("head", ("0",))[0], "0")
    row = row_when("head", lambda r: r[1] == "Stopped")
    check(row is not None and row[1] == "Stopped", f"head stopped: {row}")
    estimated = {}
    for name, _, mode in jobs:
        row = row_when(name, lambda r: r[4] != "", seconds=180)
        check(row is not None and row[1] == "Waiting" and row[6] == mode,
              f"{name} waits, estimated in {mode}: {row}")
        if row and row[4]:
            same_estimate(row, figures[mode], f"{name}'s estimate")
        estimated[name] = queue_file().get(name, ("0", 0))[1]
        check(estimated[name] > 0, f"{name}'s slice count is kept: {queue_file()}")
    seen = {}
    for _ in range(100):
        seen = client_rows()
        if all(seen.get(n, [""] * 7)[6] == m for n, _, m in jobs):
            break
        time.sleep(0.1)
    check(all(seen.get(n, [""] * 7)[6] == m for n, _, m in jobs),
          f"the client shows the same modes: {seen}")
    check(len(set(estimated[n] for n, _, m in jobs if m == "HQ")) == 1
          and len(set(estimated[n] for n, _, m in jobs if m == "HS")) == 1
          and estimated["untyped"] != estimated["quality"],
          f"one slice count a mode, the modes' apart: {estimated}")

    # A client asks for the machine record in high quality; the head goes on
    # to its end, then the others are printed in turn.
    call("MashineVar", "0")
    printer.stdin.write("1000000\n")
    printer.stdin.flush()
    call("GetCommand", "6", queue_file().get("head", ("0",))[0], "4")
    asked = {}
    mode_asked = None
    while len(asked) < len(jobs) + 1:
        line = said.next(300)
        if line is None:
            break
        found = re.match(r"printer data: mode (\d+)", line)
        if found:
            mode_asked = int(found.group(1))
        found = re.match(r"job '(\w+)' slices (\d+)", line)
        if found:
            header = said.next(60) or ""
            resolution = re.match(r"job header: resolution (\d+)", header)
            asked[found.group(1)] = (mode_asked, int(resolution.group(1)) if resolution else 0,
                                     int(found.group(2)))
    check(asked.get("head", (0, 0))[:2] == MODES["HQ"], f"head continued in HQ: {asked}")
    for name, _, mode in jobs:
        got = asked.get(name)
        check(got is not None and got[:2] == MODES[mode]
              and got[2] - estimated[name] in (0, 1),
              f"{name} printed in {mode}, its {estimated[name]} estimated slices: {got}")
        row = row_when(name, lambda r: r[1] == "Completed", seconds=180, history_too=True)
        check(row is not None and row[1] == "Completed" and row[6] == mode,
              f"{name} kept in the history in {mode}: {row}")
finally:
    station.stop()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
