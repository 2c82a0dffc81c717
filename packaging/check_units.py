#!/usr/bin/env python3
"""Checks the units (".zmu", any case) of a materials folder before they are
packaged: every unit must be whole, as the station's unit reader takes it.
A unit cut on its way (a full disk, a broken copy) stops the package, whose
installation would otherwise put it over a station's good unit of the same
name, where every program refuses it.

  check_units.py FOLDER

Whole means: the line "ZMUnit" first; a [Unit] section with whole "Size",
"DPI" and "Thickness" lines, its resolution one a printer can have (each DPI
and 25400 / the thickness from 1 to 25400); for a unit with cells the [Slices] header and
then, for each of its Z slices, a line, X * Y cell bytes and a line end (may
be missing after the last slice at the end of the file); for a random unit
(one with a "Random ... Share" line in [Properties]) a last line with its
line end. An encoded unit is checked in its plain form when the built-in key
deciphers it; one enciphered with a station's own key cannot be checked here
and is named with a warning. Exit 0 when every unit is whole; otherwise one
line a refused unit, "FILE: REASON", and exit 1.
"""
import os
import re
import struct
import sys

TAG = b"CMT-Encoded"
BUILT_IN_KEY = b"Plomer Kastrudin"
SECTIONS = [b"Signature", b"Materials", b"Description", b"Properties", b"Distribution",
            b"Unit", b"View", b"Slices"]
MASK = 0xFFFFFFFF
DELTA = 0x9E3779B9


def decipher(data, key):
    """TEA, 16 cycles, over whole 8-byte blocks; the tail stays as it is."""
    k = struct.unpack("<4I", (key + b"\0" * 16)[:16])
    out = bytearray(data)
    for at in range(0, len(data) - len(data) % 8, 8):
        y, z = struct.unpack_from("<2I", data, at)
        s = (DELTA * 16) & MASK
        for _ in range(16):
            z = (z - ((((y << 4) + k[2]) & MASK) ^ ((y + s) & MASK) ^ (((y >> 5) + k[3]) & MASK))) & MASK
            y = (y - ((((z << 4) + k[0]) & MASK) ^ ((z + s) & MASK) ^ (((z >> 5) + k[1]) & MASK))) & MASK
            s = (s - DELTA) & MASK
        struct.pack_into("<2I", out, at, y, z)
    return bytes(out)


class Lines:
    """Lines ending in LF, CR or CR LF, and the raw bytes between them."""

    def __init__(self, data):
        self.data, self.pos, self.ended = data, 0, False

    def line(self):
        if self.pos >= len(self.data):
            return None
        m = re.compile(rb"[\r\n]").search(self.data, self.pos)
        end = m.start() if m else len(self.data)
        text = self.data[self.pos:end]
        self.ended = end < len(self.data)
        self.pos = end
        if self.pos < len(self.data):
            crlf = self.data[self.pos:self.pos + 2] == b"\r\n"
            self.pos += 2 if crlf else 1
        return text


NUMBER = rb"\s*([-+]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|[iI][nN][fF]|[nN][aA][nN]))"


def numbers(value, count):
    """The `count` numbers separated by commas the value reads, as the
    reader's scan does, or None."""
    m = re.match(rb",".join([NUMBER] * count), value)
    return [float(v) for v in m.groups()] if m else None


def dpi_in_range(dpi):
    return 1.0 <= dpi <= 25400.0  # false for a NaN too


def check(data):
    """The reason the unit is not whole, or None."""
    if data[:11] == TAG:
        data = decipher(data[11:], BUILT_IN_KEY)
        if not data.startswith(b"ZMUnit"):
            return "warning"
    cur = Lines(data)
    if cur.line() != b"ZMUnit":
        return "not a unit file (no \"ZMUnit\" line)"
    section, at_slices, random, unit_seen = -1, False, False, False
    whole = {b"Size": None, b"DPI": None, b"Thickness": None}
    while True:
        line = cur.line()
        if line is None:
            break
        if line[:1] == b"[" and line[-1:] == b"]" and line[1:-1] in SECTIONS:
            section = SECTIONS.index(line[1:-1])
            unit_seen = unit_seen or section == 5
            if section == 7:
                at_slices = True
                break
            continue
        key, eq, value = line.partition(b"=")
        key = key.strip(b" \t")
        if not eq or not key:
            continue
        if section == 3 and (re.fullmatch(rb"Random Model\d+ Share", key) or
                             key == b"Random Support Share"):
            random = True
        elif section == 5 and key in whole:
            whole[key] = numbers(value, {b"Size": 3, b"DPI": 2, b"Thickness": 1}[key])
    if not unit_seen:
        return "the unit's header is cut or missing: it has no [Unit] section"
    for key, seen in whole.items():
        if seen is None:
            return "the unit's header is cut: its [Unit] section has no whole \"%s\" line" % \
                key.decode()
    dpi, thickness = whole[b"DPI"], whole[b"Thickness"][0]
    if not all(dpi_in_range(d) for d in dpi):
        return "the unit's DPI is out of range: each must be a number from 1 to 25400"
    if not (thickness != 0 and dpi_in_range(25400.0 / thickness)):
        return "the unit's layer thickness is out of range: it must be a number from 1 to " \
            "25400 micrometres"
    if random:
        if not at_slices and not cur.ended:
            return "the unit's header is cut: its last line has no line end"
        return None
    if not at_slices:
        return "the unit has no slices: its file ends before its cells"
    x, y, z = (int(v) for v in whole[b"Size"])
    if x < 1 or y < 1 or z < 1:
        return "unit size %d x %d x %d out of range" % (x, y, z)
    for k in range(z):
        if cur.line() is None or len(data) - cur.pos < x * y:
            return "slice %d of %d is missing or short" % (k, z)
        cur.pos += x * y
        cur.line()
    return None


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: check_units.py FOLDER", file=sys.stderr)
        return 2
    refused = 0
    for folder, _, files in sorted(os.walk(argv[1])):
        for name in sorted(files):
            if not name.lower().endswith(".zmu"):
                continue
            path = os.path.join(folder, name)
            # A link or a pipe of a unit's name is no unit (and a pipe
            # would never end its read).
            if os.path.islink(path) or not os.path.isfile(path):
                print("%s: not a regular file" % path, file=sys.stderr)
                refused += 1
                continue
            with open(path, "rb") as f:
                reason = check(f.read())
            if reason == "warning":
                print("%s: warning: not enciphered with the built-in key; not checked" % path,
                      file=sys.stderr)
            elif reason:
                print("%s: %s" % (path, reason), file=sys.stderr)
                refused += 1
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
