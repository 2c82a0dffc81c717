#!/usr/bin/env python3
"""Independent writer and reader of the queue files and the queue image.

Written from the format's description alone: an archive of little-endian
numbers, texts with 1, 3 or 7 byte lengths and class tags numbered per
archive; a queue file is a header text and a "CJobQueue" object (schema 2)
holding a 32-bit count and "myel" objects (schema 2).

  jq_oracle.py write-file SPEC.json OUT    a queue file from the jobs in SPEC
  jq_oracle.py check-file IN SPEC.json     exit 0 when IN holds exactly SPEC
  jq_oracle.py write-image SPEC.json OUT   a queue image
  jq_oracle.py check-image IN SPEC.json

SPEC: {"header": text, "value": int, "jobs": [job, ...]}; a job is a dict of
the field names below (missing ones take the defaults).
"""
import json
import struct
import sys

TEXTS = ['sTitle', 'sOwner', 'sText1', 'sText2', 'sPkgFilePath']
DEFAULTS = {
    'sTitle': '', 'sOwner': '', 'sText1': '', 'sText2': '', 'sPkgFilePath': '',
    'iState': 11, 'iNumSlices': 0, 'iCurSlice': 0, 'iContSlice': 0, 'fHeight': 0.0,
    'bFlags': 0, 'iSpare': 0, 'tStart': 0, 'iTime': 0, 'fSpprtCmptn': 0.0,
    'fActSpprtCmptn': 0.0, 'tEnd': 0, 'sSecondPath': '', 'iMode': 0, 'sResin': '',
    'sSupport': '', 'sText3': '', 'bProgress': 0,
    'afModelCmptn': [0.0] * 8, 'afActModelCmptn': [0.0] * 8,
    'iJobNumber': 0, 'iStartNumber': 0, 'iFirstNumber': 0,
}
# Fields after the five leading texts: (name, struct code).
MIDDLE = [('iState', 'i'), ('iNumSlices', 'i'), ('iCurSlice', 'i'), ('iContSlice', 'i'),
          ('fHeight', 'f'), ('bFlags', 'B'), ('iSpare', 'i'), ('tStart', 'i'),
          ('iTime', 'i'), ('fSpprtCmptn', 'f'), ('fActSpprtCmptn', 'f'), ('tEnd', 'i')]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


class Writer:
    def __init__(self):
        self.out = bytearray()
        self.next = 1
        self.classes = {}

    def put(self, code, v):
        self.out += struct.pack('<' + code, v)

    def text(self, s):
        b = s.encode('latin-1')
        n = len(b)
        if n < 255:
            self.out.append(n)
        elif n < 0xFFFE:
            self.out.append(0xFF)
            self.put('H', n)
        else:
            self.out.append(0xFF)
            self.put('H', 0xFFFF)
            self.put('I', n)
        self.out += b

    def begin(self, name, schema):
        if name in self.classes:
            self.put('H', 0x8000 | self.classes[name])
        else:
            self.put('H', 0xFFFF)
            self.put('H', schema)
            self.put('H', len(name))
            self.out += name.encode('ascii')
            self.classes[name] = self.next
            self.next += 1
        self.next += 1


def write_job(w, job):
    j = dict(DEFAULTS, **job)
    w.begin('myel', 2)
    for name in TEXTS:
        w.text(j[name])
    for name, code in MIDDLE:
        w.put(code, j[name])
    w.text(j['sSecondPath'])
    w.put('B', j['iMode'])
    for name in ('sResin', 'sSupport', 'sText3'):
        w.text(j[name])
    w.put('B', j['bProgress'])
    for i in range(8):
        w.put('f', j['afModelCmptn'][i])
        w.put('f', j['afActModelCmptn'][i])
    w.put('H', 0)  # no report settings: the null object
    w.put('i', j['iStartNumber'])
    w.put('i', j['iFirstNumber'])


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.entries = [None]

    def get(self, code):
        n = struct.calcsize('<' + code)
        if self.pos + n > len(self.data):
            raise SystemExit('short at %d' % self.pos)
        v = struct.unpack_from('<' + code, self.data, self.pos)[0]
        self.pos += n
        return v

    def text(self):
        n = self.get('B')
        if n == 0xFF:
            n = self.get('H')
            if n == 0xFFFF:
                n = self.get('I')
        b = self.data[self.pos:self.pos + n]
        if len(b) != n:
            raise SystemExit('short text')
        self.pos += n
        return b.decode('latin-1')

    def begin(self, name, schema):
        tag = self.get('H')
        if tag == 0xFFFF:
            s = self.get('H')
            n = self.get('H')
            cls = self.data[self.pos:self.pos + n]
            self.pos += n
            self.entries.append((cls.decode('ascii'), s))
        elif tag & 0x8000:
            pass
        else:
            raise SystemExit('unexpected tag %#x' % tag)
        got = self.entries[tag & 0x7FFF] if tag != 0xFFFF else self.entries[-1]
        if got != (name, schema):
            raise SystemExit('class %r where %r was expected' % (got, (name, schema)))
        self.entries.append(('object', 0))


