#!/usr/bin/env python3
"""A station that reaches its printer through the job queue client program
(LocalJQ) follows that printer. In multi-material mode the station's
further material becomes the one the tray is built in, and the program is
told once that the configuration changed: it raises its "configuration
changed" alert once, although the machine parameters are refreshed twice in
one estimate (as the tray opens and before the engine is asked), and not at
all when nothing changed. Connected to a printer's server (VarnoJQ on
loopback), a tray of a material other than the loaded one takes that
material's records from the printer's server, and the station's machine
type becomes the printer's. The client program of the station itself takes
the printer's current model and support materials into the station's
configuration as it reads the build options: the tray tool sees that change
and the program alerts once. On a tray one UV lamp can cure (a model wider
than the station's one-lamp size) the further material's records are asked
for the one-lamp variant of the job type too, on another tray not (the
stand-in client program prints what it was asked). A model of a material
mix of the tray's materials takes the mix's records from the client
program, their coating and hollow settings stored in the tray (the check,
which writes the tray as the engine reads it); a failed
call for a material's records says so (message 360). A material chosen
for a slot brings the coating and hollow settings of every mix the tray's
materials offer from the client program (once message 360 when it fails).
Run inside dbus-run-session:
    tray_tool_local_test.py TRAY_TOOL LOCALJQ VARNOJQ FAKE_JOBROSTER
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, add_setting, box_stl, check, failures, station  # noqa: E402

TOOL, LOCALJQ, VARNOJQ, FAKE = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="traytoollocal")
env = dict(os.environ, XDG_RUNTIME_DIR=work)
ALERT = ("Server configuration has been changed. The Varno Studio should  be restarted in order "
         "the configuration changes will take effect.")
data = station(os.path.join(work, "data"), machine=10, model="Rigid Black")
machine_ini = os.path.join(data, "Config", "varno.ini")
add_setting(machine_ini, "Machine Settings", "EnabledModes=15")  # the printer builds mixed jobs
ini = os.path.join(work, "ini")
os.makedirs(ini)
with open(os.path.join(ini, "VxStudio.ini"), "w") as f:
    f.write("[JobManager]\r\nUseLocal=1\r\n[Quintrel]\r\nMultiMaterial=1\r\n")


def tool(*args, bus="--session"):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", ini, bus], capture_output=True,
                          encoding="utf-8", errors="replace", timeout=300,
                          env=dict(env, VARNO_INI_DIR=ini))


def start(args, ready):
    started = subprocess.Popen(args, stdout=subprocess.PIPE, encoding="utf-8", errors="replace",
                               env=env)
    lines = Lines(started.stdout)
    seen = lines.until(ready, 10)
    check(any(l.startswith(ready) for l in seen), f"{os.path.basename(args[0])}: {seen}")
    return started, lines, seen


def stop(process):
    process.terminate()
    process.wait(30)


def ini_value(path, section, key):
    """A key of an ini file, None when absent."""
    current = None
    for line in open(path, newline="").read().replace("\r\n", "\n").split("\n"):
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
        elif current == section and line.split("=", 1)[0] == key:
            return line.split("=", 1)[1]
    return None


def scene_value(path, category, name):
    """A scene user-data value of a tray file, None when absent."""
    lines = open(path, newline="").read().split("\r\n")
    for i in range(len(lines) - 2):
        if lines[i:i + 3] and lines[i] == "Category " + category and lines[i + 1] == "Name " + name:
            return lines[i + 2][len("Value "):]
    return None


def watch_alerts():
    """A bus monitor of the client program's alerts, once it listens."""
    monitor = subprocess.Popen(["dbus-monitor", "--session",
                                "type='signal',interface='org.varno.ILoclJQnWindow',member='Alert'"],
                               stdout=subprocess.PIPE, encoding="utf-8", errors="replace", env=env)
    lines = Lines(monitor.stdout)
    check(any("NameAcquired" in l for l in lines.until("signal", 10)), "the bus monitor is on")
    return monitor, lines


def alerts(lines):
    """The client program's alerts the bus monitor saw so far, but for its
    link's (the link to no printer is tried, and found broken, on the
    program's own time)."""
    # The client program answers one call at a time: a call answered after
    # the tool's calls orders its alerts before the monitor's next read.
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.varno.LocalJQ", "--object-path",
                    "/LoclJQn", "--method", "org.varno.ILoclJQn.IsDemoMode"],
                   capture_output=True, timeout=30, env=env)
    found, line, member = [], lines.next(1), None
    while line is not None:
        if "member=" in line:
            member = line.split("member=", 1)[1]
        elif member == "Alert" and line.startswith("string"):
            text = line.split(" ", 1)[1].strip('"')
            if not text.startswith("Connection with server has been "):
                found.append(text)
            member = None
        line = lines.next(1)
    return found


