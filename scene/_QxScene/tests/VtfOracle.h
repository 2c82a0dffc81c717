#pragma once
// An independent writer of tray scene files in Python, used as the oracle of
// the reader and the writer: python3 vtf_oracle.py SPEC.json OUT A|B writes
// the tray the JSON describes in the text (A) or binary (B) form, every byte
// from the file format alone.
//
// SPEC: {"scene": name, "userdata": [[name, value]...],
//        "attrs": [[category, name, value]...],
//        "nodes": [node...], "end": true|false}
// node: {"tag": "Extb"|"Grou"|"Box "|"Line"|any, "file": text, "name": text,
//        "points": [[x, y, z]...] (a line's), "vertices": [[x, y, z]...],
//        "triangles": [[a, b, c]...] (a mesh's),
//        "num": n, "matrix": [16 row-major], "visible": 0|1,
//        "userdata": [[name, value]...], "children": [node...],
//        "fields": [...] (replaces the kind's fields), "extra": [...] (appended),
//        "parent": id (forced)}
// field: ["str", fieldname, value] | ["name", value, num] | ["axis"] |
//        ["mat", [16]] | ["bool", fieldname, v] |
//        ["points", [[x, y, z] (numbers or texts)...], count (forced)] |
//        ["triples", fieldname, "f"|"i", [[a, b, c]...], count (forced)]
namespace scenetest {

inline const char* kVtfOracle = R"PY(
import json, re, struct, sys

def g(v, form='%g'):
    v = struct.unpack('<f', struct.pack('<f', v))[0]
    s = form % v
    m = re.match(r'^(.*e[+-])(\d+)$', s)
    if m and len(m.group(2)) < 3:
        s = m.group(1) + m.group(2).zfill(3)
    return s

AXIS = [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]
LABELS = ['Center', 'X Axis', 'Y Axis', 'Z Axis']

def field(f, binary):
    kind = f[0]
    if kind == 'str':
        v = f[2].encode('latin-1')
        if binary:
            return struct.pack('<H', len(v)) + v, len(v) + 2
        return f[1].encode() + b' ' + v + b'\r\n', 1
    if kind == 'name':
        v = f[1].encode('latin-1')
        if binary:
            return struct.pack('<hH', f[2], len(v)) + v, len(v) + 4
        line = b'Name ' + v + ((',%d' % f[2]).encode() if f[2] else b'')
        return line + b'\r\n', 1
    if kind == 'axis':
        if binary:
            return struct.pack('<12f', *AXIS), 48
        text = b''
        for i in range(4):
            text += ('%s %s %s %s\r\n' % (LABELS[i], g(AXIS[3*i]), g(AXIS[3*i+1]), g(AXIS[3*i+2]))).encode()
        return text, 4
    if kind == 'mat':
        m = f[1]
        if binary:
            vals = []
            for c in range(3):
                vals += [m[c], m[4 + c], m[8 + c], m[12 + c]]
            return struct.pack('<12f', *vals), 48
        text = b'Transform\r\n'
        for c in range(4):
            text += ('%s %s %s %s\r\n' % (g(m[c]), g(m[4+c]), g(m[8+c]), g(m[12+c]))).encode()
        return text, 5
    if kind == 'points':
        return field(['triples', 'Points', 'f'] + f[1:], binary)
    if kind == 'triples':
        name, form, rows = f[1], f[2], f[3]
        n = f[4] if len(f) > 4 else len(rows)
        if binary:
            data = struct.pack('<I', n) + b''.join(struct.pack('<3' + form, *r) for r in rows)
            return data, len(data)
        text = ('%s %d\r\n' % (name, n)).encode()
        for r in rows:
            cells = [x if isinstance(x, str) else (g(x, '%.9g') if form == 'f' else '%d' % x) for x in r]
            text += (' '.join(cells) + '\r\n').encode()
        return text, 1 + len(rows)
    if kind == 'bool':
        if binary:
            return struct.pack('<h', f[2]), 2
        return (f[1] + (' TRUE' if f[2] else ' FALSE') + '\r\n').encode(), 1
    raise ValueError(kind)

class Writer:
    def __init__(self, binary):
        self.binary = binary
        self.out = bytearray(b'QuintrelV01.00' + (b'B' if binary else b'A') + b'PC' + b' ' * 45 + b'\r\n')
        self.last = 0

    def chunk(self, tag, minor, parent, fields):
        self.last += 1
        body, size = b'', 0
        for f in fields:
            data, n = field(f, self.binary)
            body += data
            size += n
        if self.binary:
            self.out += struct.pack('<4shhiii', tag.encode(), 1, minor, self.last, parent, size)
        else:
            self.out += ('%s V%02d.%02d Id %d Parent %d Size %d\r\n' % (tag, 1, minor, self.last, parent, size)).encode()
        self.out += body
        return self.last

    def userdata(self, pairs, parent):
        for n, v in pairs:
            self.chunk('Attr', 0, parent, [['name', n, 0], ['str', 'Value', v]])

    def node(self, n, parent):
        tag = n['tag']
        common = [['name', n.get('name', ''), n.get('num', 0)], ['axis'],
                  ['mat', n.get('matrix', [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1])],
                  ['bool', 'Visible', n.get('visible', 1)]]
        fields = ([['str', 'File', n.get('file', '')]] if tag == 'Extb' else []) + common
        if tag == 'Line':
            fields = fields + [['points', n.get('points', [])]]
        if tag == 'Mesh':
            fields = fields + [['triples', 'Vertices', 'f', n.get('vertices', [])],
                               ['triples', 'Triangles', 'i', n.get('triangles', [])]]
        fields = n.get('fields', fields) + n.get('extra', [])
        minor = 1 if tag in ('Extb', 'Grou', 'Box ', 'Line', 'Mesh') else 0
        me = self.chunk(tag, minor, n.get('parent', parent), fields)
        self.userdata(n.get('userdata', []), me)
        for c in n.get('children', []):
            self.node(c, me)

spec = json.load(open(sys.argv[1]))
w = Writer(sys.argv[3] == 'B')
scene = w.chunk('Scen', 0, 0, [['name', spec['scene'], 0]])
w.userdata(spec.get('userdata', []), scene)
for c, n, v in spec.get('attrs', []):
    w.chunk('Att2', 0, scene, [['str', 'Category', c], ['str', 'Name', n], ['str', 'Value', v]])
for n in spec.get('nodes', []):
    w.node(n, scene)
if spec.get('end', True):
    w.chunk('END ', 0, 0, [])
open(sys.argv[2], 'wb').write(w.out)
)PY";

} // namespace scenetest
