#!/usr/bin/env python3
"""gap_validation_test.py VALIDATE_TRAY TRAY_TOOL CONFIG_DIR

Pairs of 8 x 6 x 6 mm ellipsoids stand at several gaps on a station whose
models are each built on their own carpet (a protector around every model)
and thickened. Two neighbours collide only when their gap is less than the
room the two keep together: half the thickening each, at least a layout
pixel (0.5 mm) each; the carpets merge and keep nothing. The gap of a pair is
computed from the ellipsoid's axes and the pair's places, not read from our
output. validate_tray checks all pairs in one tray and must name exactly the
pairs closer than that; tray_tool validate (the tray application's check)
must pass a grid at a 12 mm pitch (4 and 6 mm gaps). Prints one line per row
and exits 1 when a row fails."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import facets_stl  # noqa: E402

VALIDATE_TRAY, TRAY_TOOL, CONFIG = sys.argv[1:4]
A, B, C = 4.0, 3.0, 3.0  # semi-axes (mm): 8 x 6 x 6
PIXEL = 25.4 / 50.8       # the check's layout pixel (mm)


def write_ellipsoid(path, nu=48, nv=24):
    """A closed ellipsoid standing on the floor, its box from the origin."""
    def at(u, v):
        return (A + A * math.cos(v) * math.cos(u), B + B * math.cos(v) * math.sin(u),
                C + C * math.sin(v))
    facets = []
    for i in range(nu):
        u0, u1 = 2 * math.pi * i / nu, 2 * math.pi * (i + 1) / nu
        for j in range(nv):
            v0 = -math.pi / 2 + math.pi * j / nv
            v1 = -math.pi / 2 + math.pi * (j + 1) / nv
            p00, p10, p01, p11 = at(u0, v0), at(u1, v0), at(u0, v1), at(u1, v1)
            if j > 0:
                facets.append((p00, p10, p11))
            if j < nv - 1:
                facets.append((p00, p11, p01))
    facets_stl(path, facets)


def write_tray(path, places):
    lines = ["QuintrelV01.00APC" + " " * 45, "Scen V01.00 Id 1 Parent 0 Size 1", "Name gaps"]
    for k, (x, y) in enumerate(places):
        lines += ["Extb V01.01 Id %d Parent 1 Size 12" % (k + 2), "File ell.stl", "Name ",
                  "Center 0 0 0", "X Axis 1 0 0", "Y Axis 0 1 0", "Z Axis 0 0 1", "Transform",
                  "1 0 0 %.4f" % x, "0 1 0 %.4f" % y, "0 0 1 0", "0 0 0 1", "Visible TRUE"]
    lines.append("END  V01.00 Id %d Parent 0 Size 0" % (len(places) + 2))
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def label(k):
    return "ell" if k == 0 else "ell#%d" % (k + 1)


def main():
    work = tempfile.mkdtemp(prefix="gap_validation.")
    failed = 0
    try:
        data = os.path.join(work, "data")
        shutil.copytree(CONFIG, data)
        # Every model on its own carpet, 1 + 2 mm around it.
        thickening = 0.0
        for name in ("varno.ini", "Varno Alpha.default"):
            path = os.path.join(data, "Config", name)
            text = open(path, encoding="latin-1").read()
            text = text.replace("Protector Z=0\n", "Protector Z=0.2\nThicken=2\nProtector XY=1\n")
            if "Protector Z=0.2" not in text:
                print("FAIL the station's carpet cannot be set in %s" % name)
                return 1
            open(path, "w", encoding="latin-1").write(text)
            m = re.search(r"Matte Thickening=([0-9.]+), ([0-9.]+)", text)
            thickening = max(float(m.group(1)), float(m.group(2)))
        os.makedirs(os.path.join(work, "ini"))
        write_ellipsoid(os.path.join(work, "ell.stl"))
        room = 2 * max(thickening / 2, PIXEL)  # kept by two neighbours together
        # Gaps around the room, a pixel's half or more from it (a footprint
        # is rounded to whole pixels), and the 4 and 6 mm of a 12 mm pitch.
        gaps = [room - 1.5, room - 1, room - 0.5, room + 0.5, room + 1, room + 2, 4.0, 6.0]
        places, rows = [], []
        for i, g in enumerate(gaps):
            # Side by side along the long axis, and along the short one.
            y = 10 + 16 * i
            places += [(10, y), (10 + 2 * A + g, y)]
            rows.append(("x gap %.2f" % g, g, len(places) - 2))
            places += [(60 + 16 * i, 150), (60 + 16 * i, 150 + 2 * B + g)]
            rows.append(("y gap %.2f" % g, g, len(places) - 2))
        tray = os.path.join(work, "pairs.vtf")
        write_tray(tray, places)
        out = subprocess.run([VALIDATE_TRAY, tray, "--data", data], capture_output=True,
                             encoding="utf-8", errors="replace", timeout=300)
        found = set(l for l in out.stdout.splitlines() if l.startswith("collision "))
        expected, named = set(), set()
        for name, g, k in rows:
            line = "collision %s %s" % (label(k), label(k + 1))
            named.add(line)
            collide = g < room
            if collide:
                expected.add(line)
            ok = (line in found) == collide
            failed += not ok
            print("%s %s: %s" % ("ok  " if ok else "FAIL", name,
                                 "collides" if collide else "apart"))
        for extra in sorted(found - named):
            failed += 1
            print("FAIL unexpected %s" % extra)
        if out.returncode != (1 if expected else 0):
            failed += 1
            print("FAIL validate_tray exit %d: %s" % (out.returncode, out.stderr.strip()))

        grid = os.path.join(work, "grid.vtf")
        write_tray(grid, [(20 + 12 * i, 20 + 12 * j) for i in range(4) for j in range(3)])
        out = subprocess.run([TRAY_TOOL, "validate", grid, "--data", data, "--ini",
                              os.path.join(work, "ini"), "--no-server"], capture_output=True,
                             encoding="utf-8", errors="replace", timeout=300)
        ok = out.returncode == 0 and out.stdout.startswith("validation\tsucceeded\t0x00")
        failed += not ok
        print("%s tray_tool 12 mm pitch grid: %s" % ("ok  " if ok else "FAIL",
                                                     out.stdout.strip().replace("\n", "; ")))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
