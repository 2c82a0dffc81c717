#!/usr/bin/env python3
"""Estimate against use on a real tray: openscad-testing-data's TARDIS panel
(115 mm wide, thin walls) and a torus of a million triangles made here, laid on
a tray with tray_tool and built with build_tray to the printer simulator. The
material the layers laid (what build_tray counted, less the heads'
maintenance) agrees with the build's estimate of the same job within 10 %, for
the model material (its support grid included) and for the support; the
maintenance is booked by printing time, so it is left out of both.
    real_tray_figures_test.py TRAY_TOOL BUILD_TRAY PRINTER_SIM SOURCE_DIR
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

TOOL, BUILD_TRAY, PRINTER, SOURCE = sys.argv[1:5]
sys.path.insert(0, os.path.join(SOURCE, "examples/common"))
from varno_check import check, failures, station  # noqa: E402

PANEL = "/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl"
if not os.path.exists(PANEL):
    print(f"{PANEL} is not installed")
    sys.exit(77)
work = tempfile.mkdtemp(prefix="realfigures")


def text(data):
    return data.decode("utf-8", errors="replace")


def run(args):
    done = subprocess.run(args, capture_output=True, timeout=1200)
    return done.returncode, text(done.stdout), text(done.stderr)


def torus_stl(path, around, R=20.0, r=8.0, at=(30.0, 30.0)):
    """A closed torus of around x around / 2 quads (around x around
    triangles) lying on z = 0."""
    tube = around // 2
    ring = [[((R + r * math.cos(2 * math.pi * j / tube)) * math.cos(2 * math.pi * i / around)
              + at[0],
              (R + r * math.cos(2 * math.pi * j / tube)) * math.sin(2 * math.pi * i / around)
              + at[1],
              r * math.sin(2 * math.pi * j / tube) + r) for j in range(tube)]
            for i in range(around)]
    pack = struct.Struct("<12fH").pack
    with open(path, "wb") as f:
        f.write(b"\0" * 80 + struct.pack("<I", around * tube * 2))
        for i in range(around):
            row, nxt = ring[i], ring[(i + 1) % around]
            f.write(b"".join(
                pack(0, 0, 0, *a, *b, *c, 0)
                for j in range(tube)
                for a, b, c in ((row[j], nxt[j], nxt[(j + 1) % tube]),
                                (row[j], nxt[(j + 1) % tube], row[(j + 1) % tube]))))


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


sim = None
try:
    torus = os.path.join(work, "torus.stl")
    torus_stl(torus, 1000)
    panel = os.path.join(work, "tardis.stl")
    shutil.copy(PANEL, panel)
    data = station(os.path.join(work, "data"))
    tray = os.path.join(work, "real.vrntf")
    common = ["--data", data, "--ini", work, "--no-server"]
    rc, out, err = run([TOOL, "new", tray, *common])
    check(rc == 0, f"tray_tool new: {out} {err}")
    rc, out, err = run([TOOL, "insert", tray, panel, torus, "--no-orient", *common])
    check(rc == 0 and "models\t2" in out, f"tray_tool insert: {out} {err}")

    sim_out = os.path.join(work, "sim.txt")
    with open(sim_out, "wb") as f:
        sim = subprocess.Popen([PRINTER, "--port", "0"], stdout=f)
    port = None
    for _ in range(600):
        with open(sim_out, "rb") as f:
            m = re.search(r"^port (\d+)", text(f.read()), re.M)
        if m:
            port = m.group(1)
            break
        time.sleep(0.05)
    check(port is not None, "the simulator's port")

    # The station's materials with the built-in record, at 0.1 mm layers.
    rc, out, err = run([BUILD_TRAY, tray, "--printer", f"127.0.0.1:{port}", "--layer", "0.1"])
    check(rc == 0, f"build_tray: {err}")
    got = figures(out)
    print(out)
    check(sorted(got) == ["model material 1", "support material"], f"material lines: {out}")
    for material, (used, used_m, est, est_m) in got.items():
        laid, estimated = used - used_m, est - est_m
        check(estimated > 1 and abs(laid - estimated) <= 0.10 * estimated,
              f"{material}: laid {laid:.1f} g, estimated {estimated:.1f} g")
finally:
    if sim and sim.poll() is None:
        sim.kill()
        sim.wait()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
