#!/usr/bin/env python3
"""The printer's parameters come from the job queue server. The daemon's
station waits at least 600 s between layers; tray_tool's own station does
not: a tray estimated through the daemon takes at least 600 s a layer (a
layer is at most 0.1 mm thick, so a 3.3 mm tray has at least 33), one
estimated without a server far less. A tray of another material than the
loaded one takes that material's records from the server; in
single-material mode a tray of the loaded material takes the printer's
machine record, which holds only for a tray of the printer's own materials
(another support: the station's), as in multi-material mode. A server whose
machine record is short (the stand-in) leaves the station's. The room kept between
models placed automatically is the material record's from the server (40 mm:
one of two models fits), unless the station has a setting of its own (2 mm:
both fit). A printer that mixes materials estimates with the station's own
timing and material figures in its record. The marks of the slots whose
material a mixing printer uses only in its mixes follow the printer's
server's records of the materials (the station's without a server), and a
choice leaving every slot so marked is refused. A server failing the call
for a material's records says so (message 360), once for a material
choice. Run inside dbus-run-session:
    tray_tool_machine_test.py TRAY_TOOL VARNOJQ FAKE_JOBROSTER
"""
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, add_setting, box_stl, check, failures, station  # noqa: E402

TOOL, VARNOJQ, FAKE = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="traytoolmachine")
DELAY_S = 600
own = station(os.path.join(work, "own"))
printer = station(os.path.join(work, "printer"))
with open(os.path.join(printer, "Config", "varno.ini"), "a") as f:
    for mode in ("High Quality", "High Speed"):
        f.write(f"[{mode}]\r\nAtLeastDelayTimeBetweenLayers={DELAY_S}\r\n")
# The printer keeps more room between models placed automatically than the
# station's own setting, when the station has one, keeps.
with open(os.path.join(printer, "Config", "VeroWhite.vmt"), "w") as f:
    f.write("[ResinParams]\r\nAPDistance=40\r\n")
multi, single = os.path.join(work, "multi"), os.path.join(work, "single")
for folder, mode in ((multi, 1), (single, 0)):
    os.makedirs(folder)
    with open(os.path.join(folder, "VxStudio.ini"), "w") as f:
        f.write(f"[JobManager]\r\nRestart Quiet Time=600\r\n[Quintrel]\r\nMultiMaterial={mode}\r\n")
env = dict(os.environ, XDG_RUNTIME_DIR=work)


def tool(*args, ini, bus="--session", data=own):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", ini, bus], capture_output=True,
                          encoding="utf-8", errors="replace", timeout=300,
                          env=dict(env, VARNO_INI_DIR=ini))


def estimate(tray, ini, bus="--session", data=own):
    out = tool("estimate", tray, ini=ini, bus=bus, data=data)
    figures = dict(l.split("=", 1) for l in out.stdout.splitlines() if "=" in l)
    check(out.returncode == 0 and "time_s" in figures, f"estimate: {out.stdout} {out.stderr}")
    height = float(figures.get("tray_mm", "0 0 0").split()[2])
    return int(figures.get("time_s", "0")), int(height / 0.1) * DELAY_S, out.stderr


def serve(args):
    started = subprocess.Popen(args, stdout=subprocess.PIPE, encoding="utf-8", errors="replace",
                               env=env)
    lines = Lines(started.stdout)
    line = None
    while line != "ready":
        line = lines.next(10)
        if line is None:
            break
    check(line == "ready", f"{args[0]} is ready")
    return started, lines


box_stl(os.path.join(work, "box.stl"), 10, 8, 3.3)
trays = {}
for ini in (multi, single):
    tray = os.path.join(ini, "box.vrntf")
    for args in (("new", tray), ("insert", tray, os.path.join(work, "box.stl"))):
        out = tool(*args, ini=ini, bus="--no-server")
        check(out.returncode == 0, f"{args[0]}: {out.stdout} {out.stderr}")
    trays[ini] = [tray]
    for name, args in (("other-support", ("--support", "Other Support")),
                       ("other-model", ("--model", "VeroWhite"))):
        other = os.path.join(ini, name + ".vrntf")
        shutil.copy(tray, other)
        out = tool("material", other, *args, ini=ini, bus="--no-server")
        check(out.returncode == 0, f"{name}: {out.stdout} {out.stderr}")
        trays[ini].append(other)

# Two models of 25 mm fit a tray of 80 mm 2 mm apart, not 40 mm apart.
square = os.path.join(work, "square.stl")
box_stl(square, 25, 25, 1)
small = os.path.join(work, "small")
os.makedirs(small)
with open(os.path.join(small, "VxStudio.ini"), "w") as f:
    f.write("[Quintrel]\r\nMultiMaterial=0\r\n[VxTray]\r\nMinX=0\r\nMaxX=80\r\nMinY=0\r\n"
            "MaxY=80\r\nMinZ=0\r\nMaxZ=100\r\n")
