#!/usr/bin/env python3
"""jobman_tool against stand-ins of both job queue programs on a private
session bus: what the stand-in received for every failure of every call
(a queue-changing call never twice), the rows, head details, material
status, enable rules and command steps it prints for hand-worked jobs, and
the refresh cycle. Run inside dbus-run-session:
    jobman_tool_bus_test.py JOBMAN_TOOL FAKE_JOBQUEUE
"""
import os
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, check, failures, station  # noqa: E402

TOOL, FAKE = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="jobmantool")
data = station(os.path.join(work, "data"))
local_ini = os.path.join(work, "local")
os.makedirs(local_ini)
with open(os.path.join(local_ini, "VxStudio.ini"), "w") as f:
    f.write("[JobManager]\r\nUseLocal=1\r\n")
env = dict(os.environ, VARNO_INI_DIR=work, XDG_RUNTIME_DIR=work, TZ="UTC", LC_ALL="C")
user = os.environ.get("USER") or __import__("pwd").getpwuid(os.getuid()).pw_name


def jobs_file(name, jobs):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        for job in jobs:
            f.write("\t".join(f"{k}={v}" for k, v in job.items()) + "\n")
    return path


def start_fake(*args):
    fake = subprocess.Popen([FAKE, *args], stdout=subprocess.PIPE, encoding="utf-8",
                            errors="replace", env=env)
    lines = Lines(fake.stdout)
    check(lines.next(10) == "ready", f"the stand-in is ready: {args}")
    return fake, lines


def stop_fake(fake, lines):
    fake.terminate()
    fake.wait()
    calls = []
    while True:
        line = lines.next(2)
        if line is None:
            return calls
        calls.append(line.split("\t"))


def tool(*args, ini=work, background=False):
    cmd = [TOOL, "--session", "--data", data, "--ini", ini, *args]
    run_env = dict(env, VARNO_INI_DIR=ini)
    if background:
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                encoding="utf-8", errors="replace",
                                env=run_env)
    return subprocess.run(cmd, capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=run_env)


def names(calls, method):
    return [c for c in calls if c and c[0] == method]


# Jobs worked by hand. The head builds: 50 of 200 slices, one hour left,
# 12 kg of model material estimated (12000 in the record's unit).
HEAD = dict(id=5, state=0, title="plates", owner=user, pkg="/jobs/a.vrnzf", slices=200, cur=50,
            cont=0, time=7260, spare=3600, start=1765800000, m1=12000, s=3000,
            resin="FullCure720", support="FullCure705", mode=0)
STOPPED = dict(id=8, prev=6, state=2, title="cups", owner="somebody", pkg="/jobs/c.vrnzf",
               slices=120, cur=30, time=600, m1=2600, s=1499, resin="FullCure720",
               support="FullCure705")
WAITING = dict(id=9, state=12, title="lids", owner=user, pkg="/jobs/dxd/d.vrnzf", slices=0,
               time=59, resin="FullCure720", support="FullCure705")
DONE = dict(id=3, prev=2, state=5, title="old", owner="bob", pkg="/jobs/b.vrnzf", slices=100,
            cur=100, start=1765700000, end=1765703600, a1=10.4, **{"as": 2.5},
            resin="FullCure720", support="FullCure705")
queue = jobs_file("queue.txt", [HEAD, STOPPED, WAITING])
history = jobs_file("history.txt", [DONE])
RESINS = "2000,1500,4;3600,1200,2;10000,200,0"
LISTS = ["--queue", queue, "--history", history, "--resins", RESINS]

