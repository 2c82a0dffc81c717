#!/usr/bin/env python3
"""JobRoster against a job queue daemon on a private session bus. Run inside
dbus-run-session:  jobroster_test.py JOBROSTER VARNOJQ
"""
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROSTER, VARNOJQ = sys.argv[1], sys.argv[2]
# "check" waits for the tray application of its own session; the other tests
# of a run start real ones in the runner's session, so this test takes a
# session of its own.
try:
    os.setsid()
except OSError:
    pass
failures = []
work = tempfile.mkdtemp(prefix="jobroster")
env = dict(os.environ, VARNO_INI_DIR=work)
ini = os.path.join(work, "VxStudio.ini")


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def roster(*args, stdin=""):
    out = subprocess.run([ROSTER, "--session"] + list(args), input=stdin, capture_output=True,
                         encoding="utf-8", errors="replace", timeout=60, env=env)
    print(args, out.returncode, out.stdout.strip(), out.stderr.strip())
    # Reports go to stdout, failures to stderr: both are read.
    return out.returncode, out.stdout + out.stderr


def read_until(proc, text, limit=60):
    """What a running program printed until TEXT appeared (or it ended)."""
    raw = b""
    got = ""
    deadline = time.time() + limit
    while text not in got:
        ready, _, _ = select.select([proc.stdout], [], [], max(0, deadline - time.time()))
        if not ready:
            break
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            break
        # Decoded whole each time: a character split between two reads stays one.
        raw += chunk
        got = raw.decode("utf-8", errors="replace")
    return got


def ini_value(key):
    try:
        for line in open(ini):
            if line.strip().startswith(key + "="):
                return line.strip().split("=", 1)[1]
    except FileNotFoundError:
        pass
    return None