box = os.path.join(work, "box.stl")
box_stl(box, 10, 8, 3)
tray = os.path.join(work, "two.vrntf")
for args in (("new", tray), ("material", tray, "--slot", "2", "Rigid White"), ("insert", tray, box)):
    out = tool(*args, bus="--no-server")
    check(out.returncode == 0, f"{args[0]}: {out.stdout} {out.stderr}")
check(ini_value(machine_ini, "Resin Type", "Resin2") is None, "no further material configured")

# The client program without a printer: the tray's second material is
# taken into the station's configuration, and the program alerts once. The
# client runs on the station of the tray tool, as a workstation's user runs
# both: without a printer it answers that station's own records.
client, _, _ = start([LOCALJQ, "--foreground", "--data", data, "--ini", ini], "ready")
monitor, monitored = watch_alerts()
try:
    for run, expected in (("first estimate", [ALERT]), ("nothing changed", [])):
        out = tool("estimate", tray)
        check(out.returncode == 0 and "message" not in out.stderr, f"{run}: {out.stdout} {out.stderr}")
        check(ini_value(machine_ini, "Resin Type", "Resin2") == "Rigid White",
              f"{run}: the station's further material {ini_value(machine_ini, 'Resin Type', 'Resin2')}")
        found = alerts(monitored)
        check(found == expected, f"{run}: alerts {found}")
finally:
    stop(client)
    stop(monitor)

# The client program connected to a printer's server of another machine type
# (both printers mix materials): a model of the tray's second material is
# built with that material's records from the printer's server (hollow,
# fewer grams of it than with the station's solid records); a tray of
# another material than the loaded one takes its records from the
# printer's server, and the station takes the printer's machine type.
printer = station(os.path.join(work, "printer"), machine=14)
# The printer builds the material hollow (its inside a sparse grid), the
# station solid.
with open(os.path.join(printer, "Config", "Rigid White.vmt"), "w") as f:
    f.write("[Hollow]\r\nDo Hollow=1\r\nGrid SpaceX=3\r\nGrid SpaceY=3\r\n")
server, _, seen = start([VARNOJQ, "--foreground", "--data", printer, "--ini",
                         os.path.join(work, "sini"), "--link-port", "0"], "ready")
port = [l.split()[-1] for l in seen if l.startswith("link port")]
check(len(port) == 1, f"the server's link port: {seen}")
client, _, _ = start([LOCALJQ, "--foreground", "--data", os.path.join(work, "cdata"), "--ini",
                      os.path.join(work, "cini"), "--server", "127.0.0.1:" + "".join(port)], "ready")
