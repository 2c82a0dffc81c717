#!/usr/bin/env python3
"""The tray templates of a station: a new tray is its material's template
with the tray boxes of the station's "trays.cfg" (or of the job queue
server's copy), and a change of material brings the new material's tray;
the models keep their distance from the tray's far edge. The trays are
read back from their files (the text form of the template), and the tray
node is no model of the job: placement and estimate see the plate only.
Run inside dbus-run-session:
    tray_tool_template_test.py TRAY_TOOL FAKE_JOBROSTER
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, box_stl, check, failures, fields  # noqa: E402
from varno_check import station as make_station  # noqa: E402

TOOL, FAKE = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="traytooltemplate")
root = os.path.join(work, "root")
models = os.path.join(root, "Template", "Models")
os.makedirs(models)
with open(os.path.join(work, "VxStudio.ini"), "w") as f:
    f.write(f"[Env]\r\nQR_ROOT={root}\r\n")
env = dict(os.environ, VARNO_INI_DIR=work, XDG_RUNTIME_DIR=work)


def station(name, trays):
    """A data folder of a one-material printer; `trays` the bytes of its
    "trays.cfg" (None: no file)."""
    data = make_station(os.path.join(work, name))
    if trays is not None:
        with open(os.path.join(data, "trays.cfg"), "wb") as f:
            f.write(trays)
    return data


def tool(data, *args, server="--no-server"):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", work, server],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=env)


def trays_cfg(records):
    """The class library's archive of a string-to-object map of tray
    records, written out by hand: the map's class and count, then each key
    and its record (the first with its class, the others with the class's
    number 3), a record being its file name and the twelve floats of its
    two boxes."""
    def text(s):
        b = s.encode()
        return bytes([len(b)]) + b

    def new_class(name):
        return struct.pack("<HHH", 0xFFFF, 0, len(name)) + name.encode()

    out = new_class("CMapStringToOb") + struct.pack("<H", len(records))
    for i, (key, file, box, box_v) in enumerate(records):
        out += text(key) + (new_class("CTrayData") if i == 0 else struct.pack("<H", 0x8003))
        out += text(file) + struct.pack("<12f", *box, *box_v)
    return out


def read_tray(path):
    """The tray node's corners and each model's translation (x, y, z) of a
    tray file in the text form."""
    lines = open(path, newline="").read().split("\r\n")
    attrs, moves, file = {}, [], ""
    for i, line in enumerate(lines):
        if line.startswith("File "):
            file = line
        if line.startswith("Name Vx") and i + 1 < len(lines):
            attrs[line[5:]] = lines[i + 1][6:]
        if line == "Transform" and not file.endswith("base.stl"):
            moves.append(tuple(float(lines[i + r].split()[3]) for r in (1, 2, 3)))
    return attrs, moves


def template(name, tray_max):
    """A template tray in the text form of the tray format: only its tray
    node, on a plate model, with its own far corner `tray_max`."""
    lines = ["QuintrelV01.00APC" + " " * 45, "Scen V01.00 Id 1 Parent 0 Size 1",
             "Name template", "Extb V01.01 Id 2 Parent 1 Size 12", "File ../../base.stl",
             "Name ", "Center 0 0 0", "X Axis 1 0 0", "Y Axis 0 1 0", "Z Axis 0 0 1",
             "Transform", "1 0 0 0", "0 1 0 0", "0 0 1 0", "0 0 0 1", "Visible TRUE"]
    for i, (key, value) in enumerate((("VxType", "Tray"), ("VxTrayMin", "0,0,0"),
                                      ("VxTrayMax", tray_max))):
        lines += [f"Attr V01.00 Id {3 + i} Parent 2 Size 2", f"Name {key}", f"Value {value}"]
    lines.append("END  V01.00 Id 6 Parent 0 Size 0")
    path = os.path.join(models, name)
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return path


box_stl(os.path.join(root, "base.stl"), 300, 300, 2)
box_stl(os.path.join(work, "plate.stl"), 60, 30, 10)
plate = os.path.join(work, "plate.stl")
# The templates' own corners are wide; the station's records decide.
wide = template("10Inch VESK 415 FullCure720HS.vrntf", "290,290,200")
narrow = template("10Inch VESK 415 VeroClearHS.vrntf", "290,290,200")
RECORDS = [("10inch vesk 415 fullcure720hs.vrntf", "base.stl", (0, 0, 0, 120, 100, 150),
            (0, 0, 0, 120, 100, 150)),
           ("10inch vesk 415 veroclearhs.vrntf", "base.stl", (0, 0, 0, 40, 40, 150),
            (0, 0, 0, 40, 40, 120))]
data = station("station", trays_cfg(RECORDS))

# A new tray is its material's template; it says so and keeps saying so.
tray = os.path.join(work, "tray.vrntf")
out = tool(data, "new", tray)
check(out.returncode == 0 and fields(out.stdout, "template") == [[wide]]
      and fields(out.stdout, "material") == [["1", "FullCure720"]],
      f"new from the template: {out.stdout} {out.stderr}")
out = tool(data, "info", tray)
check(fields(out.stdout, "template") == [[wide]] and fields(out.stdout, "models") == [["0"]],
      f"info of a new tray: the template, no model: {out.stdout} {out.stderr}")
attrs, _ = read_tray(tray)
check(attrs.get("VxTrayMin") == "0 , 0 , 0" and attrs.get("VxTrayMax") == "120 , 100 , 150"
      and attrs.get("VxTrayMaxV") == "120 , 100 , 150",
      f"the station's record on the tray node: {attrs}")
out = tool(data, "insert", tray, plate)
check(out.returncode == 0 and fields(out.stdout, "models") == [["1"]],
      f"insert: {out.stdout} {out.stderr}")
out = tool(data, "place", tray)
check(out.returncode == 0 and fields(out.stdout, "placed") == [["1"]]
      and fields(out.stdout, "outside") == [["0"]],
      f"the tray node is not placed: {out.stdout} {out.stderr}")
estimate = tool(data, "estimate", tray)
figures = dict(line.split("=", 1) for line in estimate.stdout.splitlines())
# The plate is 60 x 30 x 10 mm: 18 cm3 of model; the 300 x 300 tray plate
# would be ten times that.
check(estimate.returncode == 0 and 5 < float(figures.get("model_g", "0")) < 60,
      f"the estimate holds the plate only: {estimate.stdout} {estimate.stderr}")
_, before = read_tray(tray)

# Another material brings its template's 40 x 40 tray; the plate keeps its
# distance from the far edge (100 -> 40: 60 mm nearer the origin).
out = tool(data, "material", tray, "--model", "VeroClear")
check(out.returncode == 0 and fields(out.stdout, "template") == [[narrow]],
      f"material: {out.stdout} {out.stderr}")
attrs, after = read_tray(tray)
check(attrs.get("VxTrayMax") == "40 , 40 , 150" and attrs.get("VxTrayMaxV") == "40 , 40 , 120",
      f"the second record on the tray node: {attrs}")
check(len(before) == 1 and len(after) == 1 and abs(after[0][1] - (before[0][1] - 60)) < 1e-3
      and after[0][0] == before[0][0] and after[0][2] == before[0][2],
      f"the plate moved with the far edge: {before} {after}")

# A material without a record keeps the tray as it is, and says none.
out = tool(data, "material", tray, "--model", "VeroBlue")
check(out.returncode == 0 and fields(out.stdout, "template") == [["none"]],
      f"no template for the material: {out.stdout} {out.stderr}")

# No templates file, or a damaged one: an empty tray, no template, no error.
for name, trays in (("none", None), ("damaged", trays_cfg(RECORDS)[:40]),
                    ("foreign", b"not an archive at all")):
    empty = os.path.join(work, f"{name}.vrntf")
    out = tool(station(name, trays), "new", empty)
    check(out.returncode == 0 and fields(out.stdout, "template") == [["none"]]
          and out.stderr == "", f"{name}: {out.returncode} {out.stdout} {out.stderr}")

# The job queue server's templates come before the station's: its record
# for the first material is the small tray.
served = os.path.join(work, "served.cfg")
with open(served, "wb") as f:
    f.write(trays_cfg([("10inch vesk 415 fullcure720hs.vrntf", "base.stl",
                        (0, 0, 0, 40, 40, 150), (0, 0, 0, 40, 40, 150))]))
fake = subprocess.Popen([FAKE, "--trays", served], stdout=subprocess.PIPE, encoding="utf-8",
                        errors="replace", env=env)
lines = Lines(fake.stdout)
try:
    check(lines.next(10) == "ready", "the stand-in is ready")
    tray2 = os.path.join(work, "served.vrntf")
    out = tool(data, "new", tray2, server="--session")
    calls = [l.split("\t")[0] for l in iter(lambda: lines.next(0.5), None)]
finally:
    fake.terminate()
    fake.wait()
attrs, _ = read_tray(tray2)
check(fields(out.stdout, "template") == [[wide]] and "GetTraysData" in calls
      and attrs.get("VxTrayMax") == "40 , 40 , 150",
      f"the server's record made the tray: {out.stdout} {out.stderr} {calls} {attrs}")

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
