#!/usr/bin/env python3
"""jobman_tool against the job queue daemon itself on a private session bus:
a package submitted through the client is the queue's row, the server's
material status fills the side pane, a delete through the command steps
empties the queue. Run inside dbus-run-session:
    jobman_tool_daemon_test.py JOBMAN_TOOL VARNOJQ
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, check, failures, station  # noqa: E402

TOOL, VARNOJQ = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="jobmandaemon")
data = station(os.path.join(work, "data"))
env = dict(os.environ, VARNO_INI_DIR=work, XDG_RUNTIME_DIR=work)
user = os.environ.get("USER") or __import__("pwd").getpwuid(os.getuid()).pw_name


def tool(*args):
    return subprocess.run([TOOL, "--session", "--data", data, "--ini", work, *args],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=env)


daemon = subprocess.Popen([VARNOJQ, "--foreground", "--data", data, "--ini", work,
                           "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                          errors="replace", env=env)
lines = Lines(daemon.stdout)
try:
    check("ready" in lines.until("ready", 20), "the daemon is ready")
    package = os.path.join(work, "plates.vrntf")
    with open(package, "wb") as f:
        f.write(b"not a tray")
    out = tool("submit", package, "--title", "plates")
    check(out.returncode == 0 and out.stdout.splitlines()[0] == "server VarnoJQ"
          and out.stdout.splitlines()[-1].startswith("job "), f"submit: {out.stdout} {out.stderr}")
    out = tool("queue")
    rows = [line.split("\t") for line in out.stdout.splitlines()[3:]]
    check(out.returncode == 0 and len(rows) == 1 and rows[0][0] == "plates"
          and rows[0][2] == user and len(rows[0]) == int(out.stdout.splitlines()[2].split()[1]),
          f"the queue's row: {out.stdout} {out.stderr}")
    out = tool("resins")
    check(out.returncode == 0 and out.stdout.splitlines()[-1].startswith("Waste\t"),
          f"the containers: {out.stdout} {out.stderr}")
    out = tool("run", "40417", "--row", "0", "--yes")
    check(out.returncode == 0 and out.stdout.splitlines()[1] == "ask 3003"
          and out.stdout.splitlines()[2].startswith("GetCommand 1 "),
          f"delete: {out.stdout} {out.stderr}")
    emptied = False
    for _ in range(50):
        out = tool("queue")
        if out.returncode == 0 and len(out.stdout.splitlines()) == 3:
            emptied = True
            break
        # The daemon works the delete meanwhile: asked again after a pause.
        time.sleep(0.1)
    check(emptied, f"the queue emptied: {out.stdout}")
finally:
    daemon.terminate()
    daemon.wait()
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print("ok")
