#!/usr/bin/env python3
"""Checks import_model's records of an AMF file against a reading of the
file by the standard alone (xml.etree): per volume in document order its
triangle count and its signed volume in mm^3 (units converted), and the
part files read back by admesh.

usage: check_amf.py IMPORT_MODEL AMF OUTDIR
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

UNITS = {"millimeter": 1.0, "meter": 1000.0, "inch": 25.4, "feet": 304.8, "micron": 0.001}


def amf_root(path):
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            return ET.fromstring(z.read([n for n in z.namelist() if n.endswith(".amf")][0]))
    return ET.parse(path).getroot()


def volumes_per_object(path):
    """The number of volumes of each object, in document order."""
    return [sum(len(mesh.findall("volume")) for mesh in obj.findall("mesh"))
            for obj in amf_root(path).findall("object")]


def expected_volumes(path):
    root = amf_root(path)
    scale = UNITS[root.get("unit", "millimeter")]
    rows = []
    for obj in root.findall("object"):
        for mesh in obj.findall("mesh"):
            pts = []
            for v in mesh.find("vertices").findall("vertex"):
                c = v.find("coordinates")
                pts.append([float(c.find(a).text) * scale for a in "xyz"])
            for vol in mesh.findall("volume"):
                tris = vol.findall("triangle")
                total = 0.0
                for t in tris:
                    a, b, c = (pts[int(t.find(k).text)] for k in ("v1", "v2", "v3"))
                    total += (a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2])
                              + a[2] * (b[0] * c[1] - b[1] * c[0]))
                rows.append((len(tris), total / 6.0))
    return rows


def main():
    tool, amf, outdir = sys.argv[1:4]
    run = subprocess.run([tool, amf, outdir, "--resin", "Grey=128,128,128"],
                         capture_output=True, encoding="utf-8", errors="replace")
    if run.returncode != 0:
        sys.exit("import_model failed: " + run.stderr)
    models = [line.split("\t") for line in run.stdout.splitlines() if line.startswith("model\t")]
    expected = expected_volumes(amf)
    if len(models) != len(expected):
        sys.exit("%d parts, the file holds %d volumes" % (len(models), len(expected)))
    for (tris, volume), model in zip(expected, models):
        name, count, written = model[2], int(model[4]), float(model[5])
        admesh = subprocess.run(["admesh", "-c", outdir + "/" + name],
                                capture_output=True, encoding="utf-8", errors="replace").stdout
        facets = int(re.search(r"Number of facets\s*:\s*(\d+)", admesh).group(1))
        read = float(re.search(r"Volume\s*:\s*(-?[0-9.]+)", admesh).group(1))
        tolerance = 1e-4 * max(1.0, abs(volume))
        if count != tris or facets != tris or abs(written - volume) > max(tolerance, 2e-3) \
                or abs(read - volume) > max(tolerance, 2e-3):
            sys.exit("%s: %d/%d triangles, volume %g/%g/%g, expected %d and %g"
                     % (name, count, facets, written, read, volume, tris, volume))
    print("checked %d parts" % len(models))


if __name__ == "__main__":
    main()
