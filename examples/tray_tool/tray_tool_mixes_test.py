#!/usr/bin/env python3
"""The material mixes a tray's materials allow, stored in the tray as its
"Complex Resin N" keys: on a printer of two model materials with two base
materials of the fixture mix database, every mix the database offers for
the pair (zmu_tool's list), none of its hidden ones; in the mixes' order of
the first base's share; none while the tray has one material. The marks of
the slots whose material the printer uses only in its mixes. A material whose
records name a designed mix brings the mix's unit into the tray. Run:
    tray_tool_mixes_test.py TRAY_TOOL VX_TRAY ZMU_TOOL
"""
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import add_setting, box_stl, check, failures, fields, station  # noqa: E402

TOOL, ZMU_TOOL = sys.argv[1], sys.argv[3]
work = tempfile.mkdtemp(prefix="traytoolmixes")
db = os.path.join(work, "ZMDesign")
shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "../../testdata/mixdb/ZMDesign"), db)
with open(os.path.join(work, "VxStudio.ini"), "w") as f:
    f.write(f"[Zmdesign\\Database]\r\nPath={db}\r\n")
data = station(os.path.join(work, "data"), machine=10, model="Rigid Black")
env = dict(os.environ, VARNO_INI_DIR=work)


def tool(*args, station_data=data):
    return subprocess.run([TOOL, *args, "--data", station_data, "--ini", work, "--no-server"],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=env)


def scene_values(path, prefix):
    """The values of the tray's scene keys named `prefix` N, in N order (the
    text form of the tray file)."""
    lines = open(path, newline="").read().split("\r\n")
    found = {}
    for i, line in enumerate(lines):
        if line.startswith("Name " + prefix) and i + 1 < len(lines):
            found[int(line[len("Name " + prefix):])] = lines[i + 1][len("Value "):]
    return [found[k] for k in sorted(found)]


def scene_key(path, key):
    """The value of the tray's scene key `key`, None when absent."""
    lines = open(path, newline="").read().split("\r\n")
    for i, line in enumerate(lines):
        if line == "Name " + key and i + 1 < len(lines):
            return lines[i + 1][len("Value "):]
    return None


tray = os.path.join(work, "tray.vrntf")
out = tool("new", tray)
check(out.returncode == 0 and len(fields(out.stdout, "material")) == 2,
      f"a printer of two model materials: {out.stdout} {out.stderr}")
check(scene_values(tray, "Complex Resin ") == [], "one material: no mixes")

out = tool("material", tray, "--slot", "2", "Rigid White")
check(out.returncode == 0 and fields(out.stdout, "material") == [["1", "Rigid Black"],
                                                                 ["2", "Rigid White"]],
      f"material: {out.stdout} {out.stderr}")
listed = subprocess.run([ZMU_TOOL, "list", "--root", db, "5", "Rigid Black", "Rigid White"],
                        capture_output=True, encoding="utf-8", errors="replace", env=env)
entries = [l.split("\\n") for l in listed.stdout.splitlines()]
offered = sorted(e[0] for e in entries if e[2] != "0")
hidden = [e[0] for e in entries if e[2] == "0"]
mixes = scene_values(tray, "Complex Resin ")
check(listed.returncode == 0 and offered and hidden, f"the database's list: {listed.stdout}")
check(sorted(mixes) == offered and not set(mixes) & set(hidden),
      f"the tray's mixes are the offered ones: {mixes} {offered} {hidden}")
check(scene_values(tray, "Resins Family ") == [str(len(offered))],
      f"the family count: {scene_values(tray, 'Resins Family ')}")
# Smudge and Stripes hold a quarter of Rigid Black (the database's own
# tests), Coal more: Coal comes before them.
check(mixes.index("Coal") < mixes.index("Smudge") and mixes.index("Coal") < mixes.index("Stripes"),
      f"by the first base's share: {mixes}")

out = tool("material", tray, "--slot", "2", "Rigid Black")
check(out.returncode == 0 and scene_values(tray, "Complex Resin ") == [],
      f"back to one material: no mixes: {scene_values(tray, 'Complex Resin ')}")

# A material the mixing printer builds only in its mixes (its own build
# modes lack the mixed type) is marked as such in its slot; a tray whose
# every slot holds such a material has nothing to build with: the
# assignment is refused and the tray left as it was, and a new tray of
# such loaded materials says so.
mixing = station(os.path.join(work, "mixing"), machine=10, model="Rigid Black")
for name, modes in (("Rigid Black", 255), ("Rigid White", 255), ("Mix Base", 3)):
    with open(os.path.join(mixing, "Config", name + ".vmt"), "w") as f:
        f.write(f"[ResinParams]\r\nEnabledModes={modes}\r\n")