# --- the views' texts -------------------------------------------------------
fake = start_fake(*LISTS)
try:
    out = tool("queue")
    check(out.returncode == 0 and out.stdout.splitlines() == [
        "server VarnoJQ", "machine 12 materials 1 modes 3", "columns 8",
        f"plates\tBuilding (25.0%)\t{user}\t02:01\t12 g.\t3 g.\tHQ\tFullCure705, FullCure720",
        "cups\tStopped\tsomebody\t00:10\t3 g.\t1 g.\tHQ\tFullCure705, FullCure720",
        # no estimate: no consumption; no slices: no percentage
        f"lids\tWaiting\t{user}\t00:00\t\t\tHQ\tFullCure705, FullCure720"],
        f"queue rows: {out.stdout} {out.stderr}")
    out = tool("history")
    check(out.stdout.splitlines()[3:] == [
        "old\tCompleted\tbob\t01:00\t10 g.\t3 g.\tHQ\tFullCure705, FullCure720"],
        f"history rows: {out.stdout}")
    out = tool("head")
    head = dict(line.split("=", 1) for line in out.stdout.splitlines()[1:])
    # Estimates 12 and 3 g; what the containers hold beyond their capacity
    # (the records' third values, model 1 from record 0, the support from
    # record 1) is taken off: 12 - 4 and 3 - 2. Nothing of the model
    # material used so far: 0 g.
    check(out.returncode == 0 and head["278"] == "FullCure720" and head["280"] == "12"
          and head["282"] == "3" and head["286"] == "8" and head["288"] == "1"
          and head["283"] == "0" and head["281"] == "" and head["503"] == ""
          and head["40002"] == "FullCure705", f"consumption panel: {head}")
    check(head.get("1040") == "Job Start:  12/15/25 at 12:00"
          and head.get("1042") == "Time Remaining (HH:MM) :    01:00"
          and head.get("1044") == "Slices: Send 50 of 200 slices"
          and head.get("progress") == "0,199,50", f"time panel: {head}")
    finish = time.strftime("%m/%d/%y at %H:%M", time.gmtime(time.time() + 3600))
    check(head.get("1041", "").startswith("Job Finish: ") and
          abs(time.mktime(time.strptime(head["1041"][12:], "%m/%d/%y at %H:%M")) -
              time.mktime(time.strptime(finish, "%m/%d/%y at %H:%M"))) <= 60,
          f"finish an hour from now: {head.get('1041')} {finish}")
    out = tool("resins")
    check(out.stdout.splitlines()[1:] == ["FullCure705\t3600\t1200", "FullCure720\t2000\t1500",
                                         "Waste\t10000\t200"], f"containers: {out.stdout}")

    # Enable rules through the road: (command, selection, enabled).
    CAN = [
        (40415, ["--row", "0"], "enabled"),    # stop the building head
        (40415, ["--row", "1"], "disabled"),   # a stopped job
        (40416, ["--row", "1"], "disabled"),   # resume below a building head
        (40414, ["--row", "1"], "enabled"),    # restart a stopped job
        (40414, ["--history-row", "0"], "enabled"),
        (40417, ["--row", "2"], "enabled"),    # delete a waiting job
        (40419, ["--row", "0"], "disabled"),   # no edit while building
        (40419, ["--row", "2"], "enabled"),
        (40412, ["--row", "1"], "enabled"),    # down: not the last row
        (40412, ["--row", "2"], "disabled"),
        (40438, [], "enabled"),                # 3D progress of a building head
        (40454, ["--row", "0"], "enabled"),    # the Job menu's pause of the building head
        (40454, ["--row", "1"], "disabled"),   # ... not of a stopped job
    ]
    for command, selection, expected in CAN:
        out = tool("can", str(command), *selection)
        check(out.stdout.splitlines()[1:] == [expected],
              f"can {command} {selection}: {out.stdout} {out.stderr}")

    # Command steps: (command line, the lines after "server").
    RUN = [
        (["run", "40415", "--row", "0", "--yes"], ["ask 3004", "GetCommand 4 5 0"]),
        (["run", "40415", "--row", "0"], ["ask 3004"]),
        # restart of a row below the head asks 61451; the command id is the
        # previous job id
        (["run", "40414", "--row", "1", "--yes"], ["ask 61451", "GetCommand 5 6 0"]),
        (["run", "40414", "--history-row", "0"], ["GetCommand 5 2 0"]),
        # resume of a row below the head moves it to the top
        (["run", "40416", "--row", "2", "--yes"], ["ask 61451", "GetCommand 26 9 0"]),
        (["run", "40417", "--row", "2", "--yes"], ["ask 3003", "GetCommand 1 9 0"]),
        (["run", "40412", "--row", "1"], ["GetCommand 29 6 0"]),
        (["run", "40455", "--row", "1"], ["ShowJQWindow 8 1"]),
        (["run", "40449"], ["Refresh"]),
        (["run", "40419", "--row", "2"], ["GetEditCommand 9"]),
        # the preview is a read: nothing printed
        (["run", "40418", "--row", "1"], []),
    ]
    for args, expected in RUN:
        out = tool(*args)
        check(out.returncode == 0 and out.stdout.splitlines()[1:] == expected,
              f"{args}: {out.stdout} {out.stderr}")
finally:
    calls = stop_fake(*fake)
check(names(calls, "GetCommand") == [["GetCommand", "4", "5", "0"], ["GetCommand", "5", "6", "0"],
                                     ["GetCommand", "5", "2", "0"], ["GetCommand", "26", "9", "0"],
                                     ["GetCommand", "1", "9", "0"], ["GetCommand", "29", "6", "0"]],
      f"the commands the server received: {names(calls, 'GetCommand')}")
