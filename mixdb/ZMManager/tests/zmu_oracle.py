#!/usr/bin/env python3
"""An independent writer and reader of material-mix unit files (".zmu"),
written from the file's description alone, used to check the library's
reader and writer both ways.

  zmu_oracle.py write SPEC_JSON PATH [--encode] [--sign TEXT]
  zmu_oracle.py dump PATH [--sign TEXT]

SPEC_JSON describes a unit: materials, text, color, hidden, random,
shares, support, coatings, distribution, size, dpi, thickness and, for a
unit with cells, "cells" as a list of numbers or "pattern": "xyz" (cell =
(x + 2y + 3z) mod (materials + 2)). "dump" prints the unit as the library's
DescribeUnit does, so the two outputs compare line for line.
"""
import json
import math
import os
import re
import struct
import sys

TAG = b"CMT-Encoded"
DEFAULT_KEY = b"Plomer Kastrudin"
DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def tea_words(key):
    key = (key + b"\0" * 16)[:16]
    return struct.unpack("<4I", key)


def tea(data, key, decrypt=False, rounds=16):
    k0, k1, k2, k3 = tea_words(key)
    out = bytearray(data)
    for i in range(0, len(data) - len(data) % 8, 8):
        y, z = struct.unpack_from("<2I", data, i)
        if not decrypt:
            s = 0
            for _ in range(rounds):
                s = (s + DELTA) & MASK
                y = (y + ((((z << 4) + k0) & MASK) ^ ((z + s) & MASK) ^ (((z >> 5) + k1) & MASK))) & MASK
                z = (z + ((((y << 4) + k2) & MASK) ^ ((y + s) & MASK) ^ (((y >> 5) + k3) & MASK))) & MASK
        else:
            s = (DELTA * rounds) & MASK
            for _ in range(rounds):
                z = (z - ((((y << 4) + k2) & MASK) ^ ((y + s) & MASK) ^ (((y >> 5) + k3) & MASK))) & MASK
                y = (y - ((((z << 4) + k0) & MASK) ^ ((z + s) & MASK) ^ (((z >> 5) + k1) & MASK))) & MASK
                s = (s - DELTA) & MASK
        struct.pack_into("<2I", out, i, y, z)
    return bytes(out)


def signing_key(text):
    raw = text.encode("latin-1")[-16:]
    return raw + b"\0" * (16 - len(raw))


def cells_of(spec):
    sx, sy, sz = spec["size"]
    if "cells" in spec:
        return bytes(spec["cells"])
    n = len(spec["materials"])
    return bytes((x + 2 * y + 3 * z) % (n + 2) for z in range(sz) for y in range(sy) for x in range(sx))


def write(spec, path, encode, sign):
    title = os.path.basename(path)
    L = []
    add = L.append
    add(b"ZMUnit")
    if sign:
        sig = tea(title.encode("latin-1"), signing_key(sign))
        add(b"[Signature]")
        add(b"Signature=" + sig.hex().encode())
    add(b"[Materials]")
    for i, m in enumerate(spec["materials"]):
        add(b"Model%d=%s" % (i + 1, m.encode("latin-1")))
    add(b"[Description]")
    add(b'Text="%s"' % spec.get("text", "").encode("latin-1"))
    add(b"Color=%x" % spec.get("color", 0x808080))
    if spec.get("hidden"):
        add(b"Hidden=1")
    add(b"[Properties]")
    if spec.get("random"):
        for i, s in enumerate(spec["shares"]):
            add(b"Random Model%d Share=%.3f" % (i + 1, f32(s)))
        if spec.get("support", 0) > 0:
            add(b"Random Support Share=%.3f" % f32(spec["support"]))
    for name, value in spec.get("coatings", []):
        add(b"Coating=%s, %.1f" % (name.encode("latin-1"), f32(value)))
    add(b"[Distribution]")
    dist = spec.get("distribution")
    if dist is None:
        dist = [0] * 5
        if not spec.get("random"):
            for c in cells_of(spec):
                if c < 5:
                    dist[c] += 1
    for key, count in zip([b"Model1", b"Model2", b"Model3", b"Support", b"Air"], dist):
        add(b"%s=%d" % (key, count))
    add(b"[Unit]")
    sx, sy, sz = spec["size"]
    add(b"Size=%d,%d,%d" % (sx, sy, sz))
    dx, dy = spec.get("dpi", [100.0, 200.0])
    add(b"DPI=%.2f,%.2f" % (f32(dx), f32(dy)))
    dpiz = f32(25400.0 / f32(spec.get("thickness", 63.5)))
    add(b"Thickness=%.2f" % f32(25400.0 / dpiz))
    body = b"".join(line + b"\r\n" for line in L)
    if not spec.get("random"):
        cells = cells_of(spec)
        body += b"[Slices]\r\n"
        for z in range(sz):
            body += b"Slice %d\r\n" % z + cells[z * sx * sy:(z + 1) * sx * sy] + b"\r\n"
    if encode:
        body = TAG + tea(body, DEFAULT_KEY)
    with open(path, "wb") as f:
        f.write(body)


