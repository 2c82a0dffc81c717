#!/usr/bin/env python3
"""A tray made for another printer, opened on this station: in
single-material mode a model or support material other than the station's
is asked about (Yes takes the station's, No keeps the tray's while the
station knows it, else asks again and a second No refuses the tray with
message 107); in multi-material mode the tray's materials stay; a tray of
this printer is never asked about; a job type the station's material is
not built in becomes the first it is. Read-only commands leave the file as it
was. Run:
    tray_tool_reconcile_test.py TRAY_TOOL [VX_TRAY ZMU_TOOL]
"""
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import check, failures, fields  # noqa: E402
from varno_check import station as make_station  # noqa: E402

TOOL = sys.argv[1]
work = tempfile.mkdtemp(prefix="traytoolreconcile")
single = os.path.join(work, "single")
multi = os.path.join(work, "multi")
os.makedirs(single)
os.makedirs(multi)
with open(os.path.join(single, "VxStudio.ini"), "w") as f:
    f.write("[Quintrel]\r\nMultiMaterial=0\r\n")
with open(os.path.join(multi, "VxStudio.ini"), "w") as f:
    f.write("[Quintrel]\r\nMultiMaterial=1\r\n")


def station(name, machine, model, support, known=()):
    data = make_station(os.path.join(work, name), machine, model, support)
    for material in known:
        open(os.path.join(data, "Config", material + ".vmt"), "w").close()
    return data


def tool(data, ini, *args):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", ini, "--no-server"],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=dict(os.environ, VARNO_INI_DIR=ini))


made = station("made", 12, "FullCure720", "FullCure705")
original = os.path.join(work, "original.vrntf")
out = tool(made, single, "new", original)
check(out.returncode == 0, f"new: {out.stdout} {out.stderr}")

Q108 = ("question\t108\tThis tray was prepared for building with \\nModel Material FullCure720, "
        "while current Material is VeroClear.\\nDo you want to build this tray using current "
        "Material?")
Q167 = ("question\t167\tThis tray was prepared for building with \\nSupport Material FullCure705, "
        "while current Material is FullCure710.\\nDo you want to build this tray using current "
        "Material?")
Q168 = ("question\t168\tThis tray was prepared for building with \\nModel Material FullCure720 and "
        "Support Material FullCure705, while current Model Material is VeroClear and Support "
        "Material is FullCure710.\\nDo you want to build this tray using current Materials?")
Q61473 = ("question\t61473\tSome of the materials (FullCure720) used by this tray are not "
          "supported by user Varnoe Studio.")
M107 = ("message\t107\tThis Tray was designed for the VESK 415 system.\\nYou cannot open the file "
        "because you are working in Varno Studio configured for the Dovina14 system")
other = station("other", 15, "VeroClear", "FullCure705")
other_support = station("othersupport", 15, "FullCure720", "FullCure710")
other_both = station("otherboth", 15, "VeroClear", "FullCure710")
strict = station("strict", 15, "VeroClear", "FullCure705", known=("VeroClear", "VeroWhite"))
# Each row: name, station, ini, --yes, exit, what stderr says (in order; an
# empty list: nothing), the material and support printed.
ROWS = [
    ("model differs, kept", other, single, False, 1, [Q108], "FullCure720", "FullCure705"),
    ("model differs, taken", other, single, True, 0, [Q108], "VeroClear", "FullCure705"),
    ("support differs, taken", other_support, single, True, 0, [Q167], "FullCure720",
     "FullCure710"),
    ("both differ, kept", other_both, single, False, 1, [Q168], "FullCure720", "FullCure705"),
    ("both differ, taken", other_both, single, True, 0, [Q168], "VeroClear", "FullCure710"),
    ("unknown material refused", strict, single, False, 2, [Q108, Q61473, M107], None, None),
    ("unknown material taken", strict, single, True, 0, [Q108], "VeroClear", "FullCure705"),
    ("multi-material mode", other, multi, False, 0, [], "FullCure720", "FullCure705"),
    ("this printer", made, single, False, 0, [], "FullCure720", "FullCure705"),
]
for name, data, ini, yes, code, said, material, support in ROWS:
    tray = os.path.join(work, name.replace(" ", "_").replace(",", "") + ".vrntf")
    shutil.copy(original, tray)
    before = open(tray, "rb").read()
    out = tool(data, ini, "info", tray, *(["--yes"] if yes else []))
    lines = [l for l in out.stderr.splitlines() if l.startswith(("question", "message"))]
    check(out.returncode == code and len(lines) == len(said)
          and all(l.startswith(s) for l, s in zip(lines, said)),
          f"{name}: exit {out.returncode}: {out.stderr}")
    if material is None:
        check(out.stdout == "" and f"error\t{tray}\t" in out.stderr,
              f"{name}: the tray refused: {out.stdout} {out.stderr}")
    else:
        check(fields(out.stdout, "material")[:1] == [["1", material]]
              and fields(out.stdout, "support") == [[support]], f"{name}: {out.stdout}")
    check(open(tray, "rb").read() == before, f"{name}: info leaves the tray as it was")

# A command that saves the tray stores the station's printer: the next
# command asks nothing.
tray = os.path.join(work, "saved.vrntf")
shutil.copy(original, tray)
out = tool(other, single, "material", tray, "--yes")
check(out.returncode == 0 and out.stderr.startswith(Q108), f"material: {out.stdout} {out.stderr}")
out = tool(other, single, "info", tray)
check(out.returncode == 0 and out.stderr == ""
      and fields(out.stdout, "material")[:1] == [["1", "VeroClear"]],
      f"reconciled once: {out.stdout} {out.stderr}")

# The tray's job type (1, high speed) must be one the station builds its
# material in: a material of high quality only makes it 0, in either
# material mode; a material of both keeps it.
for name, modes, ini, job_type in (("hq only", 1, single, "0"), ("hq only, multi", 1, multi, "0"),
                                   ("both", 3, single, "1")):
    data = station(name.replace(" ", "").replace(",", ""), 15, "VeroClear", "FullCure705")
    with open(os.path.join(data, "Config", "VeroClear.vmt"), "w") as f:
        f.write(f"[ResinParams]\r\nEnabledModes={modes}\r\n")
    tray = os.path.join(work, name.replace(" ", "_").replace(",", "") + "_type.vrntf")
    shutil.copy(original, tray)
    out = tool(data, ini, "info", tray, "--yes")
    check(out.returncode == 0 and fields(out.stdout, "job_type") == [[job_type]],
          f"{name}: {out.stdout} {out.stderr}")

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