# The preview asks with the row's own id, the 3D progress switched off first.
check(names(calls, "GetPreviewCommand") == [["GetPreviewCommand", "8", "0"]]
      and len(names(calls, "SetShow3dProgress")) == 1,
      f"the preview: {names(calls, 'GetPreviewCommand')} {names(calls, 'SetShow3dProgress')}")

# A resumed stopped head: the slice the user gives, or the dialog's
# proposal (the next slice).
stopped_head = jobs_file("stopped.txt", [dict(STOPPED, prev=0)])
fake = start_fake("--queue", stopped_head, "--history", history)
try:
    given = tool("run", "40416", "--row", "0", "--yes", "--slice", "12")
    proposed = tool("run", "40416", "--row", "0", "--yes")
    beyond = tool("run", "40416", "--row", "0", "--yes", "--slice", "120")
finally:
    stop_fake(*fake)
check(given.stdout.splitlines()[1:] == ["ask 3000", "GetCommand 6 8 12"]
      and proposed.stdout.splitlines()[1:] == ["ask 3000", "GetCommand 6 8 31"]
      and beyond.stdout.splitlines()[1:] == ["ask 3000"],
      f"resume: {given.stdout} {proposed.stdout} {beyond.stdout}")

# The edit's reply starts with the server's status byte: the path follows a
# 1, none follows a 0.
for fake_args, expected in [(["--edit-path", "/trays/cups.vrntf"],
                             ["GetEditCommand 6", "open 6 /trays/cups.vrntf"]),
                            ([], ["GetEditCommand 6"])]:
    fake = start_fake(*LISTS, *fake_args)
    try:
        out = tool("run", "40419", "--row", "1")
    finally:
        stop_fake(*fake)
    check(out.stdout.splitlines()[1:] == expected, f"edit {fake_args}: {out.stdout}")
# The client program answers the bare path.
fake = start_fake(*LISTS, "--local", "--edit-path", "/trays/cups.vrntf")
try:
    out = tool("run", "40419", "--row", "1", ini=local_ini)
finally:
    stop_fake(*fake)
check(out.stdout.splitlines() == ["server LocalJQ", "GetEditCommand 6", "open 6 /trays/cups.vrntf"],
      f"edit through the client program: {out.stdout}")

# --- failures of every kind --------------------------------------------------
# Each row: name, the stand-in's options, jobman_tool's arguments, its ini
# folder, its exit code, its last line, the calls the stand-in must have
# received (method: count).
PKG = "/jobs/new.vrnzf"
SUBMIT = ["submit", PKG, "--title", "T"]
ROWS = [
    ("accepted", [], SUBMIT, work, 0, "job 7", {"AddJob": 1, "SafeReboot": 1}),
    ("refused", ["--add-job", "-1"], SUBMIT, work, 1, "refused", {"AddJob": 1}),
    # an error reply may come from a server that queued the job: not sent
    # again; the queue does not hold it, so its fate is unknown
    ("AddJob error reply", ["--fail", "AddJob=error"], SUBMIT, work, 3, "unknown",
     {"AddJob": 1, "GetJobQueue": 1}),
    # no reply within the time-out: the queue holds the package, whose
    # number is the answer
    ("AddJob time-out", ["--fail", "AddJob=noreply"], ["--timeout", "1", *SUBMIT], work, 0,
     "job 7", {"AddJob": 1, "GetJobQueue": 1}),
    # the name had no owner when the call went out: sent once when it is back
    ("AddJob without owner", ["--away-on", "SafeReboot"], SUBMIT, work, 0, "job 7",
     {"AddJob": 1}),
    # the server restarts first (SafeReboot 1): the call goes to its successor
    ("restart before AddJob", ["--reboot"], SUBMIT, work, 0, "job 7",
     {"AddJob": 1, "SafeReboot": 1}),
    ("client program accepts", ["--local"], SUBMIT, local_ini, 0, "job 7",
     {"AddJob": 1, "SafeReboot": 0}),
    ("client program error reply", ["--local", "--fail", "AddJob=error"], SUBMIT, local_ini, 3,
     "unknown", {"AddJob": 1}),
    ("GetCommand error reply", LISTS + ["--fail", "GetCommand=error"],
     ["run", "40415", "--row", "0", "--yes"], work, 1, "GetCommand 4 5 0", {"GetCommand": 1}),
    ("GetCommand time-out", LISTS + ["--fail", "GetCommand=noreply"],
     ["--timeout", "1", "run", "40415", "--row", "0", "--yes"], work, 1, "GetCommand 4 5 0",
     {"GetCommand": 1}),
    ("GetEditCommand error reply", LISTS + ["--fail", "GetEditCommand=error"],
     ["run", "40419", "--row", "1"], work, 1, "GetEditCommand 6", {"GetEditCommand": 1}),
    ("client program GetCommand error", LISTS + ["--local", "--fail", "GetCommand=error"],
     ["run", "40417", "--row", "2", "--yes"], local_ini, 1, "GetCommand 1 9 0",
     {"GetCommand": 1}),
    # reads are sent once more
    ("GetJobQueue error reply", LISTS + ["--fail", "GetJobQueue=error"], ["queue"], work, 0,
     f"lids\tWaiting\t{user}\t00:00\t\t\tHQ\tFullCure705, FullCure720", {"GetJobQueue": 2}),
    # the name goes while the queue is answered: the history's read finds
    # no owner, waits for it and is sent then
    ("client program read without owner", LISTS + ["--local", "--away-on", "GetJobQueue"],
     ["can", "40417", "--row", "2"], local_ini, 0, "enabled", {"GetJobQueue": 2}),
    ("resins time-out", LISTS + ["--fail", "GetResinsStatus=noreply"],
     ["--timeout", "1", "resins"], work, 0, "Waste\t10000\t200", {"GetResinsStatus": 2}),
    # the client program's material status goes straight to the object
    ("client program resins error", LISTS + ["--local", "--fail", "GetResinsStatus=error"],
     ["resins"], local_ini, 1, "server LocalJQ", {"GetResinsStatus": 1}),
]
for name, fake_args, args, ini, code, last, counts in ROWS:
    fake = start_fake(*fake_args)
    try:
        out = tool(*args, ini=ini)
    finally:
        calls = stop_fake(*fake)
    lines = out.stdout.splitlines()
    check(out.returncode == code and lines and lines[-1] == last,
          f"{name}: exit {out.returncode} {out.stdout} {out.stderr}")
    for method, count in counts.items():
        check(len(names(calls, method)) == count,
              f"{name}: {method} received {len(names(calls, method))} times: {calls}")
    check(len(names(calls, "AddJob")) <= 1, f"{name}: AddJob at most once: {calls}")

