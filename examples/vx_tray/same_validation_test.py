#!/usr/bin/env python3
"""same_validation_test.py VX_TRAY VALIDATE_TRAY TRAY_TOOL TRAYS_DIR

The tray validation of vx_tray, validate_tray and tray_tool gives one answer
on each tray of a table, on one station (no data folder: the built-in
record): whether the tray is valid, and which faults it has (models outside,
models colliding). Where a row's models stand apart or overlap, an oracle of
its own says which: the footprints of the meshes, read from the STL files and
placed by the tray's matrices, meet or not (a point of the tray plane lies in
the projection of a facet of each model), and for the sample tray of two
materials the meshes also share volume (points inside both, by ray parity).
Prints one line per row and exits 1 when a row fails."""
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile

VX_TRAY, VALIDATE_TRAY, TRAY_TOOL, TRAYS = sys.argv[1:5]


def read_stl(path):
    data = open(path, "rb").read()
    count = struct.unpack("<I", data[80:84])[0]
    return [struct.unpack("<12f", data[84 + 50 * i:84 + 50 * i + 48])[3:] for i in range(count)]


def read_tray(path):
    """(file, 3x4 matrix) of each model of a tray scene file in text form."""
    lines = [l.rstrip("\r") for l in open(path, encoding="latin-1").read().split("\n")]
    models = []
    for i, line in enumerate(lines):
        if line.startswith("File "):
            at = lines.index("Transform", i)
            rows = [[float(v) for v in lines[at + 1 + r].split()] for r in range(3)]
            models.append((line[5:], rows))
    return models


def placed(folder, file, m):
    tris = []
    for t in read_stl(os.path.join(folder, file)):
        pts = [t[0:3], t[3:6], t[6:9]]
        tris.append([tuple(m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3]
                           for r in range(3)) for p in pts])
    return tris


def in_triangle_xy(t, x, y):
    (ax, ay, _), (bx, by, _), (cx, cy, _) = t
    d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
    if abs(d) < 1e-12:
        return False
    u = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d
    v = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d
    return u >= 0 and v >= 0 and u + v <= 1


def inside(tris, p):
    y, z, count = p[1] + 1e-7, p[2] + 2.3e-7, 0
    for a, b, c in tris:
        d = (b[1] - a[1]) * (c[2] - a[2]) - (c[1] - a[1]) * (b[2] - a[2])
        if abs(d) < 1e-12:
            continue
        u = ((y - a[1]) * (c[2] - a[2]) - (c[1] - a[1]) * (z - a[2])) / d
        v = ((b[1] - a[1]) * (z - a[2]) - (y - a[1]) * (b[2] - a[2])) / d
        if u >= 0 and v >= 0 and u + v <= 1 and a[0] + u * (b[0] - a[0]) + v * (c[0] - a[0]) > p[0]:
            count += 1
    return count % 2 == 1


def bounds(tris):
    pts = [p for t in tris for p in t]
    return [min(p[i] for p in pts) for i in range(3)], [max(p[i] for p in pts) for i in range(3)]


def footprints_meet(a, b, step=0.25):
    (a0, a1), (b0, b1) = bounds(a), bounds(b)
    lo, hi = [max(a0[i], b0[i]) for i in range(2)], [min(a1[i], b1[i]) for i in range(2)]
    for i in range(max(0, int((hi[0] - lo[0]) / step))):
        for j in range(max(0, int((hi[1] - lo[1]) / step))):
            x, y = lo[0] + (i + 0.5) * step, lo[1] + (j + 0.5) * step
            if any(in_triangle_xy(t, x, y) for t in a) and any(in_triangle_xy(t, x, y) for t in b):
                return True
    return False


def volumes_meet(a, b, step=0.5):
    (a0, a1), (b0, b1) = bounds(a), bounds(b)
    lo, hi = [max(a0[i], b0[i]) for i in range(3)], [min(a1[i], b1[i]) for i in range(3)]
    n = [max(0, int((hi[i] - lo[i]) / step)) for i in range(3)]
    return any(inside(a, p) and inside(b, p)
               for p in ((lo[0] + (i + .5) * step, lo[1] + (j + .5) * step, lo[2] + (k + .5) * step)
                         for i in range(n[0]) for j in range(n[1]) for k in range(n[2])))