marked = os.path.join(work, "marked.vrntf")
out = tool("new", marked, station_data=mixing)
check(out.returncode == 0 and out.stderr == "", f"new: {out.stdout} {out.stderr}")
REFUSED = "These materials can not be used together!"
# Each row: the material arguments, the exit, the materials printed (None:
# refused, the tray unchanged), the marks of the two slots.
ROWS = [
    (["--slot", "2", "Mix Base"], 0, ["Rigid Black", "Mix Base"], ["0", "1"]),
    (["--model", "Mix Base"], 1, None, ["0", "1"]),
    (["--slot", "2", "Rigid White"], 0, ["Rigid Black", "Rigid White"], ["0", "0"]),
    (["--model", "Mix Base"], 0, ["Mix Base", "Rigid White"], ["1", "0"]),
]
for args, code, materials, marks in ROWS:
    before = open(marked, "rb").read()
    out = tool("material", marked, *args, station_data=mixing)
    if materials is None:
        check(out.returncode == code and f"error\t{marked}\t{REFUSED}" in out.stderr
              and open(marked, "rb").read() == before, f"{args} refused: {out.stdout} {out.stderr}")
    else:
        check(out.returncode == code and
              [m[1] for m in fields(out.stdout, "material")] == materials,
              f"{args}: {out.stdout} {out.stderr}")
    found = (scene_key(marked, "UseResinInZMonly"), scene_key(marked, "UseResin2InZMonly"))
    check(found == tuple(marks), f"{args}: the marks {found}, not {marks}")

only_mixes = station(os.path.join(work, "onlymixes"), machine=10, model="Mix Base")
with open(os.path.join(only_mixes, "Config", "Mix Base.vmt"), "w") as f:
    f.write("[ResinParams]\r\nEnabledModes=3\r\n")
out = tool("new", os.path.join(work, "onlymixes.vrntf"), station_data=only_mixes)
check(out.returncode == 0 and out.stderr == f"message\t3008\t{REFUSED}\n"
      and fields(out.stdout, "material") == [["1", "Mix Base"], ["2", "Mix Base"]],
      f"a new tray of materials only for mixes: {out.stdout} {out.stderr}")

# A material whose records name a designed mix (a unit of the database):
# a tray of it takes the unit, its base materials the tray's slots (in the
# unit's order, zmu_tool's reading) and the mix as the one material
# offered.
designed = station(os.path.join(work, "designed"), machine=10, model="Rigid Black")
ini = os.path.join(designed, "Config", "varno.ini")
add_setting(ini, "Machine Settings", "EnabledModes=15")  # the printer builds mixed jobs
unit = os.path.join(db, "Materials", "Rigid Black_+_Rigid White", "Smudge.zmu")
for name in ("Rigid Black", "Rigid White"):
    with open(os.path.join(designed, "Config", name + ".vmt"), "w") as f:
        f.write("[ResinParams]\r\nEnabledModes=255\r\n")
with open(os.path.join(designed, "Config", "Designed.vmt"), "w") as f:
    f.write(f"[Process]\r\nModel Material Path={unit}\r\n")
read = subprocess.run([ZMU_TOOL, "read", unit], capture_output=True, encoding="utf-8",
                      errors="replace", env=env)
bases = []
for key in ("Model1", "Model2", "Model3"):
    found = [l.split("=", 1)[1] for l in read.stdout.splitlines() if l.split("=", 1)[0] == key]
    bases += [v for v in found[:1] if not v.isdigit()]
own = os.path.join(work, "designed.vrntf")
out = tool("new", own, station_data=designed)
check(out.returncode == 0, f"new: {out.stdout} {out.stderr}")
out = tool("material", own, "--model", "Designed", station_data=designed)
check(out.returncode == 0 and fields(out.stdout, "material")[0] == ["1", "Designed"],
      f"the designed material: {out.stdout} {out.stderr}")
box = os.path.join(work, "box.stl")
box_stl(box, 10, 8, 3)
out = tool("insert", own, box, station_data=designed)
check(out.returncode == 0, f"insert: {out.stdout} {out.stderr}")
out = tool("info", own, station_data=designed)
check(len(bases) == 2 and [m[1] for m in fields(out.stdout, "material")] == bases,
      f"the unit's materials in the slots: {bases} {out.stdout} {out.stderr}")
check(scene_values(own, "Complex Resin ") == ["Smudge"],
      f"the unit's mix alone: {scene_values(own, 'Complex Resin ')}")

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
