#!/usr/bin/env python3
"""The material mixes a tray's materials allow, stored in the tray as its
"Complex Resin N" keys: on a printer of two model materials with two base
materials of the fixture mix database, every mix the database offers for
the pair (zmu_tool's list), none of its hidden ones; in the mixes' order of
the first base's share; none while the tray has one material. Run:
    tray_tool_mixes_test.py TRAY_TOOL VX_TRAY ZMU_TOOL
"""
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import check, failures, fields, station  # noqa: E402

TOOL, ZMU_TOOL = sys.argv[1], sys.argv[3]
work = tempfile.mkdtemp(prefix="traytoolmixes")
db = os.path.join(work, "ZMDesign")
shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "../../testdata/mixdb/ZMDesign"), db)
with open(os.path.join(work, "VxStudio.ini"), "w") as f:
    f.write(f"[Zmdesign\\Database]\r\nPath={db}\r\n")
data = station(os.path.join(work, "data"), machine=10, model="Rigid Black")
env = dict(os.environ, VARNO_INI_DIR=work)


def tool(*args):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", work, "--no-server"],
                          capture_output=True, text=True, timeout=120, env=env)


def scene_values(path, prefix):
    """The values of the tray's scene keys named `prefix` N, in N order (the
    text form of the tray file)."""
    lines = open(path, newline="").read().split("\r\n")
    found = {}
    for i, line in enumerate(lines):
        if line.startswith("Name " + prefix) and i + 1 < len(lines):
            found[int(line[len("Name " + prefix):])] = lines[i + 1][len("Value "):]
    return [found[k] for k in sorted(found)]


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
                        capture_output=True, text=True, env=env)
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

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
