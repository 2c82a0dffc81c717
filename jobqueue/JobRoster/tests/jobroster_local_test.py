#!/usr/bin/env python3
"""JobRoster's "exit" and the workstation's client (LocalJQ) on a private
session bus. Run inside dbus-run-session:
  jobroster_local_test.py JOBROSTER VARNOJQ LOCALJQ
"""
import os
import select
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../examples/common"))
from varno_check import box_stl  # noqa: E402

ROSTER, VARNOJQ, LOCALJQ = sys.argv[1], sys.argv[2], sys.argv[3]
# The tool looks for the programs of its own login session: this test takes
# one of its own, apart from the other tests' programs.
try:
    os.setsid()
except OSError:
    pass
failures = []
work = tempfile.mkdtemp(prefix="jobroster_local")
env = dict(os.environ, VARNO_INI_DIR=work)
ini = os.path.join(work, "VxStudio.ini")


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def roster(*args):
    out = subprocess.run([ROSTER, "--session"] + list(args), capture_output=True,
                         encoding="utf-8", errors="replace", timeout=120, env=env)
    print(args, out.returncode, out.stdout.strip(), out.stderr.strip())
    return out.returncode, out.stdout + out.stderr


def read_until(proc, text, limit=60):
    """What a running program printed until TEXT appeared (or it ended)."""
    raw = b""
    deadline = time.time() + limit
    while text.encode() not in raw:
        ready, _, _ = select.select([proc.stdout], [], [], max(0, deadline - time.time()))
        if not ready:
            break
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            break
        raw += chunk
    return raw.decode("utf-8", errors="replace")


def use_local(on):
    with open(ini, "w") as f:
        f.write("[JobManager]\r\nUseLocal=%d\r\n" % (1 if on else 0))


def start_client(name, server="127.0.0.1:1"):
    """The workstation's client, linked to `server` (by default one that is
    not there)."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    client = subprocess.Popen([LOCALJQ, "--foreground", "--data", folder, "--ini", folder,
                               "--server", server], stdout=subprocess.PIPE, env=env)
    check("ready" in read_until(client, "ready"), f"the client {name} starts")
    return client


def ends(proc, what):
    try:
        code = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        check(False, f"{what} did not stop")
        return
    check(code == 0, f"{what} ends cleanly ({code})")


def start_server():
    data = os.path.join(work, "station")
    os.makedirs(data, exist_ok=True)
    server = subprocess.Popen([VARNOJQ, "--foreground", "--data", data, "--ini", work,
                               "--link-port", "0"], stdout=subprocess.PIPE, env=env)
    said = read_until(server, "ready")
    check("ready" in said, "the server starts")
    global link_port
    for line in said.splitlines():
        if line.startswith("link port "):
            link_port = int(line.split()[2])
    return server


def queued(title, limit=10):
    """Whether the server's queue file names a job `title` (waited for up to
    `limit` seconds)."""
    state = os.path.join(work, "station", "state.cfg")
    deadline = time.time() + limit
    while True:
        if os.path.exists(state) and title.encode() in open(state, "rb").read():
            return True
        if time.time() >= deadline:
            return False
        time.sleep(0.2)


link_port = 0


# UseLocal set: the list is shown by the local client, and a file is handed
# to the local client, which queues it on its server over the link; the
# server's own object on the bus is not asked.
server = start_server()
use_local(True)
linked = start_client("linked", "127.0.0.1:%d" % link_port)
rc, out = roster()
check(rc == 0 and "the job queue client" in out and "no window of it is open" not in out,
      f"show with UseLocal asks the client: {out}")
# The station keeps the client's window hidden (Hide GUI is 1 unless set):
# the client shows nothing, and the tool does not say it did.
check("shows its list" not in out and "keeps its window hidden" in out,
      f"show with the client's window hidden says so: {out}")
tray = os.path.join(work, "via client.vtf")
box_stl(os.path.join(work, "plate.stl"), 10, 8, 0.1)
# One model on the tray, in the tray scene text form: the client packs the
# tray with its model before it sends it.
scene = ["QuintrelV01.00APC".ljust(62), "Scen V01.00 Id 1 Parent 0 Size 1", "Name tray",
         "Extb V01.01 Id 2 Parent 1 Size 12", "File plate.stl", "Name ", "Center 0 0 0",
         "X Axis 1 0 0", "Y Axis 0 1 0", "Z Axis 0 0 1", "Transform", "1 0 0 10", "0 1 0 10",
         "0 0 1 0", "0 0 0 1", "Visible TRUE", "END  V01.00 Id 3 Parent 0 Size 0"]
open(tray, "wb").write(("\r\n".join(scene) + "\r\n").encode())
rc, out = roster(tray)
check(rc == 0 and "as job" in out, f"a file with UseLocal is added through the client: {out}")
check(queued("via client"), "the client's job reaches the server's queue")
linked.terminate()
linked.wait(timeout=30)

# No client on the bus with UseLocal set: a clear failure, nothing queued.
other = os.path.join(work, "nobody.vtf")
open(other, "wb").close()
rc, out = roster(other)
check(rc == 1 and "cannot be reached" in out, f"a file with UseLocal and no client: {out}")
check(not queued("nobody", 1), "the server's object is not asked in the client's place")

# UseLocal set: "exit" asks the local client, even with a server on the bus,
# which keeps running.
client = start_client("first")
rc, out = roster("exit")
check(rc == 0 and "the job queue client is stopping" in out, f"exit with UseLocal: {out}")
ends(client, "the local client asked to exit")
time.sleep(0.5)
check(server.poll() is None, "the server is left running")
use_local(False)
rc, out = roster()
check(rc == 0 and "no window of it is open" in out, f"the server still answers: {out}")

# Without UseLocal the server is asked first.
use_local(False)
client = start_client("second")
rc, out = roster("exit")
check(rc == 0 and "the job queue server is stopping" in out, f"exit asks the server: {out}")
ends(server, "the server asked to exit")
check(client.poll() is None, "the local client is left running")

# No server on the bus: the local client is asked, to show its list as to
# stop; a file it cannot hand on (its server is not there) is refused.
rc, out = roster()
check(rc == 0 and "the job queue client" in out, f"show without a server: {out}")
check("shows its list" not in out, f"show without a server, window hidden: {out}")
rc, out = roster(other)
check(rc == 1 and "the job queue client refused" in out, f"add without a server: {out}")
rc, out = roster("exit")
check(rc == 0 and "the job queue client is stopping" in out, f"exit without a server: {out}")
ends(client, "the local client asked when no server answers")

# UseLocal set and no client on the bus: a clear failure, exit 1.
use_local(True)
server = start_server()
rc, out = roster("exit")
check(rc == 1 and "cannot be reached" in out, f"exit with UseLocal and no client: {out}")
check(server.poll() is None, "the server is not stopped in the client's place")
server.terminate()
server.wait(timeout=30)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