def oracle_collides(tray):
    folder = os.path.dirname(tray)
    solids = [placed(folder, f, m) for f, m in read_tray(tray)]
    return any(footprints_meet(solids[i], solids[j])
               for i in range(len(solids)) for j in range(i + 1, len(solids)))


def answers(tray, work):
    """Each tool's (valid, set of fault kinds)."""
    out = {}
    vx = subprocess.run([VX_TRAY, "validate", tray], capture_output=True, encoding="utf-8",
                        errors="replace", timeout=120)
    codes = [int(l.split()[1]) for l in vx.stdout.splitlines() if l.startswith("model: ")]
    kinds = {k for c in codes for bit, k in ((1, "outside"), (2, "collision")) if c & bit}
    out["vx_tray"] = ("valid: 1" in vx.stdout.splitlines(), kinds, vx.returncode)
    vt = subprocess.run([VALIDATE_TRAY, tray], capture_output=True, encoding="utf-8",
                        errors="replace", timeout=120)
    kinds = {l.split()[0] for l in vt.stdout.splitlines() if l}
    out["validate_tray"] = (vt.returncode == 0, kinds, 0 if vt.returncode in (0, 1) else vt.returncode)
    # The tray application works on a copy: its check leaves its marks in the tray.
    copy = os.path.join(work, "app_" + os.path.basename(tray))
    shutil.copy(tray, copy)
    tt = subprocess.run([TRAY_TOOL, "validate", copy, "--no-server"], capture_output=True,
                        encoding="utf-8", errors="replace", timeout=120,
                        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    kinds = {l.split("\t")[1] for l in tt.stdout.splitlines() if l.startswith("finding\t")}
    out["tray_tool"] = ("validation\tsucceeded" in tt.stdout, kinds,
                        0 if tt.returncode in (0, 1) else tt.returncode)
    return out


def write_tray(path, sample, arch_x, arch_y):
    """The sample tray of two materials with its arch stood at (arch_x, arch_y)."""
    text = open(sample, "rb").read()
    for old, new in ((b"\n1 0 0 25.5", b"\n1 0 0 %g" % arch_x), (b"\n0 0 -1 45.2", b"\n0 0 -1 %g" % arch_y)):
        assert text.count(old) == 1
        text = text.replace(old, new)
    open(path, "wb").write(text)


def main():
    work = tempfile.mkdtemp(prefix="same_validation")
    try:
        for name in os.listdir(TRAYS):
            if name.endswith((".vtf", ".stl")):
                shutil.copy(os.path.join(TRAYS, name), work)
        sample = os.path.join(work, "two_materials_support.vtf")
        write_tray(os.path.join(work, "arch_apart.vtf"), sample, 80, 60)
        write_tray(os.path.join(work, "arch_leg_in_block.vtf"), sample, 22, 45)
        # Each row: the tray, whether it is valid, and its faults; the oracle's
        # answer on collisions must agree.
        rows = [("two_materials_support.vtf", False, {"collision"}),
                ("one_material.vtf", True, set()),
                ("model_outside_tray.vtf", False, {"outside"}),
                ("arch_apart.vtf", True, set()),
                ("arch_leg_in_block.vtf", False, {"collision"})]
        failed = False
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            results = {r[0]: pool.submit(answers, os.path.join(work, r[0]), work) for r in rows}
            for tray, valid, kinds in rows:
                got = results[tray].result()
                problems = [f"{tool} says {'valid' if v else 'invalid'} {sorted(k)} (exit {c})"
                            for tool, (v, k, c) in got.items() if (v, k, c) != (valid, kinds, 0)]
                if oracle_collides(os.path.join(work, tray)) != ("collision" in kinds):
                    problems.append("the meshes' footprints say otherwise")
                print(("FAIL " if problems else "ok ") + tray + (": " + "; ".join(problems)
                                                                 if problems else ""))
                failed = failed or bool(problems)
        # The sample tray's collision is no artefact of the footprints: the arch's
        # leg stands in the block.
        solids = [placed(work, f, m) for f, m in read_tray(sample)]
        if not volumes_meet(solids[0], solids[1]):
            print("FAIL two_materials_support.vtf: the meshes share no volume")
            failed = True
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