try:
    big = os.path.join(work, "big.stl")
    box_stl(big, 30, 30, 12)
    hollowed = os.path.join(work, "hollowed.vrntf")
    for args in (("new", hollowed), ("material", hollowed, "--slot", "2", "Rigid White"),
                 ("insert", hollowed, box, big)):
        out = tool(*args, bus="--no-server")
        check(out.returncode == 0, f"{args[0]}: {out.stdout} {out.stderr}")
    with open(hollowed, newline="") as f:
        text = f.read()
    head, _, tail = text.rpartition("Name VxMaterial\r\nValue Rigid Black")
    with open(hollowed, "w", newline="") as f:  # the big model in the second material
        f.write(head + "Name VxMaterial\r\nValue Rigid White" + tail)
    grams = {}
    for bus in ("--no-server", "--session"):
        out = tool("estimate", hollowed, bus=bus)
        figures = dict(l.split("=", 1) for l in out.stdout.splitlines() if "=" in l)
        check(out.returncode == 0 and "model2_g" in figures, f"{bus}: {out.stdout} {out.stderr}")
        grams[bus] = float(figures.get("model2_g", "0"))
    check(0 < grams["--session"] < 0.8 * grams["--no-server"],
          f"the second material's records from the printer: {grams}")
    other = os.path.join(work, "other.vrntf")
    shutil.copy(tray, other)
    out = tool("material", other, "--model", "Rigid White", bus="--no-server")
    check(out.returncode == 0, f"material: {out.stdout} {out.stderr}")
    check(ini_value(machine_ini, "Machine Settings", "Machine Type") == "10", "a station of type 10")
    # (The records a tray takes are in its file once a command that
    # prepares it for the engine writes it: the check.)
    alone = os.path.join(work, "alone.vrntf")
    shutil.copy(other, alone)
    out = tool("validate", alone, bus="--no-server")
    check(out.returncode == 0 and scene_value(alone, "Rigid White", "Do Hollow") == "0",
          f"the station's records: {scene_value(alone, 'Rigid White', 'Do Hollow')} {out.stderr}")
    out = tool("validate", other)
    check(out.returncode == 0, f"checked through the printer's server: {out.stdout} {out.stderr}")
    check(scene_value(other, "Rigid White", "Do Hollow") == "1",
          f"the printer's records: hollow {scene_value(other, 'Rigid White', 'Do Hollow')}")
    check(ini_value(machine_ini, "Machine Settings", "Machine Type") == "14",
          f"the printer's machine type: {ini_value(machine_ini, 'Machine Settings', 'Machine Type')}")
    # The client program of this station (its data folder the station's)
    # takes the printer's current materials into the station's
    # configuration as it reads the build options (at its start, and when
    # the tray tool asks): a change of the printer's while it runs is seen
    # by the tray tool, which alerts once.
    # A real process record to make a mix's of (below).
    reply = subprocess.run(["gdbus", "call", "--session", "--dest", "org.varno.VarnoJQ",
                            "--object-path", "/JobRoster", "--method",
                            "org.varno.IJobRoster.GetResinParams", "Rigid White", "", "0"],
                           capture_output=True, encoding="utf-8", errors="replace", timeout=30,
                           env=env)
    record = bytearray(int(b, 16) for b in re.findall(r"0x([0-9a-f]{2})", reply.stdout))[:9023]
    check(len(record) == 9023, f"a material's records: {reply.stdout[:200]} {reply.stderr}")
    stop(client)
    client, _, _ = start([LOCALJQ, "--foreground", "--data", data, "--ini",
                          os.path.join(work, "cini"), "--server", "127.0.0.1:" + "".join(port)],
                         "ready")
    out = tool("estimate", tray)
    check(out.returncode == 0, f"estimate before the printer's change: {out.stdout} {out.stderr}")
    # The printer's current materials now are others, each of its listings
    # (its support materials in its model's folder).
    printer_ini = os.path.join(printer, "Config", "varno.ini")
    with open(printer_ini, newline="") as f:
        text = f.read()
    with open(printer_ini, "w", newline="") as f:
        f.write(text.replace("Color=FullCure720\r\n", "Color=Rigid White\r\n")
                .replace("Support=FullCure705\r\n", "Support=FullCure706\r\n"))
    os.makedirs(os.path.join(printer, "Config", "Mixora40", "Support"))
    with open(os.path.join(printer, "Config", "Mixora40", "Support", "FullCure706.vmt"), "w") as f:
        f.write("[Support]\r\n")
    monitor, monitored = watch_alerts()
    try:
        check(ini_value(machine_ini, "Resin Type", "Color") != "Rigid White", "the station's own")
        out = tool("estimate", tray)
        check(out.returncode == 0, f"estimate after the printer's change: {out.stdout} {out.stderr}")
        # (The link's own alerts come too.)
        found = alerts(monitored)
        check(found.count(ALERT) == 1, f"the printer's current materials: alerts {found}")
        check([ini_value(machine_ini, "Resin Type", k) for k in ("Color", "Support")] ==
              ["Rigid White", "FullCure706"],
              f"the printer's current materials: {open(machine_ini).read()}")
    finally:
        stop(monitor)
    # The tray is this printer's once a command writes it (an estimate
    # leaves the file as it was).
    out = tool("material", tray)
    check(out.returncode == 0 and "machine\t14\t" in out.stdout,
          f"the tray of the printer: {out.stdout} {out.stderr}")
finally:
    stop(client)
    stop(server)

# Models 25 mm wide or more are cured by one lamp.
add_setting(machine_ini, "High Speed", "Min Part X for 1 UV=25")
for name, path, one_lamp in (("small models", tray, False), ("a 30 mm model", hollowed, True)):
    fake, fake_lines, _ = start([FAKE, "--local"], "ready")
    try:
        out = tool("estimate", path)
        check(out.returncode == 0, f"{name}: {out.stdout} {out.stderr}")
    finally:
        stop(fake)
    modes = [int(c[3]) for c in (l.split("\t") for l in iter(lambda: fake_lines.next(1), None))
             if c[:2] == ["GetResinParams", "Rigid White"] and len(c) > 3]
    check(any(m & 8 == 0 for m in modes) and any(m & 8 for m in modes) == one_lamp,
          f"{name}: the second material's records asked in the modes {modes}")