# The server leaves the bus during AddJob: the job may have been queued, so
# it is not sent again; once a server owns the name again its queue answers.
fake, lines = start_fake("--fail", "AddJob=leave")
run = tool(*SUBMIT, background=True)
check(lines.until("gone", 30)[-1:] == ["gone"], "the stand-in left during AddJob")
fake.wait()
successor = jobs_file("successor.txt", [dict(id=12, state=12, title="T", pkg=PKG)])
fake2 = start_fake("--queue", successor)
out, err = run.communicate(timeout=60)
calls = stop_fake(*fake2)
check(run.returncode == 0 and out.splitlines()[-1:] == ["job 12"], f"left mid-call: {out} {err}")
check(not names(calls, "AddJob") and len(names(calls, "GetJobQueue")) == 1,
      f"left mid-call: the successor was only asked for its queue: {calls}")

# No program on the bus; a wrong command line.
out = tool("queue")
check(out.returncode == 1 and out.stdout.splitlines() == ["server none"], f"none: {out.stdout}")
for bad in (["queue", "extra"], ["can"], ["run", "x"], ["submit", PKG], ["watch"],
            ["can", "1", "--row", "0", "--history-row", "0"], ["--bogus", "queue"]):
    out = tool(*bad)
    check(out.returncode == 2 and not out.stdout, f"bad arguments {bad}: {out.returncode}")

# --- the refresh cycle -------------------------------------------------------
fake = start_fake(*LISTS)
try:
    out = tool("watch", "--cycles", "3", "--period-ms", "100")
finally:
    calls = stop_fake(*fake)
check(out.returncode == 0 and out.stdout.splitlines() == [
    "server VarnoJQ", "queue refill history refill resins ok",
    "queue unchanged history unchanged resins ok",
    "queue unchanged history unchanged resins ok"], f"watch: {out.stdout} {out.stderr}")
check(len(names(calls, "GetJobQueue")) == 6 and len(names(calls, "GetResinsStatus")) == 3,
      f"watch: one read of each a cycle: {calls}")
empty = jobs_file("empty.txt", [])
fake = start_fake("--queue", empty, "--history", empty, "--resins", RESINS,
                  "--fail", "GetResinsStatus=leave")
try:
    out = tool("--timeout", "1", "watch", "--cycles", "2", "--period-ms", "100")
finally:
    stop_fake(*fake)
check(out.stdout.splitlines() == ["server VarnoJQ", "queue empty history empty resins failed",
                                  "queue failed history failed resins failed"]
      and out.stderr.count("notice") == 1, f"an outage: {out.stdout} {out.stderr}")

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("ok")
