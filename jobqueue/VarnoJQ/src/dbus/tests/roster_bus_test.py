#!/usr/bin/env python3
"""The automation object of the job queue daemon, driven from other processes
over a private session bus. Run inside dbus-run-session:
    roster_bus_test.py VARNOJQ ROSTER_CLIENT
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

VARNOJQ, CLIENT = sys.argv[1], sys.argv[2]
IFACE = "org.varno.IJobRoster"
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def call(method, *args, iface=IFACE):
    out = subprocess.run(
        ["gdbus", "call", "--session", "-d", "org.varno.VarnoJQ", "-o", "/JobRoster",
         "-m", f"{iface}.{method}", "--"] + [str(a) for a in args],
        capture_output=True, encoding="utf-8", errors="replace", timeout=30)
    if out.returncode != 0:
        return "ERROR " + out.stderr.strip()
    return out.stdout.strip()


def number(reply):
    m = re.match(r"^\((-?\d+),\)$", reply)
    return int(m.group(1)) if m else None


def live_objects():
    return number(call("Get", IFACE, "LiveObjects", iface="org.freedesktop.DBus.Properties")
                  .replace("<", "").replace(">", ""))


def wait_for(pred, what, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.05)
    check(False, what)
    return False


def byte_array(reply):
    """The bytes of a "(ay,)" reply as gdbus prints them."""
    m = re.match(r"^\((?:@ay \[\]|\[byte ([^\]]*)\]|b'(.*)')\s*,\)$", reply, re.S)
    if not m:
        return None
    if m.group(1) is not None:
        return bytes(int(x, 16) for x in m.group(1).split(", "))
    if m.group(2) is not None:
        return m.group(2).encode("latin-1").decode("unicode_escape").encode("latin-1")
    return b""


def gvariant_bytes(data):
    return "[byte " + ", ".join(f"0x{b:02x}" for b in data) + "]" if data else "@ay []"


class Archive:
    """Reads the archive forms the answers use: object tags of string
    arrays, counts, 8-bit texts and little-endian numbers."""

    def __init__(self, data):
        self.data, self.pos, self.classes = data, 0, []

    def take(self, fmt):
        value = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += struct.calcsize("<" + fmt)
        return value[0]

    def string_array(self):
        tag = self.take("H")
        if tag == 0:
            return None
        if tag == 0xFFFF:
            self.take("H")  # schema
            size = self.take("H")
            name = self.data[self.pos:self.pos + size]
            self.pos += size
            self.classes.append(name)
        else:
            assert tag & 0x8000, f"class tag {tag:#x}"
        count = self.take("H")
        if count == 0xFFFF:
            count = self.take("I")
        names = []
        for _ in range(count):
            n = self.take("B")
            if n == 0xFF:
                n = self.take("H")
            names.append(self.data[self.pos:self.pos + n].decode())
            self.pos += n
        return names

    def done(self):
        return self.pos == len(self.data)


def titles_in_queue_file(path):
    """The titles of the jobs in the queue file, in file order: each title
    is written as its one-byte length and its characters."""
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return []
    found = []
    for name in (b"alpha", b"beta", b"gamma"):
        pos = data.find(bytes([len(name)]) + name)
        if pos >= 0:
            found.append((pos, name.decode()))
    return [name for _, name in sorted(found)]


data = tempfile.mkdtemp(prefix="roster")
daemon = subprocess.Popen([VARNOJQ, "--foreground", "--data", data, "--ini", data,
                           "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                          errors="replace")
lines = []
for line in daemon.stdout:
    lines.append(line.strip())
    if line.strip() == "ready":
        break
check("bus session" in lines, f"the daemon owns its name on the session bus: {lines}")
state = os.path.join(data, "state.cfg")

# Jobs added from another process are queued and saved, in order.
keys = {}
for title in ("alpha", "beta", "gamma"):
    pkg = os.path.join(data, title + ".vtf")
    open(pkg, "wb").close()
    keys[title] = number(call("AddJob", pkg, title, 1, 1.5, 0, 0, 0.25, 600, 12.5, 40, 1,
                              "resinA", ""))
    check(keys[title] is not None and keys[title] > 0, f"AddJob {title}: {keys[title]}")
check(len(set(keys.values())) == 3, f"three job numbers: {keys}")
check(titles_in_queue_file(state) == ["alpha", "beta", "gamma"],
      f"queue file order after adding: {titles_in_queue_file(state)}")

# Extensions: capitals are accepted, anything else refused.
packed = os.path.join(data, "delta.VRNZF")
open(packed, "wb").close()
for path, ok in ((os.path.join(data, "x.stl"), False), (os.path.join(data, "x"), False),
                 (os.path.join(data, "x.vtf.bak"), False)):
    got = number(call("AddJob", path, "x", 1, 0, 0, 0, 0, 0, 0, 0, 0, "", ""))
    check((got > 0) == ok, f"AddJob {path}: {got}")

# Moving: to the end, then up.
check(call("GetCommand", 27, keys["alpha"], 0) == "(1,)", "GetCommand 27 answers 1")
wait_for(lambda: titles_in_queue_file(state) == ["beta", "gamma", "alpha"],
         "alpha moved to the end in the queue file")
check(call("GetCommand", 28, keys["alpha"], 0) == "(1,)", "GetCommand 28 answers 1")
wait_for(lambda: titles_in_queue_file(state) == ["beta", "alpha", "gamma"],
         "alpha moved up in the queue file")
# An unknown command does nothing and answers 1.
check(call("GetCommand", 2, keys["alpha"], 0) == "(1,)", "GetCommand 2 answers 1")

# Deleting (command 1) removes the job from the queue file.
check(call("GetCommand", 1, keys["beta"], 0) == "(1,)", "GetCommand 1 answers 1")
wait_for(lambda: titles_in_queue_file(state) == ["alpha", "gamma"],
         "beta deleted from the queue file")

# The queue image: its job count first.
image = call("GetJobQueue", 0)
m = re.match(r"^\(\[byte (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)", image)
check(m is not None and [int(x, 16) for x in m.groups()] == [2, 0, 0, 0],
      f"GetJobQueue(0) starts with the count 2: {image[:80]}")

# Jobs not in editing are neither confirmed nor cancelled.
for method, args in (("CancelEditedJob", [keys["alpha"]]),
                     ("ConfirmEditedJob", [keys["alpha"], 0, 0, 0, 0, 0, 0, 0, 0, "", ""]),
                     ("SetContEdited", [keys["alpha"]]),
                     ("CancelEditedJob", [999999])):
    check(call(method, *args) == "(0,)", f"{method}{args} gives 0")
check(titles_in_queue_file(state) == ["alpha", "gamma"], "nothing changed by refused edits")

# Every other method answers.
for method, args, want in (
        ("Show", [], "(0,)"),  # no window of the server runs
        ("IsListOpened", [], "(0,)"),
        ("IsRestricted", [], "(0,)"),
        ("OnCloseDoc", [], "()"),
        ("ShowBuildProperties", [0], "(0,)"),
        ("Connect", [], "()"),
        ("GetPreviewCommand", [keys["alpha"], 0], "(b'',)"),  # no picture beside it
        ("GetPreviewCommand", [keys["alpha"], 1], "([byte 0x00, 0x00, 0x00, 0x00],)"),
        # No printer answers: the two cartridges and the waste container
        # (the station's full weights) are told without contents.
        ("GetResinsStatus", [],
         f"({gvariant_bytes(struct.pack('<9I', 3500, 0, 0, 3500, 0, 0, 9500, 0, 0))},)"),
        ("SafeReboot", [], "(0,)"),
        ("ShowJQWindow", [keys["alpha"], 1], "(int64 0,)"),
        ("Refresh", [], "()"),
        ("IsBusy", [], "(0,)"),
        ("SetNoMessagesFlag", [1], "()"),
        ("GetConnectionStatus", [], "(0,)"),
        ("BuildKMF", ["/nonexistent", "1", ""], "(false,)")):
    got = call(method, *args)
    check(got == want, f"{method}{args}: {got!r}, want {want!r}")
# A tray's picture: a bitmap beside the package becomes its JPEG; the answer
# is the status byte 1, the path and its NUL.
def bmp(width, height):
    row = bytes([0, 0, 255] * width) + bytes((4 - width * 3 % 4) % 4)
    pixels = row * height
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0) +
            pixels)


with open(os.path.join(data, "gamma.bmp"), "wb") as f:
    f.write(bmp(6, 4))
jpeg = os.path.join(data, "gamma.jpg")
got = call("GetPreviewCommand", keys["gamma"], 0)
check(got == f"(b'\\001{jpeg}',)", f"GetPreviewCommand(gamma): {got!r}")
check(os.path.exists(jpeg) and open(jpeg, "rb").read(2) == b"\xff\xd8",
      "the picture is a JPEG file")

# The edit command takes the job for editing and answers its tray; a job
# taken already is not taken again.
got = call("GetEditCommand", keys["alpha"])
check(got == f"(b'\\001{os.path.join(data, 'alpha.vtf')}',)",
      f"GetEditCommand(alpha): {got!r}")
check(call("SetContEdited", keys["alpha"]) == "(1,)", "alpha is being edited")
check(call("GetEditCommand", keys["alpha"]) == "(b'',)", "an edited job is not taken twice")
check(call("GetEditCommand", 999999) == "(b'',)", "GetEditCommand of no job")

# The server window's interface on the same object.
SERVER = "org.varno.IJobRosterServer"
check(byte_array(call("GetMaterialFigures", iface=SERVER)) == bytes(32),
      "GetMaterialFigures: nothing reported yet")
for method, args, want in (
        ("SetJobState", [keys["gamma"], 12], "(1,)"),
        ("SetJobState", [keys["gamma"], 0], "(0,)"),
        ("SetJobState", [keys["alpha"], 12], "(0,)"),  # being edited
        ("SetJobState", [999999, 12], "(0,)"),
        ("ScheduleJob", [keys["gamma"], int(time.time()) + 3600], "(1,)"),
        ("ScheduleJob", [keys["gamma"], 0], "(1,)"),
        ("ScheduleJob", [999999, 5], "(0,)")):
    got = call(method, *args, iface=SERVER)
    check(got == want, f"{SERVER}.{method}{args}: {got!r}, want {want!r}")
check(call("Set", IFACE, "Show3dProgress", "<true>",
           iface="org.freedesktop.DBus.Properties") == "()", "Show3dProgress put")
# No job is being built (the station has no printer): the server keeps its 3D
# progress off, and the property tells the server's flag, not the value put.
check(call("Get", IFACE, "Show3dProgress", iface="org.freedesktop.DBus.Properties")
      == "(<false>,)", "Show3dProgress get")
history = call("GetJobQueue", 1)
check(history.startswith("(["), f"GetJobQueue(1) answers: {history[:60]}")

# A packed tray named in capitals is accepted.
check(number(call("AddJob", packed, "delta", 1, 0, 0, 0, 0, 0, 0, 0, 0, "", "")) > 0,
      "AddJob with a .VRNZF path")

# Clients calling at once: every job is queued once, under its own number.
procs = []
for i in range(8):
    pkg = os.path.join(data, f"par{i}.vzf")
    open(pkg, "wb").close()
    procs.append(subprocess.Popen(
        ["gdbus", "call", "--session", "-d", "org.varno.VarnoJQ", "-o", "/JobRoster", "-m",
         f"{IFACE}.AddJob", "--", pkg, f"par{i}", "1", "0", "0", "0", "0", "0", "0", "0", "0",
         "", ""], stdout=subprocess.PIPE, encoding="utf-8", errors="replace"))
numbers = [number(p.communicate(timeout=30)[0].strip()) for p in procs]
check(all(n and n > 0 for n in numbers) and len(set(numbers)) == 8,
      f"parallel AddJob numbers: {numbers}")
image = call("GetJobQueue", 0)
m = re.match(r"^\(\[byte (0x[0-9a-f]+), (0x[0-9a-f]+)", image)
check(m is not None and int(m.group(1), 16) == 2 + 8 + 1,
      f"queue holds the parallel jobs: {image[:40]}")
saved = open(state, "rb").read()
check(all(f"par{i}".encode() in saved for i in range(8)), "parallel jobs in the queue file")

# Two clients at once are counted; one that vanishes is no longer counted.
clients = []
for _ in range(2):
    c = subprocess.Popen([CLIENT], stdin=subprocess.PIPE, stdout=subprocess.PIPE, encoding="utf-8",
                         errors="replace")
    check(c.stdout.readline().strip() == "called", "client called the object")
    clients.append(c)
wait_for(lambda: live_objects() == 2, f"two live clients ({live_objects()})")
clients[0].kill()
clients[0].wait()
wait_for(lambda: live_objects() == 1, f"a killed client is not counted ({live_objects()})")
clients[1].stdin.close()
clients[1].wait()
wait_for(lambda: live_objects() == 0, f"no client left ({live_objects()})")

# Exit stops the daemon, which keeps its queue.
check(call("Exit") == "(1,)", "Exit answers that the server ends now")
try:
    rc = daemon.wait(timeout=20)
except subprocess.TimeoutExpired:
    daemon.kill()
    rc = None
check(rc == 0, f"the daemon ends with 0 after Exit: {rc}")
check(titles_in_queue_file(state) == ["alpha", "gamma"], "queue kept after Exit")

# A daemon on the fixture configuration answers the station's records as
# the properties library gives them.
data = tempfile.mkdtemp(prefix="roster")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 5)
shutil.copytree(os.path.join(SOURCE, "testdata", "config", "Config"),
                os.path.join(data, "Config"))
TRAYS = b"[Trays]\nCount=0\n"
with open(os.path.join(data, "trays.cfg"), "wb") as f:
    f.write(TRAYS)
daemon = subprocess.Popen([VARNOJQ, "--foreground", "--data", data, "--ini", data,
                           "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                          errors="replace")
for line in daemon.stdout:
    if line.strip() == "ready":
        break
opts = byte_array(call("GetBuildOptions"))
models = supports = None
try:
    ar = Archive(opts)
    models, supports = ar.string_array(), ar.string_array()
    n1, n2, current = ar.take("h"), ar.take("h"), ar.take("i")
    check(ar.done(), "GetBuildOptions: nothing after the current material's index")
    check(ar.classes == [b"CStringArray"], f"GetBuildOptions classes: {ar.classes}")
    check(models and supports, f"GetBuildOptions lists: {models} {supports}")
    check(-1 <= current < len(models), f"GetBuildOptions index {current}")
except Exception as e:  # noqa: BLE001 - a damaged answer is a failure
    check(False, f"GetBuildOptions answer {opts!r}: {e}")
material = models[0] if models else "VeroClear"
for support, mode in (("", 1), (supports[0] if supports else "", 3)):
    record = byte_array(call("GetResinParams", material, support, mode))
    check(record is not None and len(record) == 9576 and record[528] == mode,
          f"GetResinParams({material!r}, {support!r}, {mode}): {len(record or b'')} bytes")
check(byte_array(call("GetTraysData")) == TRAYS, "GetTraysData gives the trays file")
# The machine record: 553 bytes, the machine type of the configuration
# ("Machine Type=12") at byte 220; its name from the machine type list.
machine = byte_array(call("MashineVar", 1))
check(machine is not None and len(machine) == 553, f"MashineVar: {len(machine or b'')} bytes")
if machine and len(machine) == 553:
    check(struct.unpack_from("<i", machine, 220)[0] == 12,
          f"MashineVar machine type {struct.unpack_from('<i', machine, 220)[0]}")
name = call("MashineName", 0)
check(name in ("('Alpha',)", "('Alpha 2',)"), f"MashineName(0): {name}")
check(call("MashineName", 12) == name, f"MashineName(12): {call('MashineName', 12)}")
listing = byte_array(call("GetComplexResinList", gvariant_bytes(
    b"\xff\xff\x00\x00\x0c\x00CStringArray\x01\x00" + bytes([len(material)]) +
    material.encode())))
try:
    ar = Archive(listing)
    check(ar.string_array() is not None and ar.done(), f"GetComplexResinList: {listing!r}")
except Exception as e:  # noqa: BLE001
    check(False, f"GetComplexResinList answer {listing!r}: {e}")
check(call("GetComplexResinList", "[byte 0x01, 0x02]").startswith("ERROR"),
      "GetComplexResinList refuses bytes that are no name list")
params = byte_array(call("GetComplexResinParams", str([material] * 10), "no such mix", 2, 0))
check(params is not None and (params == b"" or (len(params) == 9023 and params[528] == 2)),
      f"GetComplexResinParams: {len(params or b'')} bytes")
check(call("Exit") == "(1,)", "Exit answers that the server ends now")
try:
    daemon.wait(timeout=20)
except subprocess.TimeoutExpired:
    daemon.kill()

print("failures:", len(failures))
sys.exit(1 if failures else 0)