# A model of a mix of the tray's two materials (the fixture mix database's
# "Coal"): the mix's records are asked of the client program with its two
# bases, and the coating and hollow settings of its answer go into the tray
# under the mix's name. A client program failing a material's records (a
# further material's, a mix's) leaves the station's records and says so.
db = os.path.join(work, "ZMDesign")
shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "../../testdata/mixdb/ZMDesign"), db)
with open(os.path.join(ini, "VxStudio.ini"), "a", newline="") as f:
    f.write(f"[Zmdesign\\Database]\r\nPath={db}\r\n")
mixed = os.path.join(work, "mixed.vrntf")
with open(tray, newline="") as f:
    text = f.read()
with open(mixed, "w", newline="") as f:
    f.write(text.replace("Name VxMaterial\r\nValue Rigid Black", "Name VxMaterial\r\nValue Coal"))
# The mix's process record (the printer's record of a material): hollow,
# two coatings with their glossy thicknesses.
record[539] = 1
struct.pack_into("<i", record, 692, 2)
for i, (name, thick) in enumerate((("Rigid White", (0.1, 0.2, 0.3)),
                                   ("Rigid Black", (0.4, 0.5, 0.6)))):
    struct.pack_into("<3f", record, 696 + 24 * i, *thick)
    record[936 + 100 * i:936 + 100 * (i + 1)] = name.encode().ljust(100, b"\0")
complex_file = os.path.join(work, "coal.rec")
with open(complex_file, "wb") as f:
    f.write(record)
FAILED = "message\t360\tCan't connect to Zuz Erevevu\\nPress OK to resume"
# Each row: the tray, the stand-in's options, whether message 360 comes.
for path, options, failed in ((mixed, ["--complex", complex_file], False),
                              (mixed, ["--fail", "GetComplexResinParams"], True),
                              (tray, ["--fail", "GetResinParams"], True)):
    fake, fake_lines, _ = start([FAKE, "--local", *options], "ready")
    try:
        # The check writes the tray as the engine reads it.
        out = tool("validate", path)
    finally:
        stop(fake)
    calls = [l.split("\t") for l in iter(lambda: fake_lines.next(1), None)]
    check(out.returncode == 0 and (FAILED in out.stderr) == failed,
          f"{options}: {out.stdout} {out.stderr}")
    if failed:
        continue
    asked = [c[1:3] + c[4:] for c in calls if c[0] == "GetComplexResinParams"]
    check(asked and all(a == ["Rigid Black,Rigid White", "Coal", "0"] for a in asked),
          f"the mix's records asked: {calls}")
    found = [scene_value(mixed, "Coal", k) for k in
             ("Do Coating", "Do Hollow", "Coating Material", "Coating Thickness",
              "Coating Material1", "Coating Thickness1")]
    check(found == ["2", "1", "Rigid White", "0.10, 0.20, 0.30", "Rigid Black", "0.40, 0.50, 0.60"],
          f"the mix's settings in the tray: {found}")

# A material chosen for a tray slot: the coating and hollow settings of
# every mix the tray's materials offer are asked of the client program (job
# type 3, without handing the records to the engine) and stored under the
# mix's name; a client program failing the call says so once, however many
# mixes there are.
for options, failed in ((["--complex", complex_file], False),
                        (["--fail", "GetComplexResinParams"], True)):
    chosen = os.path.join(work, "chosen.vrntf")
    shutil.copy(tray, chosen)
    fake, fake_lines, _ = start([FAKE, "--local", *options], "ready")
    try:
        out = tool("material", chosen, "--slot", "2", "Rigid White")
    finally:
        stop(fake)
    asked = [c[1:] for c in (l.split("\t") for l in iter(lambda: fake_lines.next(1), None))
             if c[0] == "GetComplexResinParams"]
    check(out.returncode == 0 and out.stderr.count(FAILED) == (1 if failed else 0),
          f"material {options}: {out.stdout} {out.stderr}")
    if failed:
        check(len({a[1] for a in asked}) == 1, f"a failing client program asked for one mix: {asked}")
        continue
    # Each mix the tray now offers, once.
    offered = []
    while scene_value(chosen, "Resin Type", f"Complex Resin {len(offered) + 1}") is not None:
        offered.append(scene_value(chosen, "Resin Type", f"Complex Resin {len(offered) + 1}"))
    check("Coal" in offered and asked == [["Rigid Black,Rigid White", m, "3", "1"] for m in offered],
          f"the mixes' settings asked: {asked} for {offered}")
    found = [scene_value(chosen, "Coal", k) for k in
             ("Do Coating", "Do Hollow", "Coating Material", "Coating Thickness1")]
    check(found == ["2", "1", "Rigid White", "0.40, 0.50, 0.60"],
          f"the mix's settings stored with the material: {found}")

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
