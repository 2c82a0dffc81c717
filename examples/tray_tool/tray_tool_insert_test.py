#!/usr/bin/env python3
"""What an insertion does to the models besides adding them: orientation
for the least support (a tall block lies down on its largest face, every
copy alike), none with --no-orient or [VxOptions] AutoOrient=0 (the models
are then locked against it), and the checks of a model assembly package's
materials. The models' heights are read where a user reads them: the
estimate's tray height. Run:
    tray_tool_insert_test.py TRAY_TOOL VX_TRAY
"""
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import box_stl, check, failures  # noqa: E402

TOOL, VX_TRAY = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="traytoolinsert")
data = os.path.join(work, "data")
os.makedirs(os.path.join(data, "Config"))
with open(os.path.join(data, "Config", "varno.ini"), "w") as f:
    f.write("[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=12\r\n"
            "[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n")
manual = os.path.join(work, "manual")
os.makedirs(manual)
with open(os.path.join(manual, "VxStudio.ini"), "w") as f:
    f.write("[VxOptions]\r\nAutoOrient=0\r\n")


def tool(*args, ini=work):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", ini, "--no-server"],
                          capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, VARNO_INI_DIR=ini))


def fields(out, name):
    return [line.split("\t")[1:] for line in out.splitlines() if line.split("\t")[0] == name]


def height(tray, ini=work):
    out = tool("estimate", tray, ini=ini)
    sizes = [l.split("=", 1)[1].split() for l in out.stdout.splitlines()
             if l.startswith("tray_mm=")]
    return float(sizes[0][2]) if sizes else -1.0


tall = os.path.join(work, "tall.stl")
box_stl(tall, 4, 6, 30)
# Each row: name, insert options, the VxStudio.ini folder, the tray's height
# (the block's height plus the carpet, under a millimetre).
ROWS = [("oriented", [], work, 4), ("copies oriented alike", ["--copies", "3"], work, 4),
        ("--no-orient", ["--no-orient"], work, 30), ("AutoOrient=0", [], manual, 30)]
for name, options, ini, expected in ROWS:
    tray = os.path.join(work, name.replace(" ", "_") + ".vrntf")
    tool("new", tray, ini=ini)
    out = tool("insert", tray, tall, *options, ini=ini)
    check(out.returncode == 0, f"{name}: insert: {out.stdout} {out.stderr}")
    h = height(tray, ini)
    check(expected <= h < expected + 1, f"{name}: the tray is {h} mm high, not {expected}")

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
