#!/usr/bin/env python3
"""Writes the models of the slice_stl tests into a folder, with no code of the
slicer: box.slc, a 10 x 10 x 10 mm box as 20 SLC layers of 0.5 mm, and
count0.stl, a binary 10 mm cube whose header counts 0 facets, cut.stl, the
same cube counted 12 but cut short in its eighth facet, and
two_cubes.stl, two 10 mm cubes at (0, 0, 0) and (60, 60, 0), their corners on
the 0.1 mm pixel grid."""
import struct
import sys
from pathlib import Path

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)

# SLC: header text closed by CR LF SUB, 256 reserved bytes, a sampling table of
# one entry (minimum z, thickness, line width compensation, reserved), then per
# layer its height, its contour count and each contour's points, the first
# point repeated at the end; a count of 0xFFFFFFFF ends the data.
header = b"-SLCVER 2.0 -UNIT MM -TYPE PART -PARTNAME INCHWORM"
slc = header + b" " * (2045 - len(header)) + b"\r\n\x1a" + bytes(256)
slc += struct.pack("<b4f", 1, 0.0, 0.5, 0.0, 0.0)
square = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
for i in range(1, 21):
    slc += struct.pack("<fI", 0.5 * i, 1) + struct.pack("<II", len(square), 0)
    for x, y in square:
        slc += struct.pack("<ff", x, y)
slc += struct.pack("<fI", 10.0, 0xFFFFFFFF)
(out / "box.slc").write_bytes(slc)

# Binary STL: 80 header bytes, the facet count, then per facet a normal, three
# vertices and two attribute bytes. Two triangles per face of the cube.
faces = [
    ((0, 0, -1), [(0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0)]),
    ((0, 0, 1), [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]),
    ((0, -1, 0), [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)]),
    ((0, 1, 0), [(0, 1, 0), (0, 1, 1), (1, 1, 1), (1, 1, 0)]),
    ((-1, 0, 0), [(0, 0, 0), (0, 0, 1), (0, 1, 1), (0, 1, 0)]),
    ((1, 0, 0), [(1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)]),
]
facets = b""
for normal, (a, b, c, d) in faces:
    for tri in ((a, b, c), (a, c, d)):
        facets += struct.pack("<3f", *normal)
        for v in tri:
            facets += struct.pack("<3f", *(10.0 * k for k in v))
        facets += b"\0\0"
(out / "count0.stl").write_bytes(b"binary cube".ljust(80, b"\0") + struct.pack("<I", 0) + facets)
(out / "cut.stl").write_bytes(b"binary cube".ljust(80, b"\0") + struct.pack("<I", 12) + facets[:7 * 50 + 20])


def cube_facets(ox, oy):
    data = b""
    for normal, (a, b, c, d) in faces:
        for tri in ((a, b, c), (a, c, d)):
            data += struct.pack("<3f", *normal)
            for v in tri:
                data += struct.pack("<3f", ox + 10.0 * v[0], oy + 10.0 * v[1], 10.0 * v[2])
            data += b"\0\0"
    return data


(out / "two_cubes.stl").write_bytes(
    b"two cubes".ljust(80, b"\0") + struct.pack("<I", 24) + cube_facets(0, 0) + cube_facets(60, 60)
)
