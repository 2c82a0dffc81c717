#!/usr/bin/env python3
"""The units check of an insertion: a part far smaller than [VxOptions]
InsertMinSize (or larger than InsertMaxSize) was probably drawn in other
units; the user is asked once a file (copies and assembly parts alike) and
a Yes converts it. The engine must build the converted size: each tray's
extents as the estimate prints them equal those of a twin tray holding the
same boxes written in millimetres by this script (or unconverted when the
answer is No). Run:
    tray_tool_units_test.py TRAY_TOOL
"""
import os
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import box_stl, check, failures, fields, station  # noqa: E402

TOOL = sys.argv[1]
work = tempfile.mkdtemp(prefix="traytoolunits")
data = station(os.path.join(work, "data"))
INI = {}
for name, options in (("plain", ""), ("min", "InsertMinSize=12\r\n"),
                      ("max", "InsertMaxSize=5\r\n")):
    INI[name] = os.path.join(work, name)
    os.makedirs(INI[name])
    with open(os.path.join(INI[name], "VxStudio.ini"), "w") as f:
        f.write("[VxOptions]\r\n" + options)


def tool(*args, ini):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", ini, "--no-server"],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=dict(os.environ, VARNO_INI_DIR=ini))


def extents(tray, ini):
    out = tool("estimate", tray, ini=ini)
    sizes = [l.split("=", 1)[1].split() for l in out.stdout.splitlines()
             if l.startswith("tray_mm=")]
    check(len(sizes) == 1, f"estimate {tray}: {out.stdout} {out.stderr}")
    return [float(v) for v in sizes[0]] if sizes else []


def model(name, x, y, z):
    path = os.path.join(work, name + ".stl")
    box_stl(path, x, y, z)
    return path


INCH = 25.4
# Low parts: an assembly's estimate slices every layer, and the checks need
# the converted sizes, not the height. The assembly's other part stands
# taller than the first, so that its own conversion shows in the extents.
small = (1, 0.75, 0.1)      # an inch part read as millimetres
tiny = (0.1, 0.1, 0.08)     # too small even in inches
other = (0.6, 0.4, 0.15)
FILES = {"small": model("small", *small), "tiny": model("tiny", *tiny),
         "other": model("other", *other), "cube": model("cube", 10, 10, 10),
         "small_mm": model("small_mm", *[v * INCH for v in small]),
         "tiny_mm": model("tiny_mm", *[v * INCH for v in tiny]),
         "other_mm": model("other_mm", *[v * INCH for v in other])}
ASK_INCH = ("This part is very small. It is possible that this is an Inch part\\nand you are "
            "working in Millimeter.\\n\\nDo you want to convert the part to Inch ?")

# Each row: name, files, options, ini, answer yes, the questions and messages
# expected on stderr, exit code, the twin tray (files, options) made in the
# plain ini.
ROWS = [
    ("inch copies, converted", ["small"], ["--copies", "3"], "min", True,
     [("question", "1100", ASK_INCH)], 0, (["small_mm"], ["--copies", "3"])),
    ("inch, declined", ["small"], [], "min", False,
     [("question", "1100", ASK_INCH)], 1, (["small"], [])),
    ("too small even in inches", ["tiny"], [], "min", True,
     [("question", "1101", "This part is too small even in Inch\\n\\nDo you still want to "
       "convert the part to Inch ?")], 0, (["tiny_mm"], [])),
    ("assembly asked once, every part converted", ["small", "other"], ["--assembly"], "min", True,
     [("question", "1100", ASK_INCH)], 0, (["small_mm", "other_mm"], ["--assembly"])),
    ("very big, millimetres the smallest unit", ["cube"], [], "max", True,
     [("message", "1105", "This part is very big. You are working in Millimeter.\\nMillimeter "
       "is the smallest available unit.")], 0, (["cube"], [])),
    ("no limits set", ["small"], [], "plain", True, [], 0, (["small"], [])),
]
for i, (name, files, options, ini, yes, said, code, twin) in enumerate(ROWS):
    tray = os.path.join(work, f"row{i}.vrntf")
    tool("new", tray, ini=INI[ini])
    out = tool("insert", tray, *[FILES[f] for f in files], *options,
               *(["--yes"] if yes else []), ini=INI[ini])
    check(out.returncode == code, f"{name}: exit {out.returncode}: {out.stdout} {out.stderr}")
    shown = [tuple(l.split("\t", 2)) for l in out.stderr.splitlines()
             if l.split("\t")[0] in ("question", "message")]
    check(shown == said, f"{name}: said {shown}")
    twin_tray = os.path.join(work, f"twin{i}.vrntf")
    tool("new", twin_tray, ini=INI["plain"])
    made = tool("insert", twin_tray, *[FILES[f] for f in twin[0]], *twin[1], ini=INI["plain"])
    check(made.returncode == 0, f"{name}: twin: {made.stdout} {made.stderr}")
    got, want = extents(tray, INI[ini]), extents(twin_tray, INI["plain"])
    check(len(got) == 3 and len(want) == 3 and
          all(abs(a - b) <= 0.11 for a, b in zip(got, want)),
          f"{name}: the engine builds {got} mm, the millimetre twin {want} mm")
    models = fields(tool("info", tray, ini=INI[ini]).stdout, "model")
    check(len(models) == len(fields(made.stdout, "model")), f"{name}: models {models}")

print("failures:", len(failures))
sys.exit(1 if failures else 0)