class Lines:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def line(self):
        if self.pos >= len(self.data):
            return None
        d, p = self.data, self.pos
        e = p
        while e < len(d) and d[e] not in (10, 13):
            e += 1
        text = d[p:e]
        if e < len(d):
            e += 2 if d[e] == 13 and e + 1 < len(d) and d[e + 1] == 10 else 1
        self.pos = e
        return text


def scan_int(text):
    t = text.lstrip(b" \t")
    n = 0
    while n < len(t) and (chr(t[n]).isdigit() or (n == 0 and t[n] in b"+-")):
        n += 1
    return int(t[:n]) if n and t[:n] not in (b"+", b"-") else None


FLOAT = re.compile(rb"[ \t]*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)")


def scan_float(text):
    m = FLOAT.match(text)
    return f32(float(m.group(1))) if m else None


SECTIONS = [b"Signature", b"Materials", b"Description", b"Properties", b"Distribution", b"Unit", b"View", b"Slices"]


def read(path, sign):
    data = open(path, "rb").read()
    encoded = data[:11] == TAG
    if encoded:
        data = tea(data[11:], DEFAULT_KEY, decrypt=True)
    u = dict(materials=[""] * 8, count=0, text="", color=0x808080, visible=True, random=False,
             shares=[0.0] * 8, support=0.0, coatings=[], dist=[0] * 5, size=[50, 50, 30],
             dpi=[f32(100.0), f32(200.0)], dpiz=f32(400.0), encoded=encoded, sig=None)
    cur = Lines(data)
    if cur.line() != b"ZMUnit":
        raise SystemExit("not a unit")
    section, k, at_slices = -1, 0, False
    while True:
        line = cur.line()
        if line is None:
            break
        if line[:1] == b"[" and line[-1:] == b"]" and line[1:-1] in SECTIONS:
            section = SECTIONS.index(line[1:-1])
            if section == 7:
                at_slices = True
                break
            continue
        if b"=" not in line:
            continue
        key, value = line.split(b"=", 1)
        key = key.strip(b" \t")
        if not key:
            continue
        if section == 0 and key == b"Signature":
            u["sig"] = value.strip(b" \t")
        elif section == 1 and key.startswith(b"Model"):
            n = scan_int(key[5:])
            if n is not None and 1 <= n <= 8:
                u["materials"][n - 1] = value.split(b"=")[0].strip(b" \t").decode("latin-1")
                u["count"] = max(u["count"], n)
        elif section == 2:
            if key == b"Text":
                u["text"] = value[1:-1].decode("latin-1") if len(value) >= 2 else ""
            elif key == b"Color":
                u["color"] = int(value.strip().split()[0], 16)
            elif key == b"Hidden" and scan_int(value):
                u["visible"] = False
        elif section == 3:
            if key == b"Random Model%d Share" % (k + 1) and k < 8:
                u["shares"][k] = scan_float(value)
                u["random"] = True
                k += 1
            elif key == b"Random Support Share":
                u["support"] = scan_float(value)
                u["random"] = True
            elif key == b"Coating" and len(u["coatings"]) < 3:
                name, _, rest = value.partition(b",")
                name = name.strip(b" \t")
                if name:
                    u["coatings"].append((name.decode("latin-1"), scan_float(rest) or 0.0))
        elif section == 4:
            keys = [b"Model1", b"Model2", b"Model3", b"Support", b"Air"]
            if key in keys:
                u["dist"][keys.index(key)] = scan_int(value)
        elif section == 5:
            if key == b"Size":
                u["size"] = [int(v) for v in value.split(b",")]
            elif key == b"DPI":
                u["dpi"] = [scan_float(v) for v in value.split(b",")]
            elif key == b"Thickness":
                u["dpiz"] = f32(25400.0 / scan_float(value))
    n = u["count"]
    if u["random"] and k == n - 1 and n >= 1:
        s = f32(0.0)
        for i in range(k):
            s = f32(s + u["shares"][i])
        u["shares"][n - 1] = f32(1.0 - s)
    sx, sy, sz = u["size"]
    cells = b""
    if u["random"]:
        state, out = 1, bytearray()
        t, s = [], f32(0.0)
        for i in range(n):
            s = f32(s + u["shares"][i])
            t.append(math.floor(f32(s * 32767.0)))
        ts = math.floor(f32(f32(u["support"] + s) * 32767.0))
        for _ in range(sx * sy * sz):
            state = (state * 214013 + 2531011) & MASK
            r = (state >> 16) & 0x7FFF
            v = next((i for i in range(n) if r < t[i]), n if r < ts else n + 1)
            out.append(v)
        cells = bytes(out)
    elif at_slices:
        for z in range(sz):
            cur.line()
            cells += cur.data[cur.pos:cur.pos + sx * sy]
            cur.pos += sx * sy
            cur.line()
    u["cells"] = cells
    if u["sig"] is not None and sign:
        raw = tea(bytes.fromhex(u["sig"].decode()), signing_key(sign), decrypt=True)
        text = raw.split(b"\0")[0]
        text = bytes(b if b < 0x80 else 0 for b in text).split(b"\0")[0]
        u["match"] = text.lower() == os.path.basename(path).encode("latin-1").lower()
    return u


