#!/usr/bin/env python3
"""The layers compose_tray writes for a printer are the layers that printer
receives: a tray made with tray_tool from a real model left open (facets taken
out of openscad-testing-data's TARDIS panel, 115 mm wide) on the fixture
station, built by build_tray to the printer simulator and composed by
compose_tray with --printer naming the same simulator, gives, layer by layer,
the very pixels the simulator wrote (its model record is the model plane with
the support grid merged into it, its support record the support-material
plane; the printer holds the tray upside down). The station's head resolution
(300.5 dpi) is not the one the simulator's head steps give (300 dpi): a
composition that kept the station's scaled the panel 0.17 % longer in Y.
    printer_planes_test.py TRAY_TOOL BUILD_TRAY COMPOSE_TRAY PRINTER_SIM SOURCE_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

TOOL, BUILD_TRAY, COMPOSE, PRINTER, SOURCE = sys.argv[1:6]
sys.path.insert(0, os.path.join(SOURCE, "examples/common"))
from varno_check import check, facets_stl, failures  # noqa: E402

MODEL = "/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl"
LAYER_UM = 300  # the printer's layer: a short job
if not os.path.exists(MODEL):
    print(f"{MODEL} is not installed")
    sys.exit(77)
work = tempfile.mkdtemp(prefix="printerplanes")


def text(data):
    return data.decode("utf-8", errors="replace")


def run(args):
    done = subprocess.run(args, capture_output=True, timeout=900)
    return done.returncode, text(done.stdout), text(done.stderr)


def read_facets(path):
    """The facets of an ASCII or binary STL, each three (x, y, z) corners."""
    with open(path, "rb") as f:
        d = f.read()
    if d.lstrip().startswith(b"solid") and b"facet" in d[:512]:
        v = [tuple(float(c) for c in m)
             for m in re.findall(rb"vertex\s+(\S+)\s+(\S+)\s+(\S+)", d)]
        return [v[i:i + 3] for i in range(0, len(v) - 2, 3)]
    n = struct.unpack_from("<I", d, 80)[0]
    out = []
    for i in range(n):
        c = struct.unpack_from("<12f", d, 84 + 50 * i)
        out.append([c[3:6], c[6:9], c[9:12]])
    return out


def open_edges(facets):
    """Edges used by one facet only (the corners compared exactly)."""
    uses = {}
    for t in facets:
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            key = (min(a, b), max(a, b))
            uses[key] = uses.get(key, 0) + 1
    return sum(1 for n in uses.values() if n == 1)


def load_bmp(path):
    """(width, rows as ints, leftmost pixel the highest bit) of a 1-bit BMP."""
    with open(path, "rb") as f:
        d = f.read()
    off = struct.unpack_from("<I", d, 10)[0]
    w, h = struct.unpack_from("<ii", d, 18)
    stride = (w + 31) // 32 * 4
    rows = [int.from_bytes(d[off + y * stride: off + (y + 1) * stride], "big") >> (stride * 8 - w)
            for y in range(abs(h))]
    return rows


def cut(planes):
    """The planes (lists of row ints of one frame) cut to the rectangle that
    holds the pixels of any of them."""
    union = [0] * len(planes[0])
    for rows in planes:
        union = [a | b for a, b in zip(union, rows)]
    ys = [y for y, r in enumerate(union) if r]
    if not ys:
        return [[] for _ in planes]
    low = min((r & -r).bit_length() - 1 for r in union if r)
    return [[r >> low for r in rows[ys[0]: ys[-1] + 1]] for rows in planes]


def station(name, port):
    data = os.path.join(work, name)
    shutil.copytree(os.path.join(SOURCE, "testdata/config"), data)
    ini = os.path.join(data, "Config", "varno.ini")
    with open(ini, "rb") as f:
        ini_text = text(f.read())
    ini_text = re.sub(r"IP_ADDRESS=[^\r\n]*", "IP_ADDRESS=127.0.0.1", ini_text)
    ini_text = re.sub(r"IP_PORT=[^\r\n]*", f"IP_PORT={port}", ini_text)
    with open(ini, "w", newline="") as f:
        f.write(ini_text)
    return data


sim = None
try:
    # The panel with three facets taken out: an open mesh.
    facets = read_facets(MODEL)
    n = len(facets)
    kept = [t for i, t in enumerate(facets) if i not in (n // 7, n // 2, 5 * n // 6)]
    model = os.path.join(work, "tardis_open.stl")
    facets_stl(model, kept)
    check(open_edges(kept) >= 3, f"the model is open: {open_edges(kept)} edges of one facet")

    sim_out = os.path.join(work, "sim.txt")
    printed = os.path.join(work, "printed")
    with open(sim_out, "wb") as out:
        sim = subprocess.Popen([PRINTER, "--port", "0", "--out", printed, "--layer-um",
                                str(LAYER_UM), "--support", "Tintora390", "--materials",
                                "VeroClear"], stdout=out)
    port = None
    for _ in range(600):
        with open(sim_out, "rb") as f:
            m = re.search(r"^port (\d+)", text(f.read()), re.M)
        if m:
            port = m.group(1)
            break
        time.sleep(0.05)
    check(port is not None, "the simulator's port")

    # The tray, as a user makes it on the station.
    data = station("station_tray", port)
    tray = os.path.join(work, "open.vrntf")
    common = ["--data", data, "--ini", work, "--no-server"]
    rc, out, err = run([TOOL, "new", tray, *common])
    check(rc == 0, f"tray_tool new: {out} {err}")
    rc, out, err = run([TOOL, "insert", tray, model, "--no-orient", *common])
    check(rc == 0 and "models\t1" in out, f"tray_tool insert: {out} {err}")

    rc, out, err = run([BUILD_TRAY, tray, "--printer", f"127.0.0.1:{port}",
                        "--data", station("station_build", port)])
    check(rc == 0, f"build_tray: {err}")
    m = re.search(r"^layers sent: (\d+)", out, re.M)
    layers = int(m.group(1)) if m else 0
    seen = ""
    for _ in range(600):
        with open(sim_out, "rb") as f:
            seen = text(f.read())
        if "\nslices: " in seen:
            break
        time.sleep(0.05)
    check(re.search(r"^slices: header \d+, received \d+", seen, re.M) is not None,
          f"the simulator ended the job: {seen[-300:]}")

    composed = os.path.join(work, "composed")
    rc, out, err = run([COMPOSE, tray, composed, "--data", station("station_compose", port),
                        "--printer", f"127.0.0.1:{port}"])
    check(rc == 0 and f"layers: {layers}\n" in out and layers > 10,
          f"compose_tray: {layers} layers built, composed: {out} {err}")

    differ = []
    for k in range(layers):
        p = os.path.join(printed, f"layer_{k:05d}_plane_%d.bmp")
        c = os.path.join(composed, f"layer_{k:05d}_plane_%d.bmp")
        if not all(os.path.exists(p % i) for i in (0, 1)) or \
                not all(os.path.exists(c % i) for i in (0, 1, 2)):
            differ.append(f"layer {k}: a plane is missing")
            continue
        sent_model, sent_support = cut([load_bmp(p % 0), load_bmp(p % 1)])
        model_plane, grid, support = cut([load_bmp(c % i) for i in (0, 1, 2)])
        model_plane = [a | b for a, b in zip(model_plane, grid)]
        # The printer holds the tray upside down.
        if sent_model != model_plane[::-1] or sent_support != support[::-1]:
            count = (lambda rows: sum(r.bit_count() for r in rows))
            differ.append(f"layer {k}: sent model, support "
                          f"{[count(sent_model), count(sent_support)]}, composed "
                          f"{[count(model_plane), count(support)]}")
    check(not differ, f"{len(differ)} of {layers} layers differ: {differ[:4]}")
finally:
    if sim and sim.poll() is None:
        sim.kill()
        sim.wait()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
