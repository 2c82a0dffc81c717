"""Writes a binary STL's triangles as the test reader plug-in's ".tri" text:
one corner "x y z" a line, three a triangle, each coordinate the STL's own
float exactly (the shortest text that reads back as that float)."""
import struct
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
(count,) = struct.unpack_from("<I", data, 80)
with open(sys.argv[2], "w") as out:
    for t in range(count):
        corners = struct.unpack_from("<9f", data, 84 + 50 * t + 12)
        for k in range(3):
            out.write("%r %r %r\n" % corners[3 * k:3 * k + 3])