def dump(path, sign):
    u = read(path, sign)
    out = ["file=" + os.path.basename(path), "encoded=%d" % u["encoded"]]
    out.append("signed=%d" % (u["sig"] is not None))
    if u["sig"] is not None and sign:
        out.append("signature=" + ("matches" if u["match"] else "differs"))
    for i in range(u["count"]):
        out.append("Model%d=%s" % (i + 1, u["materials"][i]))
    out.append("Text=" + u["text"])
    out.append("Color=%x" % u["color"])
    out.append("Hidden=%d" % (not u["visible"]))
    out.append("Random=%d" % u["random"])
    if u["random"]:
        for i in range(u["count"]):
            out.append("Random Model%d Share=%.3f" % (i + 1, u["shares"][i]))
        out.append("Random Support Share=%.3f" % u["support"])
    for name, value in u["coatings"]:
        out.append("Coating=%s, %.1f" % (name, value))
    for key, c in zip(["Model1", "Model2", "Model3", "Support", "Air"], u["dist"]):
        out.append("%s=%d" % (key, c))
    out.append("Size=%d,%d,%d" % tuple(u["size"]))
    out.append("DPI=%.2f,%.2f" % tuple(u["dpi"]))
    out.append("Thickness=%.2f" % f32(25400.0 / u["dpiz"]))
    counts = {}
    for c in u["cells"]:
        counts[c] = counts.get(c, 0) + 1
    for v in sorted(counts):
        out.append("cells %d=%d" % (v, counts[v]))
    print("\n".join(out))


def main(argv):
    sign = None
    if "--sign" in argv:
        i = argv.index("--sign")
        sign = argv[i + 1]
        del argv[i:i + 2]
    encode = "--encode" in argv
    argv = [a for a in argv if a != "--encode"]
    if argv[1] == "write":
        write(json.loads(argv[2]), argv[3], encode, sign)
    elif argv[1] == "dump":
        dump(argv[2], sign)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