spaced = os.path.join(small, "spaced.vrntf")
for args in (("new", spaced), ("material", spaced, "--model", "VeroWhite"),
             ("insert", spaced, square, "--copies", "2", "--no-orient")):
    out = tool(*args, ini=small, bus="--no-server")
    check(out.returncode == 0, f"{args[0]}: {out.stdout} {out.stderr}")


def place(own_distance):
    """The models placed through the daemon, the station's machine ini
    holding `own_distance` (None: no setting of its own)."""
    machine_ini = os.path.join(own, "Config", "varno.ini")
    with open(machine_ini, newline="") as f:
        text = f.read()
    if own_distance is not None:
        with open(machine_ini, "a", newline="") as f:
            f.write(f"[ResinParams]\r\nAPDistance={own_distance}\r\n")
    tray = os.path.join(small, f"spaced-{own_distance}.vrntf")
    shutil.copy(spaced, tray)
    out = tool("place", tray, ini=small)
    with open(machine_ini, "w", newline="") as f:
        f.write(text)
    return [l.split("\t") for l in out.stdout.splitlines()]


daemon, _ = serve([VARNOJQ, "--foreground", "--data", printer, "--ini", multi, "--link-port", "0"])
try:
    rows = [("multi-material, the loaded material", multi, 0, False),
            ("multi-material, another material's records", multi, 2, True),
            ("single-material, the printer's record", single, 0, True),
            ("single-material, another support", single, 1, False),
            ("single-material, another material's records", single, 2, True)]
    for name, ini, which, printers in rows:
        time_s, bound, stderr = estimate(trays[ini][which], ini)
        check((time_s >= bound) == printers and "message" not in stderr,
              f"{name}: {time_s} s against {bound} s {stderr}")
        alone, bound, _ = estimate(trays[ini][which], ini, bus="--no-server")
        check(alone < bound, f"{name}, no server: the station's {alone} s against {bound} s")
    for distance, placed in ((None, "1"), ("2.00", "2")):
        found = place(distance)
        check(["placed", placed] in found, f"models placed with the station's {distance}: {found}")
finally:
    daemon.terminate()
    daemon.wait(30)

# A printer that mixes materials (of the station's machine type) estimates
# with the station's own timing and material figures (the consumption
# estimate's division factor among them) in the rest of its record; a
# printer that does not, with its own.
def grams(out):
    figures = dict(l.split("=", 1) for l in out.stdout.splitlines() if "=" in l)
    check(out.returncode == 0 and "model_g" in figures, f"estimate: {out.stdout} {out.stderr}")
    return float(figures.get("model_g", "0"))


# The marks of the slots whose material a mixing printer uses only in its
# mixes follow the printer's server: its records of "Rigid White" lack the
# mixed job type, the station's not; the station's records of "Mix Base"
# lack it, the printer's not. Without a server the station's decide.
# Each row: the material commands in order, then per bus the last one's exit
# and the marks of the two slots after it (exit 1: refused, every slot
# marked, the tray unchanged).
mixown = station(os.path.join(work, "mixown"), machine=10)
mixprinter = os.path.join(work, "printer10")
for folder, only in ((mixown, "Mix Base"), (mixprinter, "Rigid White")):
    os.makedirs(os.path.join(folder, "Config"), exist_ok=True)
    for name in ("Rigid White", "Mix Base"):
        with open(os.path.join(folder, "Config", name + ".vmt"), "w") as f:
            f.write(f"[ResinParams]\r\nEnabledModes={3 if name == only else 255}\r\n")
REFUSED = "These materials can not be used together!"
MARK_ROWS = [
    ([["--slot", "2", "Rigid White"]], {"--session": (0, ["0", "1"]),
                                        "--no-server": (0, ["0", "0"])}),
    ([["--slot", "2", "Mix Base"]], {"--session": (0, ["0", "0"]), "--no-server": (0, ["0", "1"])}),
    ([["--slot", "2", "Rigid White"], ["--model", "Rigid White"]],
     {"--session": (1, ["0", "1"]), "--no-server": (0, ["0", "0"])}),
    ([["--slot", "2", "Mix Base"], ["--model", "Mix Base"]],
     {"--session": (0, ["0", "0"]), "--no-server": (1, ["0", "1"])}),
]


def marks(tray):
    """The tray's use-only marks of its two slots."""
    lines = open(tray, newline="").read().split("\r\n")
    found = {lines[i][len("Name "):]: lines[i + 1][len("Value "):] for i in range(len(lines) - 1)
             if lines[i] in ("Name UseResinInZMonly", "Name UseResin2InZMonly")}
    return [found.get("UseResinInZMonly"), found.get("UseResin2InZMonly")]