def server_processes():
    """Processes of the server or the client program on this machine (other
    tests may run theirs), read from /proc independently of the tool."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        name = os.path.splitext(os.path.basename(exe.removesuffix(" (deleted)")))[0].lower()
        if name in ("varnojq", "localjq"):
            found.append(pid)
    return found


# No server on our bus: "exit" does nothing when no server process runs on the
# machine (else it finds ours unreachable); a show request fails. Other tests
# start and stop their servers at any moment, so the machine is watched for
# them all the while the tool runs.
seen = set(server_processes())
watching = True


def watch():
    while watching:
        seen.update(server_processes())
        time.sleep(0.005)


watcher = threading.Thread(target=watch)
watcher.start()
rc, out = roster("EXIT")
watching = False
watcher.join()
seen.update(server_processes())
if rc == 1:
    check("cannot be reached" in out and seen, "exit finds a server only where one runs")
else:
    check(rc == 0 and "no job queue server" in out, "exit without a server")
rc, out = roster()
check(rc != 0 and "cannot be reached" in out, "show without a server exits non-zero")

data = os.path.join(work, "data")
os.makedirs(data)
daemon = subprocess.Popen([VARNOJQ, "--foreground", "--data", data, "--ini", work,
                           "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                          errors="replace", env=env)
for line in daemon.stdout:
    if line.strip() == "ready":
        break

# A file given on the command line is queued under its name; the user's file
# is kept when the job goes.
tray = os.path.join(work, "my tray.vtf")
open(tray, "wb").close()
rc, out = roster(tray)
check(rc == 0 and "as job" in out, f"a tray is added: {out}")
state = open(os.path.join(data, "state.cfg"), "rb").read()
check(b"my tray" in state and tray.encode() in state, "the job is in the queue file")
model = os.path.join(work, "model.stl")
open(model, "wb").write(b"solid nothing\n")
rc, out = roster(model)
check(rc != 0 and "refused" in out, "a file that is no tray is refused")
# A file that does not exist (or a folder) is refused by the tool itself, in
# one line, and nothing reaches the queue.
before = open(os.path.join(data, "state.cfg"), "rb").read()
for missing, why in ((os.path.join(work, "gone.vtf"), "no such file"), (work, "not a file")):
    out = subprocess.run([ROSTER, "--session", missing], capture_output=True, encoding="utf-8",
                         errors="replace",
                         timeout=60, env=env)
    lines = out.stderr.strip().splitlines()
    check(out.returncode == 2 and len(lines) == 1 and why in lines[0] and not out.stdout,
          f"{missing} is refused by the tool: {out.returncode} {out.stderr!r} {out.stdout!r}")
check(open(os.path.join(data, "state.cfg"), "rb").read() == before,
      "nothing was queued for a missing file")
rc, out = roster()
check(rc == 0 and "no window of it is open" in out, f"show with a server and no window: {out}")

# "checkall" sees the server; cancelling leaves Cancel = 1.
rc, out = roster("checkall", stdin="c\n")
check(rc == 1 and "Close Zuz Erevevu and click Retry." in out, f"checkall while it runs: {out}")
check(ini_value("Cancel") == "1", f"Cancel after cancelling: {ini_value('Cancel')}")

# "check" waits for a program named VxStudio of this login session, retrying
# until it is gone; one of another session (another login, or another user's
# run on this machine) is not waited for.
fake = os.path.join(work, "VxStudio")
shutil.copy("/bin/sleep", fake)
app = subprocess.Popen([fake, "30"])
checker = subprocess.Popen([ROSTER, "check"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           env=env)
# The program goes only once the checker has seen it and asks (a loaded
# machine starts the checker slowly).
out = read_until(checker, "Retry.")
app.kill()
app.wait()
# Retry until the checker finds none.
deadline = time.time() + 120
while "none of them runs" not in out and checker.poll() is None and time.time() < deadline:
    asked = out.count("[r]etry or [c]ancel?")
    checker.stdin.write(b"r\n")
    checker.stdin.flush()
    got = ""
    while asked + got.count("[r]etry or [c]ancel?") <= asked and "none of them runs" not in got:
        more = read_until(checker, "?", limit=30)
        if not more:
            break
        got += more
    out += got
    if not got:
        break
rest, _ = checker.communicate(timeout=30)
out += rest.decode("utf-8", errors="replace")
check(checker.returncode == 0 and "Close Varno Studio and click Retry." in out
      and "none of them runs" in out, f"check until the program ends: {out}")
check(ini_value("Cancel") == "0", f"Cancel reset by check: {ini_value('Cancel')}")

# The same program in a session of its own is another login's: not waited for.
other = subprocess.Popen([fake, "30"], start_new_session=True)
try:
    time.sleep(0.2)
    rc, out = roster("check", stdin="c\n")
    check(rc == 0 and "none of them runs" in out, f"check ignores another session: {out}")
finally:
    other.kill()
    other.wait()

# Nobody answers and the program stays: the check gives up at its time limit.
app = subprocess.Popen([fake, "30"])
try:
    started = time.time()
    waiting = subprocess.Popen([ROSTER, "check", "--timeout", "1"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, env=env)
    # Its stdin stays open: no answer comes, and none ends the wait either.
    waiting.wait(timeout=30)
    out = waiting.stdout.read()
    waiting.stdin.close()
    check(waiting.returncode == 1 and b"time limit" in out and time.time() - started < 20,
          f"check ends at its time limit: {out}")
    check(ini_value("Cancel") == "1", f"Cancel after the time limit: {ini_value('Cancel')}")
finally:
    app.kill()
    app.wait()

# "exit" stops the server.
rc, out = roster("exit")
check(rc == 0, "exit with a server")
try:
    check(daemon.wait(timeout=20) == 0, "the daemon ends cleanly")
except subprocess.TimeoutExpired:
    daemon.kill()
    check(False, "the daemon did not stop")

# A server process that is off the bus (as while the server starts itself
# again after a job) is waited for: the request goes to the server once its
# name is back.
away_data = os.path.join(work, "away")
os.makedirs(away_data)
away = subprocess.Popen([VARNOJQ, "--foreground", "--data", away_data, "--ini", work,
                         "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                        errors="replace",
                        env=dict(env, DBUS_SESSION_BUS_ADDRESS="unix:path=" + work + "/nobus"))
try:
    check("ready" in read_until(away, "ready"), "a server without a bus runs")
    waiting = subprocess.Popen([ROSTER, "--session", "exit"], stdout=subprocess.PIPE, env=env)
    out = read_until(waiting, "come back")
    check("waiting for it to come back" in out, f"exit waits for the server: {out}")
    back = subprocess.Popen([VARNOJQ, "--foreground", "--data", data, "--ini", work,
                             "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                            errors="replace", env=env)
    rest, _ = waiting.communicate(timeout=60)
    out += rest.decode("utf-8", errors="replace")
    check(waiting.returncode == 0 and "the job queue server is stopping" in out,
          f"the exit reaches the server that came back: {out}")
    try:
        check(back.wait(timeout=20) == 0, "the server that came back ends")
    except subprocess.TimeoutExpired:
        back.kill()
        check(False, "the server that came back did not stop")
finally:
    away.terminate()
    away.wait(timeout=20)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
