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


def start_client(name):
    """The workstation's client, linked to a server that is not there."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    client = subprocess.Popen([LOCALJQ, "--foreground", "--data", folder, "--ini", folder,
                               "--server", "127.0.0.1:1"], stdout=subprocess.PIPE, env=env)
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
    check("ready" in read_until(server, "ready"), "the server starts")
    return server


# UseLocal set: "exit" asks the local client, even with a server on the bus,
# which keeps running.
server = start_server()
client = start_client("first")
use_local(True)
rc, out = roster("exit")
check(rc == 0 and "the job queue client is stopping" in out, f"exit with UseLocal: {out}")
ends(client, "the local client asked to exit")
time.sleep(0.5)
check(server.poll() is None, "the server is left running")
rc, out = roster()
check(rc == 0 and "no window of it is open" in out, f"the server still answers: {out}")

# Without UseLocal the server is asked first.
use_local(False)
client = start_client("second")
rc, out = roster("exit")
check(rc == 0 and "the job queue server is stopping" in out, f"exit asks the server: {out}")
ends(server, "the server asked to exit")
check(client.poll() is None, "the local client is left running")

# No server on the bus: the local client is asked.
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