def check_marks(bus):
    for commands, expected in MARK_ROWS:
        tray = os.path.join(multi, "marks.vrntf")
        out = tool("new", tray, ini=multi, bus="--no-server", data=mixown)
        check(out.returncode == 0, f"new: {out.stdout} {out.stderr}")
        for args in commands:
            before = open(tray, "rb").read()
            out = tool("material", tray, *args, ini=multi, bus=bus, data=mixown)
        code, slots = expected[bus]
        check(out.returncode == code and marks(tray) == slots and "message" not in out.stderr and
              (code == 0 or (REFUSED in out.stderr and open(tray, "rb").read() == before)),
              f"{bus} {commands}: marks {marks(tray)}, not {slots}: {out.stdout} {out.stderr}")


check_marks("--no-server")
for machine, data, tray, mixing in ((10, mixown, None, True),
                                    (12, own, trays[single][0], False)):
    if tray is None:
        tray = os.path.join(single, f"box{machine}.vrntf")
        for args in (("new", tray), ("insert", tray, os.path.join(work, "box.stl"))):
            out = tool(*args, ini=single, bus="--no-server", data=data)
            check(out.returncode == 0, f"{args[0]}: {out.stdout} {out.stderr}")
    folder = station(os.path.join(work, f"printer{machine}"), machine=machine)
    add_setting(os.path.join(folder, "Config", "varno.ini"), "Material Consumption Estimation",
                "Division Factor=827")
    alone = grams(tool("estimate", tray, ini=single, bus="--no-server", data=data))
    daemon, _ = serve([VARNOJQ, "--foreground", "--data", folder, "--ini", single,
                       "--link-port", "0"])
    try:
        served = grams(tool("estimate", tray, ini=single, data=data))
        if mixing:
            check_marks("--session")
    finally:
        daemon.terminate()
        daemon.wait(30)
    check((served == alone) == mixing and served >= alone,
          f"type {machine}: {served} g through the printer's server, {alone} g the station's")

# A record of the wrong size is no machine record.
short = os.path.join(work, "short.bin")
with open(short, "wb") as f:
    f.write(bytes(100))
fake, fake_lines = serve([FAKE, "--machine", short])
try:
    time_s, bound, stderr = estimate(trays[single][0], single)
    check(0 < time_s < bound and "message" not in stderr,
          f"a short record leaves the station's: {time_s} s {stderr}")
finally:
    fake.terminate()
    fake.wait(30)
calls = [l.split("\t") for l in iter(lambda: fake_lines.next(0.5), None)]
# The machine record is asked in the tray's own job type, as its file holds it.
lines = open(trays[single][0], newline="").read().split("\r\n")
job_type = [lines[i + 1][len("Value "):] for i in range(len(lines) - 1)
            if lines[i] == "Name Job Type"]
check(len(job_type) == 1 and calls and
      all(c[:2] == ["MashineVar", job_type[0]] for c in calls if c[0] == "MashineVar"),
      f"the machine record asked in the tray's job type {job_type}: {calls}")

# A server failing the call for a material's records: a tray of another
# material than the loaded one is estimated with the station's records of
# it, and the user is told (message 360); a tray of the loaded material
# asks for none.
FAILED = "message\t360\tCan't connect to Zuz Erevevu\\nPress OK to resume"
for name, which, failed in (("the loaded material", 0, False), ("another material", 2, True)):
    fake, _ = serve([FAKE, "--fail", "GetResinParams"])
    chosen = os.path.join(multi, "chosen.vrntf")
    try:
        out = tool("estimate", trays[single][which], ini=single)
        if failed:
            # A material chosen for a slot: the marks are the station's, the
            # user told once for the tray's two materials (opening the tray
            # of a mixing printer asks for its further material's records
            # too, and tells of its own).
            made = tool("new", chosen, ini=multi, bus="--no-server", data=mixown)
            opened = tool("info", chosen, ini=multi, data=mixown)
            chose = tool("material", chosen, "--slot", "2", "Mix Base", ini=multi, data=mixown)
    finally:
        fake.terminate()
        fake.wait(30)
    check(out.returncode == 0 and "time_s" in out.stdout and (FAILED in out.stderr) == failed,
          f"{name}, the material's records failed: {out.stdout} {out.stderr}")
    if failed:
        check(made.returncode == 0 and opened.returncode == 0 and chose.returncode == 0 and
              chose.stderr.count(FAILED) == opened.stderr.count(FAILED) + 1 and
              marks(chosen) == ["0", "1"],
              f"a material chosen, its records failed: {marks(chosen)} {opened.stderr} "
              f"{chose.stdout} {chose.stderr}")

sys.exit(1 if failures else 0)
