#!/usr/bin/env python3
"""Checks the poly-lines of a top-view picture against their geometry.

usage: check_lines.py PICTURE.bmp R,G,B < "qx_tool info" lines

The picture is qx_tool's top view: x to the right, y up, the models' box
("box:") framed at 90 % of the tighter direction and centred. The lines are
the "node:" lines of type 6; each line here is an axis-aligned edge or
rectangle, so its box gives its edges. Pixels of exactly the line colour must
lie within 0.75 pixel of a projected edge; along every edge each pixel column
(or row) whose centre it spans must hold a line pixel where the edge crosses
it. Prints the counts and "ok", or the first broken rule and exits 1.
"""
import math
import struct
import sys


def read_bmp(path):
    data = open(path, 'rb').read()
    if data[:2] != b'BM':
        sys.exit('not a bitmap: ' + path)
    offset = struct.unpack_from('<I', data, 10)[0]
    width, height = struct.unpack_from('<ii', data, 18)
    bits = struct.unpack_from('<H', data, 28)[0]
    if bits != 24:
        sys.exit('not 24 bits a pixel')
    stride = (width * 3 + 3) & ~3
    rows = []
    for r in range(abs(height)):
        src = r if height < 0 else abs(height) - 1 - r
        base = offset + src * stride
        rows.append([tuple(data[base + 3 * c + 2 - k] for k in range(3)) for c in range(width)])
    return width, abs(height), rows


def main():
    width, height, pixels = read_bmp(sys.argv[1])
    colour = tuple(int(v) for v in sys.argv[2].split(','))
    box = None
    edges = set()
    sys.stdin.reconfigure(encoding="utf-8", errors="replace")
    for line in sys.stdin:
        f = line.split()
        if line.startswith('box:'):
            box = [float(v) for v in f[1:7]]
        elif line.startswith('node:') and f[2] == '6':
            x0, y0, _, x1, y1, _ = (float(v) for v in f[5:11])
            corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
            for i in range(4):
                a, b = corners[i], corners[(i + 1) % 4]
                if a != b:
                    edges.add((min(a, b), max(a, b)))
    if box is None or not edges:
        sys.exit('no box or no line given')
    w, h = box[3] - box[0], box[4] - box[1]
    scale = 0.9 * min(width / w, height / h)
    cx, cy = (box[0] + box[3]) / 2, (box[1] + box[4]) / 2

    def screen(p):
        return width / 2 + scale * (p[0] - cx), height / 2 - scale * (p[1] - cy)

    segments = [(screen(a), screen(b)) for a, b in edges]

    def distance(px, py, s):
        (ax, ay), (bx, by) = s
        vx, vy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - (ax + t * vx), py - (ay + t * vy))

    drawn = 0
    for r in range(height):
        for c in range(width):
            if pixels[r][c] != colour:
                continue
            drawn += 1
            if min(distance(c + 0.5, r + 0.5, s) for s in segments) > 0.75:
                print('a line pixel at %d %d lies on no edge' % (c, r))
                return 1
    checked = 0
    for (ax, ay), (bx, by) in segments:
        along_x = abs(bx - ax) >= abs(by - ay)
        lo, hi = (min(ax, bx), max(ax, bx)) if along_x else (min(ay, by), max(ay, by))
        for major in range(math.ceil(lo - 0.5), math.floor(hi - 0.5) + 1):
            s = (major + 0.5 - (ax if along_x else ay)) / ((bx - ax) if along_x else (by - ay))
            minor = (ay + s * (by - ay)) if along_x else (ax + s * (bx - ax))
            # Where the edge lies on a pixel border either side may take it.
            cells = {math.floor(minor - 0.01), math.floor(minor + 0.01)}
            hit = any(0 <= m < (height if along_x else width) and
                      pixels[m if along_x else major][major if along_x else m] == colour
                      for m in cells)
            if not hit and 0 <= major < (width if along_x else height):
                print('the edge %s misses its pixel at %d' % (((ax, ay), (bx, by)), major))
                return 1
            checked += 1
    print('edges: %d' % len(segments))
    print('ok' if drawn and checked else 'nothing drawn')
    return 0 if drawn and checked else 1


if __name__ == '__main__':
    sys.exit(main())
