#!/usr/bin/env python3
"""Writes an SLC file of five layers 0.1 apart (z 0 to 0.4): a 10 x 10 square
running counter-clockwise with a 2 x 2 hole running clockwise. Written from
the file layout alone: a text header padded to 2048 bytes with CR LF and
ctrl-Z, 256 reserved bytes, the sampling table, the layers, a terminator."""
import struct, sys
def contour(pts):
    b = struct.pack('<II', len(pts) + 1, 0)
    for x, y in pts + [pts[0]]:
        b += struct.pack('<ff', x, y)
    return b
out = b'-SLCVER 2.0 -UNIT MM -TYPE PART'.ljust(2045, b' ') + b'\r\n\x1a' + b'\0' * 256
out += struct.pack('<b', 1) + struct.pack('<ffff', 0, 0.1, 0, 0)
outer = [(0, 0), (10, 0), (10, 10), (0, 10)]
hole = [(4, 4), (4, 6), (6, 6), (6, 4)]
for i in range(5):
    out += struct.pack('<fI', i * 0.1, 2) + contour(outer) + contour(hole)
out += struct.pack('<fI', 0.4, 0xFFFFFFFF)
open(sys.argv[1], 'wb').write(out)
