#!/usr/bin/env python3
"""Reads the layer files slice_stl wrote for two_cubes.stl (see make_models.py)
at 254 dpi as 1-bit bitmaps, by the format alone: a 14-byte file header, a
40-byte information header, a two-entry palette (black, white), then rows of
the width padded to 32 bits, the lowest row first, the leftmost pixel in the
most significant bit. Checks every header field, the file length, and that
each middle layer holds exactly the two cubes' squares of 100 x 100 pixels
(x, y 0-99 and 600-699: the model's lower corner lies on the frame's) in the
model file and nothing in the other two. The frame is at least the models'
700 x 700 pixels; all files of a run have one size.
Prints "checked N layers" or the first difference."""
import struct
import sys
from pathlib import Path

folder = Path(sys.argv[1])
layers = int(sys.argv[2])
first = (folder / "layer_00000.bmp").read_bytes()
width, height = struct.unpack("<ii", first[18:26])
if width < 700 or height < 700:
    sys.exit(f"frame {width} x {height} smaller than the models")


def read(path):
    data = path.read_bytes()
    row = (width + 31) // 32 * 4
    image = row * height
    head = struct.unpack("<2sIHHIIiiHHIIiiII", data[:54])
    want = (b"BM", 62 + image, 0, 0, 62, 40, width, height, 1, 1, 0, image, 0, 0, 2, 0)
    if head != want:
        sys.exit(f"{path.name}: header {head}, expected {want}")
    if data[54:62] != bytes([0, 0, 0, 0, 255, 255, 255, 0]):
        sys.exit(f"{path.name}: palette {data[54:62].hex()}")
    if len(data) != 62 + image:
        sys.exit(f"{path.name}: {len(data)} bytes, expected {62 + image}")
    return [data[62 + r * row : 62 + (r + 1) * row] for r in range(height)]


def square_row(lo):
    bits = 0
    for x in range(lo, lo + 100):
        bits |= 1 << (((width + 31) // 32 * 32) - 1 - x)
    return bits.to_bytes((width + 31) // 32 * 4, "big")


empty = bytes((width + 31) // 32 * 4)
low, high = square_row(0), square_row(600)
expected = [low if r < 100 else high if 600 <= r < 700 else empty for r in range(height)]
for n in range(5, layers - 5):
    model = read(folder / f"layer_{n:05d}.bmp")
    for r, got in enumerate(model):
        if got != expected[r]:
            sys.exit(f"layer {n}, row {r}: {got.hex()} expected {expected[r].hex()}")
    for name in (f"layer_{n:05d}_support.bmp", f"layer_{n:05d}_third.bmp"):
        if any(row != empty for row in read(folder / name)):
            sys.exit(f"{name}: pixels where nothing is expected")
print(f"checked {layers - 10} layers")
