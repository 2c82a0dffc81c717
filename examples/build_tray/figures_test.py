#!/usr/bin/env python3
"""One set of figures for a job built with build_tray to the printer simulator,
row by row over the fixture trays, without a station (the built-in record) and
on the fixture station (testdata/config: a simple carpet, 16 um layers):
- the job header announces the slices the printer receives, the carpet being
  one of them, so the printer is never left waiting for a slice;
- the material each layer laid (the consumption less the heads' maintenance)
  agrees with the estimate's within 10 %, and the model material's with the
  models' mesh volume (admesh) weighed by the material rule;
- a tray with a bridge prints support material under it (counted in the
  planes the simulator wrote).
    figures_test.py BUILD_TRAY PRINTER_SIM SOURCE_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

BUILD_TRAY, PRINTER, SOURCE = sys.argv[1:4]
sys.path.insert(0, os.path.join(SOURCE, "examples/common"))
from varno_check import check, failures  # noqa: E402

TRAYS = os.path.join(SOURCE, "testdata/trays")
work = tempfile.mkdtemp(prefix="figures")


def set_bits(path, rows=None):
    """Set pixels of a 1-bit BMP (optionally only of the rows in `rows`)."""
    with open(path, "rb") as f:
        d = f.read()
    off = struct.unpack_from("<I", d, 10)[0]
    w, h = struct.unpack_from("<ii", d, 18)
    stride = (w + 31) // 32 * 4
    n = 0
    for y in range(abs(h)) if rows is None else rows:
        row = d[off + y * stride: off + y * stride + (w + 7) // 8]
        n += sum(bin(b).count("1") for b in row)
    return n


def mesh_volume(stl):
    out = subprocess.run(["admesh", stl], capture_output=True, encoding="utf-8",
                         errors="replace").stdout
    return float(re.search(r"Volume\s*:\s*([0-9.]+)", out).group(1))


def figures(out):
    """{name: (used, used maintenance, estimated, estimated maintenance)} in g."""
    rx = re.compile(r"^(model material \d|support material): ([0-9.]+) g \(estimated ([0-9.]+) g\), "
                    r"maintenance ([0-9.]+) g \(estimated ([0-9.]+) g\)$")
    got = {}
    for line in out.splitlines():
        m = rx.match(line)
        if m:
            used, est, used_m, est_m = (float(m.group(i)) for i in range(2, 6))
            got[m.group(1)] = (used, used_m, est, est_m)
    return got


def near(a, b, share=0.10, floor=0.1):
    # Figures are printed to 0.1 g: a tenth of a gram is within reach too.
    return abs(a - b) <= max(share * max(abs(a), abs(b)), floor)


# name, tray, station (None: the built-in record), build_tray options,
# simulator options, written planes wanted, carpet packets, materials
ROWS = [
    ("one material, built-in record", "one_material.vtf", None, ["--layer", "0.5"], [], True, 0,
     ["model material 1", "support material"]),
    ("two materials, built-in record", "two_materials_support.vtf", None, ["--layer", "0.5"],
     ["--materials", "VeroWhite,VeroCyan"], False, 0,
     ["model material 1", "model material 2", "support material"]),
    ("one material, fixture station", "one_material.vtf", "config", ["--layer", "0.04"],
     ["--support", "Tintora390", "--materials", "VeroClear"], False, 1,
     ["model material 1", "support material"]),
]

try:
    for name, tray, station, options, sim_options, planes, carpets, materials in ROWS:
        printed = os.path.join(work, "printed")
        shutil.rmtree(printed, ignore_errors=True)
        sim_out = open(os.path.join(work, "sim.txt"), "w+")
        sim = subprocess.Popen([PRINTER, "--port", "0", *sim_options] +
                               (["--out", printed] if planes else []), stdout=sim_out,
                               encoding="utf-8", errors="replace")
        port = None
        for _ in range(100):
            with open(sim_out.name, encoding="utf-8", errors="replace") as f:
                m = re.search(r"^port (\d+)", f.read(), re.M)
            if m:
                port = m.group(1)
                break
            time.sleep(0.05)
        args = [BUILD_TRAY, os.path.join(TRAYS, tray), "--printer", f"127.0.0.1:{port}", *options]
        if station:
            data = os.path.join(work, "data")
            shutil.rmtree(data, ignore_errors=True)
            shutil.copytree(os.path.join(SOURCE, "testdata", station), data)
            args += ["--data", data]
        built = subprocess.run(args, capture_output=True, encoding="utf-8", errors="replace",
                               timeout=600)
        text = ""
        for _ in range(200):
            with open(sim_out.name, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if "\nslices: " in text:
                break
            time.sleep(0.05)
        sim.kill()
        sim.wait()
        check(built.returncode == 0, f"{name}: built: {built.stderr}")
        layers = int(re.search(r"^layers sent: (\d+)", built.stdout, re.M).group(1))
        m = re.search(r"^slices: header (\d+), received (\d+), carpet (\d+), last layer (\d+)$",
                      text, re.M)
        check(m is not None, f"{name}: the simulator's slice count: {text}")
        if m:
            header, received, carpet, last = (int(g) for g in m.groups())
            check(header == received, f"{name}: header {header} slices, {received} received")
            check(carpet == carpets and received == layers + carpets and last == layers - 1,
                  f"{name}: {received} packets, {carpet} carpet, last layer {last}, "
                  f"{layers} layers sent")
        got = figures(built.stdout)
        print(name, layers, got, m.groups() if m else None)
        check(sorted(got) == sorted(materials), f"{name}: material lines {built.stdout}")
        for material, (used, used_m, est, est_m) in got.items():
            check(near(used - used_m, est - est_m),
                  f"{name}: {material} laid {used - used_m:.1f} g, estimated {est - est_m:.1f} g")
        if planes:
            # Under the arch's bridge (from 6 mm up) at 3 mm: support material,
            # the simulator's second plane of the layer.
            layer = int(3 / 0.5)
            support = set_bits(os.path.join(printed, f"layer_{layer:05d}_plane_1.bmp"))
            check(support > 0, f"{name}: support material under the bridge at 3 mm: {support}")
            # The models' mesh volume weighed as the built-in record does
            # (station defaults: additive 4, division 8272, evaporation
            # 1.031) against the model material laid, grid included.
            volume = 2 * mesh_volume(os.path.join(TRAYS, "block.stl")) + \
                mesh_volume(os.path.join(TRAYS, "arch.stl"))
            z = 0.5
            grams = volume * (z * 1000 + 4) / 8272 * 10 / z * 1.031 / 1000
            used, used_m, _, _ = got.get("model material 1", (0, 0, 0, 0))
            check(near(used - used_m, grams), f"{name}: model laid {used - used_m:.2f} g, "
                  f"mesh volume {volume:.0f} mm3 weighs {grams:.2f} g")
finally:
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
