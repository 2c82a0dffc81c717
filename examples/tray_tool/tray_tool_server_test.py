#!/usr/bin/env python3
"""tray_tool's submissions against a stand-in job queue server on a private
session bus: what AddJob carries, the server's answers (a job number, a
refusal, the restricted mode, a lost answer) and the questions on the way. Run inside
dbus-run-session:
    tray_tool_server_test.py TRAY_TOOL FAKE_JOBROSTER
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, box_stl, check, failures  # noqa: E402

TOOL, FAKE = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="traytoolserver")


data = os.path.join(work, "data")
os.makedirs(os.path.join(data, "Config"))
with open(os.path.join(data, "Config", "varno.ini"), "w") as f:
    f.write("[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=12\r\n"
            "[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n")
env = dict(os.environ, VARNO_INI_DIR=work, XDG_RUNTIME_DIR=work)
jobs = os.path.join(data, "Jobs")


def tool(*args):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", work, "--session"],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=env)


def fields(out, name):
    return [line.split("\t")[1:] for line in out.splitlines() if line.split("\t")[0] == name]


def packages():
    return sorted(os.listdir(jobs)) if os.path.isdir(jobs) else []


box_stl(os.path.join(work, "plate.stl"), 10, 8, 0.3)
tray = os.path.join(work, "tray.vrntf")
tool("new", tray)
out = tool("insert", tray, os.path.join(work, "plate.stl"), "--copies", "2")
check(out.returncode == 0, f"insert: {out.stdout} {out.stderr}")
estimate = tool("estimate", tray)
figures = dict(line.split("=", 1) for line in estimate.stdout.splitlines())
check(estimate.returncode == 0 and int(figures.get("time_s", "0")) > 0,
      f"estimate: {estimate.stdout} {estimate.stderr}")

# An AddJob that arrived but whose answer was lost, the queue showing no job
# of the package: the job may still be queued from the package, so it stays
# and the user is told.
MAY_BE_QUEUED = ("message\t0\tThe job queue server did not answer: the job may have been "
                 "queued. Look for it in the job queue before building this tray again.")

# Each row: the stand-in's options, tray_tool's options, the exit code, the
# line tray_tool prints about the server's answer (stdout's fields, or a
# line of stderr), whether a package stays.
ROWS = [
    ("accepted", ["--add-job", "7"], ["--yes"], 0, ("job", ["7"]), True),
    ("refused", ["--add-job", "-1"], ["--yes"], 1,
     ("refused", ["the job queue server refused the job"]), False),
    ("restricted", ["--add-job", "-1", "--restricted"], ["--yes"], 1,
     ("refused", ["the job queue server takes no jobs in restricted mode"]), False),
    ("answer lost", ["--lose-add-job"], ["--yes"], 1, MAY_BE_QUEUED, True),
    ("overwrite declined", ["--add-job", "7"], [], 1, None, False),
]
for name, fake_args, tool_args, code, answer, kept in ROWS:
    before = packages()
    fake = subprocess.Popen([FAKE, *fake_args], stdout=subprocess.PIPE, encoding="utf-8",
                            errors="replace", env=env)
    lines = Lines(fake.stdout)
    try:
        check(lines.next(10) == "ready", f"{name}: the stand-in is ready")
        out = tool("submit", tray, "--title", "plates", *tool_args)
        calls = [l.split("\t") for l in iter(lambda: lines.next(0.5), None)]
    finally:
        fake.terminate()
        fake.wait()
    check(out.returncode == code, f"{name}: exit {out.returncode}: {out.stdout} {out.stderr}")
    added = [c for c in calls if c[0] == "AddJob"]
    after = packages()
    if answer is None:
        check(not added and "question\t110\tThis Tray will be overwritten!" in out.stderr,
              f"{name}: no job sent without the answer: {calls} {out.stderr}")
        check(after == before, f"{name}: nothing written: {before} {after}")
        continue
    if isinstance(answer, str):
        check(answer in out.stderr.splitlines() and not fields(out.stdout, "job")
              and "error" not in out.stderr, f"{name}: {out.stdout} {out.stderr}")
        # The queue was read for the package after the answer was lost.
        check([c[0] for c in calls if c[0] in ("AddJob", "GetJobQueue")][:2]
              == ["AddJob", "GetJobQueue"], f"{name}: the queue asked after AddJob: {calls}")
    else:
        check(fields(out.stdout, answer[0]) == [answer[1]], f"{name}: {out.stdout}")
    check(len(added) == 1, f"{name}: one AddJob: {calls}")
    if not added:
        continue
    call = added[0]
    # AddJob(package, title, autoDelete, model, model2, model3, support, time,
    # height, slices, job type, resins, support)
    check(call[2] == "plates" and call[3] == "1" and call[12] == "FullCure720"
          and call[13] == "FullCure705", f"{name}: title, auto-delete, materials: {call}")
    # The consumptions go in milligrams, as the queue keeps them.
    check(f"{float(call[4]) / 1000:.1f}" == figures["model_g"] and
          f"{float(call[7]) / 1000:.1f}" == figures["support_g"] and call[8] == figures["time_s"]
          and call[11] == figures["job_type"] and int(call[10]) > 0 and float(call[9]) > 0,
          f"{name}: the estimate's figures sent: {call} {figures}")
    package = call[1]
    # A number of hex digits after the prefix: no made name spells the
    # dental cases' mark.
    check(os.path.dirname(package) == jobs
          and re.fullmatch(r"jqn[0-9A-F]{1,4}\.vrnzf", os.path.basename(package)),
          f"{name}: the package's name: {package}")
    check(os.path.exists(package) == kept, f"{name}: the package kept {kept}: {after}")
    if kept and code == 0:
        sent = dict(f.split("=", 1) for f in fields(out.stdout, "sent")[0])
        check(fields(out.stdout, "package") == [[package]] and sent["slices"] == call[10]
              and sent["time_s"] == call[8] and sent["model_g"] == figures["model_g"],
              f"{name}: the lines printed are what AddJob carried: {out.stdout} {call}")

# Two trays submitted one after the other within a second get packages of
# their own.
fake = subprocess.Popen([FAKE, "--add-job", "9"], stdout=subprocess.PIPE, encoding="utf-8",
                        errors="replace", env=env)
lines = Lines(fake.stdout)
try:
    lines.next(10)
    first = tool("submit", tray, "--yes")
    second = tool("submit", tray, "--yes")
finally:
    fake.terminate()
    fake.wait()
names = [fields(r.stdout, "package") for r in (first, second)]
check(all(len(n) == 1 for n in names) and names[0] != names[1]
      and all(os.path.exists(n[0][0]) for n in names), f"two packages: {names}")

# No server on the bus: exit 3 and nothing written.
before = packages()
out = tool("submit", tray, "--yes")
check(out.returncode == 3 and packages() == before, f"no server: {out.returncode} {out.stderr}")

# The station's job queue client program: chosen with [JobManager]
# UseLocal=1, or when only it is on the bus. Its AddJob carries no
# auto-delete flag. Each row: name, the stand-ins (options each), the
# VxStudio.ini text, tray_tool's exit, the job number printed.
local_ini = os.path.join(work, "local")
os.makedirs(local_ini)
with open(os.path.join(local_ini, "VxStudio.ini"), "w") as f:
    f.write("[JobManager]\r\nUseLocal=1\r\n")
LOCAL_ROWS = [
    ("UseLocal with both on the bus", [["--add-job", "4"], ["--local", "--add-job", "5"]],
     local_ini, 0, "5"),
    ("only the client program on the bus", [["--local", "--add-job", "6"]], work, 0, "6"),
    ("UseLocal without the client program", [["--add-job", "4"]], local_ini, 3, None),
]
for name, stands, ini, code, job in LOCAL_ROWS:
    fakes = [subprocess.Popen([FAKE, *o], stdout=subprocess.PIPE, encoding="utf-8",
                              errors="replace", env=env)
             for o in stands]
    outs = [Lines(f.stdout) for f in fakes]
    try:
        check(all(l.next(10) == "ready" for l in outs), f"{name}: the stand-ins are ready")
        out = subprocess.run([TOOL, "submit", tray, "--yes", "--data", data, "--ini", ini,
                              "--session"], capture_output=True, encoding="utf-8", errors="replace",
                             timeout=120,
                             env=dict(env, VARNO_INI_DIR=ini))
        calls = [[c.split("\t") for c in iter(lambda: l.next(0.5), None)] for l in outs]
    finally:
        for f in fakes:
            f.terminate()
            f.wait()
    check(out.returncode == code and fields(out.stdout, "job") == ([[job]] if job else []),
          f"{name}: {out.returncode} {out.stdout} {out.stderr}")
    if job:
        added = [c for c in calls[-1] if c[0] == "AddJob"]
        check(len(added) == 1 and len(added[0]) == 13 and added[0][2] == "tray"
              and added[0][11] == "FullCure720" and not any(
                  c[0] == "AddJob" for cs in calls[:-1] for c in cs),
              f"{name}: one AddJob to the client program: {calls}")

# A tray not placed (inserted with the automatic layout switched off) asks
# 104 first; No ends the build before anything is sent.
tray2 = os.path.join(work, "unplaced.vrntf")
manual = os.path.join(work, "manual")
os.makedirs(manual)
with open(os.path.join(manual, "VxStudio.ini"), "w") as f:
    f.write("[VxOptions]\r\nAutoLayout=0\r\n")
for command in (["new", tray2], ["insert", tray2, os.path.join(work, "plate.stl")]):
    subprocess.run([TOOL, *command, "--data", data, "--ini", manual, "--no-server"],
                   capture_output=True, encoding="utf-8", errors="replace", env=env)
fake = subprocess.Popen([FAKE], stdout=subprocess.PIPE, encoding="utf-8", errors="replace", env=env)
lines = Lines(fake.stdout)
try:
    lines.next(10)
    out = tool("submit", tray2)
    calls = [l for l in iter(lambda: lines.next(0.5), None)]
finally:
    fake.terminate()
    fake.wait()
check(out.returncode == 1 and out.stderr.startswith("question\t104\t")
      and not any(c.startswith("AddJob") for c in calls),
      f"the placement question: {out.returncode} {out.stderr} {calls}")

# Files that cannot be read: exit 2 with the file and the reason, the tray
# unchanged.
before = open(tray, "rb").read()
for args, file in ((["insert", tray, os.path.join(work, "gone.stl")], "gone.stl"),
                   (["insert", tray, os.path.join(work, "plate.stl"), os.path.join(work, "gone.stl")],
                    "gone.stl"),
                   (["info", os.path.join(work, "gone.vrntf")], "gone.vrntf"),
                   (["estimate", os.path.join(work, "plate.stl.vrntf")], "plate.stl.vrntf")):
    out = subprocess.run([TOOL, *args, "--data", data, "--ini", work, "--no-server"],
                         capture_output=True, encoding="utf-8", errors="replace", env=env)
    error = [l.split("\t") for l in out.stderr.splitlines() if l.startswith("error\t")]
    check(out.returncode == 2 and out.stdout == "" and len(error) == 1
          and error[0][1].endswith(file) and error[0][2] != "",
          f"{args[0]} {file}: {out.returncode} {out.stdout} {out.stderr}")
check(open(tray, "rb").read() == before, "the tray is unchanged by a failed insertion")

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
