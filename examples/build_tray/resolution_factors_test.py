#!/usr/bin/env python3
"""The fixture tray built with build_tray to the printer simulator on stations
whose X resolution factor is 1, 2, 3 and 5, with the contour-based offsets
("Use New Algorithms" 0) and the station's vacancies, so the slicer sets up
its sub-sampled offsetter. Every build must end well, and the finer pixels
must not change what is printed: against the factor-1 build, the same layers
and slices, the model material laid within 10 %, and the model pixels of the
middle layer's printed plane within 10 % (read from the simulator's bitmaps by
the format alone).
    resolution_factors_test.py BUILD_TRAY PRINTER_SIM SOURCE_DIR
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

TRAY = os.path.join(SOURCE, "testdata/trays/one_material.vtf")
FACTORS = [1, 2, 3, 5]
work = tempfile.mkdtemp(prefix="factors")


def set_bits(path):
    """Set pixels of a 1-bit BMP, the padding of each row left out."""
    with open(path, "rb") as f:
        d = f.read()
    off = struct.unpack_from("<I", d, 10)[0]
    w, h = struct.unpack_from("<ii", d, 18)
    stride = (w + 31) // 32 * 4
    n = 0
    for y in range(abs(h)):
        row = bytearray(d[off + y * stride: off + y * stride + (w + 7) // 8])
        if w % 8:
            row[-1] &= (0xFF << (8 - w % 8)) & 0xFF
        n += sum(bin(b).count("1") for b in row)
    return n


def station(factor):
    data = os.path.join(work, f"data{factor}")
    shutil.copytree(os.path.join(SOURCE, "testdata/config"), data)
    ini = os.path.join(data, "Config/varno.ini")
    with open(ini, encoding="latin-1") as f:
        text = f.read()
    text, n = re.subn(r"^Use New Algorithms=1$",
                      f"Use New Algorithms=0\nX Resolution  Factor={factor}", text, flags=re.M)
    assert n == 1, "the fixture station's [Process] section has changed"
    with open(ini, "w", encoding="latin-1") as f:
        f.write(text)
    return data


def build(factor):
    """(exit code, build_tray's output, the simulator's output, planes folder)."""
    printed = os.path.join(work, f"printed{factor}")
    sim_out = open(os.path.join(work, f"sim{factor}.txt"), "w+")
    sim = subprocess.Popen([PRINTER, "--port", "0", "--support", "Tintora390", "--materials",
                            "VeroClear", "--out", printed], stdout=sim_out)
    port = None
    for _ in range(200):
        with open(sim_out.name, encoding="utf-8", errors="replace") as f:
            m = re.search(r"^port (\d+)", f.read(), re.M)
        if m:
            port = m.group(1)
            break
        time.sleep(0.05)
    built = subprocess.run([BUILD_TRAY, TRAY, "--printer", f"127.0.0.1:{port}", "--layer", "0.2",
                            "--data", station(factor)],
                           capture_output=True, encoding="utf-8", errors="replace", timeout=600)
    text = ""
    # The simulator tells the job's end just after answering it.
    for _ in range(400):
        with open(sim_out.name, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "\nslices: " in text or built.returncode != 0:
            break
        time.sleep(0.05)
    sim.kill()
    sim.wait()
    return built.returncode, built.stdout + built.stderr, text, printed


def figures(factor, out, sim, printed):
    layers = re.search(r"^layers sent: (\d+)$", out, re.M)
    slices = re.search(r"^slices: header (\d+), received (\d+)", sim, re.M)
    model = re.search(r"^model material 1: ([0-9.]+) g \(estimated [0-9.]+ g\), "
                      r"maintenance ([0-9.]+) g", out, re.M)
    check(layers and slices and model, f"factor {factor}: figures missing: {out} {sim}")
    if not (layers and slices and model):
        return None
    n = int(layers.group(1))
    middle = os.path.join(printed, f"layer_{n // 2:05d}_plane_0.bmp")
    return {"layers": n, "slices": (int(slices.group(1)), int(slices.group(2))),
            "model g": float(model.group(1)) - float(model.group(2)),
            "middle pixels": set_bits(middle)}


def near(a, b, share=0.10):
    return abs(a - b) <= share * max(abs(a), abs(b))


try:
    got = {}
    for factor in FACTORS:
        rc, out, sim, printed = build(factor)
        check(rc == 0 and "job end" in sim,
              f"factor {factor}: exit {rc}, the job did not end well: {out}")
        if rc == 0:
            got[factor] = figures(factor, out, sim, printed)
        print("factor", factor, got.get(factor))
    base = got.get(1)
    for factor in FACTORS[1:]:
        g = got.get(factor)
        if not base or not g:
            continue
        check(g["layers"] == base["layers"] and g["slices"] == base["slices"],
              f"factor {factor}: {g['layers']} layers, slices {g['slices']}; factor 1: "
              f"{base['layers']}, {base['slices']}")
        check(near(g["model g"], base["model g"]),
              f"factor {factor}: {g['model g']:.1f} g of model laid, factor 1 {base['model g']:.1f} g")
        check(base["middle pixels"] > 0 and near(g["middle pixels"], base["middle pixels"]),
              f"factor {factor}: {g['middle pixels']} model pixels in the middle layer, "
              f"factor 1 {base['middle pixels']}")
finally:
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