def read_job(r):
    r.begin('myel', 2)
    j = {}
    for name in TEXTS:
        j[name] = r.text()
    for name, code in MIDDLE:
        j[name] = r.get(code)
    j['sSecondPath'] = r.text()
    j['iMode'] = r.get('B')
    for name in ('sResin', 'sSupport', 'sText3'):
        j[name] = r.text()
    j['bProgress'] = r.get('B')
    j['afModelCmptn'] = []
    j['afActModelCmptn'] = []
    for i in range(8):
        j['afModelCmptn'].append(r.get('f'))
        j['afActModelCmptn'].append(r.get('f'))
    if r.get('H') != 0:
        raise SystemExit('report settings where none were expected')
    j['iStartNumber'] = r.get('i')
    j['iFirstNumber'] = r.get('i')
    return j


def expected(job):
    j = dict(DEFAULTS, **job)
    for name in ('fHeight', 'fSpprtCmptn', 'fActSpprtCmptn'):
        j[name] = f32(j[name])
    j['afModelCmptn'] = [f32(x) for x in j['afModelCmptn']]
    j['afActModelCmptn'] = [f32(x) for x in j['afActModelCmptn']]
    return j


def compare(got, spec_job):
    want = expected(spec_job)
    for key in list(got.keys()):
        if got[key] != want[key]:
            raise SystemExit('%s: %r, expected %r' % (key, got[key], want[key]))


def main():
    mode, a, b = sys.argv[1], sys.argv[2], sys.argv[3]
    if mode == 'write-file':
        spec = json.load(open(a))
        w = Writer()
        w.text(spec['header'])
        w.begin('CJobQueue', 2)
        w.put('i', len(spec['jobs']))
        for job in spec['jobs']:
            write_job(w, job)
        open(b, 'wb').write(w.out)
    elif mode == 'check-file':
        spec = json.load(open(b))
        r = Reader(open(a, 'rb').read())
        if r.text() != spec['header']:
            raise SystemExit('header differs')
        r.begin('CJobQueue', 2)
        if r.get('i') != len(spec['jobs']):
            raise SystemExit('count differs')
        for job in spec['jobs']:
            compare(read_job(r), job)
        if r.pos != len(r.data):
            raise SystemExit('trailing bytes')
    elif mode == 'write-image':
        spec = json.load(open(a))
        w = Writer()
        w.put('i', len(spec['jobs']))
        w.put('i', spec['value'] if spec['jobs'] else 0)
        for job in spec['jobs']:
            write_job(w, job)
            j = dict(DEFAULTS, **job)
            for name in ('iJobNumber', 'iStartNumber', 'iFirstNumber'):
                w.put('i', j[name])
        open(b, 'wb').write(w.out)
    elif mode == 'check-image':
        spec = json.load(open(b))
        r = Reader(open(a, 'rb').read())
        if r.get('i') != len(spec['jobs']):
            raise SystemExit('count differs')
        if r.get('i') != (spec['value'] if spec['jobs'] else 0):
            raise SystemExit('second word differs')
        for job in spec['jobs']:
            got = read_job(r)
            for name in ('iJobNumber', 'iStartNumber', 'iFirstNumber'):
                got[name] = r.get('i')
            compare(got, job)
        if r.pos != len(r.data):
            raise SystemExit('trailing bytes')
    else:
        raise SystemExit('unknown mode')


if __name__ == '__main__':
    main()
