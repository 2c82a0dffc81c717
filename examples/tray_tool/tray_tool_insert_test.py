#!/usr/bin/env python3
"""What an insertion does to the models besides adding them: orientation
for the least support (a tall block lies down on its largest face, every
copy alike), none with --no-orient or [VxOptions] AutoOrient=0 (the models
are then locked against it), and the checks of a model assembly package's
materials, and the refusal of broken SLC files with their reasons. The
models' heights are read where a user reads them: the estimate's tray
height. Run:
    tray_tool_insert_test.py TRAY_TOOL VX_TRAY [ZMU_TOOL]
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import (add_setting, box_stl, check, facets_stl, failures, fields,  # noqa: E402
                         station)

TOOL, VX_TRAY = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="traytoolinsert")
data = station(os.path.join(work, "data"))
manual = os.path.join(work, "manual")
os.makedirs(manual)
with open(os.path.join(manual, "VxStudio.ini"), "w") as f:
    f.write("[VxOptions]\r\nAutoOrient=0\r\n")


def tool(*args, ini=work):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", ini, "--no-server"],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=dict(os.environ, VARNO_INI_DIR=ini))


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

# Model assembly packages: made by vx_tray from the engine's test trays, their
# comment (the materials they were made with) written again for each case.
source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testdata/trays")
for name in ("one_material.vtf", "two_materials_support.vtf", "block.stl", "arch.stl"):
    shutil.copy(os.path.join(source, name), work)
plain = os.path.join(work, "plain.vrndf")
two = os.path.join(work, "two.vrndf")
for tray, package in (("one_material.vtf", plain), ("two_materials_support.vtf", two)):
    out = subprocess.run([VX_TRAY, "pack-asm", os.path.join(work, tray), package],
                         capture_output=True, encoding="utf-8", errors="replace")
    check(out.returncode == 0, f"pack-asm {tray}: {out.stdout} {out.stderr}")


def package(name, first, second=",", third=",", support=","):
    path = os.path.join(work, name + ".vrndf")
    shutil.copy(plain, path)
    with zipfile.ZipFile(path, "a") as z:
        z.comment = f"Packed Assembly File\n{first}\n{second}\n{third}\n{support}".encode()
    return path


def materials_of(out):
    return sorted({m[2] for m in fields(out.stdout, "model")})


# A package made for VeroWhite on an empty tray: the tray takes VeroWhite and
# the package's models (which name none) with it.
tray = os.path.join(work, "package.vrntf")
tool("new", tray)
out = tool("insert", tray, package("white", "VeroWhite"))
check(out.returncode == 0 and fields(out.stdout, "models") == [["3"]]
      and materials_of(out) == ["VeroWhite"], f"a package's material: {out.stdout} {out.stderr}")
out = tool("info", tray)
check(fields(out.stdout, "material")[:1] == [["1", "VeroWhite"]]
      and not any(m[1].endswith(".vrndf") for m in fields(out.stdout, "model")),
      f"the tray's material is the package's, the package node gone: {out.stdout}")

# Refusals leave the tray byte for byte as it was (exit 2, the package named).
single = os.path.join(work, "single")
os.makedirs(single)
with open(os.path.join(single, "VxStudio.ini"), "w") as f:
    f.write("[Quintrel]\r\nMultiMaterial=0\r\n")
known = os.path.join(work, "known")
shutil.copytree(data, known)
os.makedirs(os.path.join(known, "Config", "VESK 415"), exist_ok=True)
for name in ("FullCure720", "VeroWhite", "VeroCyan", "VeroBlue"):
    open(os.path.join(known, "Config", "VESK 415", name + ".vmt"), "w").close()
crowded = os.path.join(work, "crowded.vrntf")
tool("new", crowded)
tool("insert", crowded, os.path.join(work, "tall.stl"))
out = tool("insert", crowded, two)
check(out.returncode == 0 and materials_of(out) == ["VeroCyan", "VeroWhite"],
      f"a package with its own materials: {out.stdout} {out.stderr}")
# Each row: name, package, VxStudio.ini folder, data folder, extra options,
# the message or question, whether the package is then inserted.
ROWS = [
    ("two materials in single-material mode", package("pair", "VeroWhite", "VeroCyan"), single,
     data, [], "message\t8\tYou cannot open this file because it was designed for "
     "Multi-Material build", False),
    ("a fourth material", package("blue", "VeroBlue"), work, data, [],
     "message\t61467\tYou cannot import this object", False),
    ("an unknown material declined", package("odd", "NoSuchResin"), work, known, [],
     "question\t61464\tSome of the materials (NoSuchResin) used by this part/assembly", False),
    ("an unknown material taken as the defaults", package("odd2", "NoSuchResin"), work, known,
     ["--yes"], "question\t61464\tSome of the materials (NoSuchResin)", True),
]
for name, pkg, ini, station_data, extra, said, inserted in ROWS:
    target = crowded if "fourth" in name else os.path.join(work, name.replace(" ", "_") + ".vrntf")
    if target != crowded:
        subprocess.run([TOOL, "new", target, "--data", station_data, "--ini", ini, "--no-server"],
                       capture_output=True, env=dict(os.environ, VARNO_INI_DIR=ini))
    before = open(target, "rb").read()
    out = subprocess.run([TOOL, "insert", target, pkg, *extra, "--data", station_data, "--ini",
                          ini, "--no-server"], capture_output=True, encoding="utf-8",
                         errors="replace",
                         env=dict(os.environ, VARNO_INI_DIR=ini))
    check(said in out.stderr, f"{name}: {out.stderr}")
    if inserted:
        check(out.returncode == 0 and materials_of(out) == ["FullCure720"],
              f"{name}: inserted in the tray's material: {out.stdout} {out.stderr}")
    else:
        check(out.returncode == 2 and f"error\t{pkg}\t" in out.stderr
              and open(target, "rb").read() == before,
              f"{name}: refused, the tray unchanged: {out.returncode} {out.stderr}")

# Broken SLC files, written here byte by byte: each is refused with what is
# wrong with it (exit 2, "error FILE REASON"), the tray unchanged.


def slc_bytes(thickness=0.5, layers=b"", header=b"-SLCVER 2.0 -UNIT MM -TYPE PART"):
    """Header text closed by CR LF SUB within 2048 bytes, 256 reserved bytes,
    a one-entry sampling table, then the layer records as given."""
    head = header + b" " * (2045 - len(header)) + b"\r\n\x1a" + bytes(256)
    return head + struct.pack("<b4f", 1, 0.0, thickness, 0.0, 0.0) + layers


square = struct.pack("<II", 5, 0) + b"".join(
    struct.pack("<ff", x, y) for x, y in ((0, 0), (5, 0), (5, 5), (0, 5), (0, 0)))
one_layer = struct.pack("<fI", 0.5, 1) + square
# Each row: file name, its bytes, a piece of the reason.
BROKEN = [("short.slc", b"not an slc file", "no header end within the first 2048 bytes"),
          ("no_layers.slc", slc_bytes(layers=struct.pack("<fI", 0.0, 0xFFFFFFFF)),
           "the file holds no layers"),
          ("flat.slc", slc_bytes(thickness=0.0, layers=one_layer),
           "the layer thickness is not positive"),
          ("cut.slc", slc_bytes(layers=one_layer[:30]),
           "contour 0 of layer 0 declares 5 points, more than the file holds"),
          ("falling.slc", slc_bytes(layers=one_layer + struct.pack("<fI", 0.25, 1) + square),
           "layer 1 is not above the layer before it")]
tray = os.path.join(work, "broken_slc.vrntf")
tool("new", tray)
before = open(tray, "rb").read()
for name, content, reason in BROKEN:
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(content)
    out = tool("insert", tray, path)
    errors = [l.split("\t") for l in out.stderr.splitlines() if l.startswith("error\t")]
    check(out.returncode == 2 and len(errors) == 1 and errors[0][1] == path
          and reason in errors[0][2], f"{name}: refused with its reason: {out.returncode} {out.stderr}")
check(open(tray, "rb").read() == before, "broken SLC files leave the tray unchanged")

# An SLC contour file (the toolkit reads it through the slicer) into a tray:
# the engine then reads the tray holding it, in the same process (the
# insertion's orientation, an STL model inserted with it) and in the next
# ones (placement, validation, estimate).
slc = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                   "../../testdata/fuzz/qdb_slc_read/ring_with_hole.slc")
# Each row: name, the files inserted, insert options, the models then held.
ROWS = [("SLC oriented", [slc], [], 1), ("SLC --no-orient", [slc], ["--no-orient"], 1),
        ("SLC and STL together", [slc, tall], [], 2)]
for name, files, options, count in ROWS:
    tray = os.path.join(work, name.replace(" ", "_") + ".vrntf")
    tool("new", tray)
    out = tool("insert", tray, *files, *options)
    check(out.returncode == 0 and fields(out.stdout, "models") == [[str(count)]]
          and not out.stderr.strip(), f"{name}: insert: {out.returncode} {out.stdout} {out.stderr}")
    out = tool("place", tray)
    check(out.returncode == 0 and fields(out.stdout, "placed") == [[str(count)]],
          f"{name}: placed: {out.stdout} {out.stderr}")
    out = tool("validate", tray)
    check(out.returncode == 0 and "validation\tsucceeded\t0x00" in out.stdout,
          f"{name}: validated: {out.stdout} {out.stderr}")
    check(height(tray) > 0, f"{name}: estimated")

# The scene holds a binary STL's mesh, and the orientation takes the model
# from there; a text STL it reads from the file. The same floats in both
# files must give the same turn and place. Tilted tori of triangles smaller
# than the search's grid: most collapse there, and the rest decide the turn.


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def tilted_torus(big, small, n, m, ax, ay):
    def point(i, j):
        u, v = 2 * math.pi * i / n, 2 * math.pi * j / m
        x = (big + small * math.cos(v)) * math.cos(u)
        y = (big + small * math.cos(v)) * math.sin(u)
        z = small * math.sin(v) + 20
        y, z = y * math.cos(ax) - z * math.sin(ax), y * math.sin(ax) + z * math.cos(ax)
        x, z = x * math.cos(ay) + z * math.sin(ay), -x * math.sin(ay) + z * math.cos(ay)
        return tuple(f32(c) for c in (x, y, z))
    facets = []
    for i in range(n):
        for j in range(m):
            a, b, c, d = point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)
            facets += [(a, b, c), (a, c, d)]
    return facets


def transform_rows(tray):
    lines = open(tray).read().splitlines()
    at = lines.index("Transform")
    return lines[at:at + 5]


for name, shape in (("torus", (14, 5, 160, 60, 0.7, 0.3)), ("ring", (20, 2, 90, 24, 1.2, 0.1))):
    facets = tilted_torus(*shape)
    binary, text = os.path.join(work, name + ".stl"), os.path.join(work, name + "_text.stl")
    facets_stl(binary, facets)
    with open(text, "w") as f:
        f.write("solid t\n")
        for facet in facets:
            f.write("facet normal 0 0 0\nouter loop\n")
            f.writelines("vertex %.9g %.9g %.9g\n" % p for p in facet)
            f.write("endloop\nendfacet\n")
        f.write("endsolid t\n")
    rows = []
    for model in (binary, text):
        tray = model[:-4] + ".vrntf"
        tool("new", tray)
        out = tool("insert", tray, model)
        check(out.returncode == 0, f"{name}: insert {model}: {out.stdout} {out.stderr}")
        rows.append(transform_rows(tray))
    check(rows[0] == rows[1], f"{name}: held mesh {rows[0]} against file {rows[1]}")
    check(rows[0][1:4] != ["1 0 0", "0 1 0", "0 0 1"], f"{name}: not turned: {rows[0]}")

# A package's support: a printer of several support materials ([Machine
# Settings] MultiSupport=1) builds the package with it; a printer of one keeps
# the tray's own.
for name, multi, expected in (("several supports", True, "SUP706"),
                              ("one support", False, "FullCure705")):
    supports = os.path.join(work, name.replace(" ", "_"))
    shutil.copytree(data, supports)
    if multi:
        add_setting(os.path.join(supports, "Config", "varno.ini"), "Machine Settings",
                    "MultiSupport=1")
    target = os.path.join(work, name.replace(" ", "_") + ".vrntf")
    station_tool = [TOOL, "--data", supports, "--ini", work, "--no-server"]
    subprocess.run([TOOL, "new", target, *station_tool[1:]], capture_output=True)
    out = subprocess.run([TOOL, "insert", target, package("support_" + name[:3], "FullCure720",
                                                          support="SUP706"), *station_tool[1:]],
                         capture_output=True, encoding="utf-8", errors="replace")
    check(out.returncode == 0, f"{name}: insert: {out.stdout} {out.stderr}")
    out = subprocess.run([TOOL, "info", target, *station_tool[1:]], capture_output=True,
                         encoding="utf-8", errors="replace")
    check(fields(out.stdout, "support") == [[expected]], f"{name}: {out.stdout} {out.stderr}")

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
