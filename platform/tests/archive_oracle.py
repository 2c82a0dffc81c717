#!/usr/bin/env python3
"""Independent writer and reader of the class library's archive format.

Written from the format's description alone (little-endian numbers, texts with
1, 3 or 7 byte lengths, class tags numbered per archive), for the archive tests.

  archive_oracle.py strings-write SPEC.json OUT   texts back to back
  archive_oracle.py strings-check IN SPEC.json    exit 0 when IN holds exactly those texts
  archive_oracle.py rcp-write SPEC.json OUT       report settings records, one archive
  archive_oracle.py rcp-check IN SPEC.json       exit 0 when IN holds exactly those records
"""
import json
import struct
import sys


def pattern_text(length, seed):
    return bytes((ord('a') + (i * seed + i // 7) % 26) for i in range(length))


class Writer:
    def __init__(self):
        self.out = bytearray()
        self.next_number = 1
        self.classes = {}

    def u16(self, v):
        self.out += struct.pack('<H', v)

    def i32(self, v):
        self.out += struct.pack('<i', v)

    def u32(self, v):
        self.out += struct.pack('<I', v)

    def text(self, b):
        n = len(b)
        if n < 255:
            self.out.append(n)
        elif n < 0xFFFE:
            self.out.append(0xFF)
            self.u16(n)
        else:
            self.out.append(0xFF)
            self.u16(0xFFFF)
            self.u32(n)
        self.out += b

    def new_object(self, name, schema):
        if name in self.classes:
            self.u16(0x8000 | self.classes[name])
        else:
            self.u16(0xFFFF)
            self.u16(schema)
            self.u16(len(name))
            self.out += name.encode('ascii')
            self.classes[name] = self.next_number
            self.next_number += 1
        self.next_number += 1  # the object itself


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.entries = [None]  # number 0: the null object

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError('short')
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack('<H', self.take(2))[0]

    def i32(self):
        return struct.unpack('<i', self.take(4))[0]

    def u32(self):
        return struct.unpack('<I', self.take(4))[0]

    def text(self):
        n = self.u8()
        if n == 0xFF:
            n = self.u16()
            if n == 0xFFFF:
                n = self.u32()
        return self.take(n)

    def object_class(self):
        tag = self.u16()
        if tag == 0xFFFF:
            schema = self.u16()
            name = self.take(self.u16()).decode('ascii')
            self.entries.append(('class', name, schema))
            cls = (name, schema)
        elif tag & 0x8000:
            kind, name, schema = self.entries[tag & 0x7FFF]
            assert kind == 'class'
            cls = (name, schema)
        else:
            raise ValueError('object reference or null tag %d' % tag)
        self.entries.append(('object', cls[0], cls[1]))
        return cls


def write_record(w, rec):
    w.new_object('CReportInfo', 0)
    w.i32(rec['email_on'])
    w.i32(rec['printer_on'])
    w.i32(rec['sms_on'])
    w.text(rec['printer'].encode('latin-1'))
    w.i32(rec['sound_on'])
    w.i32(rec['sound_device'])
    for key in ('email', 'sms'):
        w.i32(len(rec[key]))
        for address, events in rec[key]:
            w.new_object('RepItemData', 0)
            w.text(address.encode('latin-1'))
            w.u32(events)


def read_record(r):
    assert r.object_class() == ('CReportInfo', 0)
    rec = {'email_on': r.i32(), 'printer_on': r.i32(), 'sms_on': r.i32(),
           'printer': r.text().decode('latin-1'), 'sound_on': r.i32(),
           'sound_device': r.i32()}
    for key in ('email', 'sms'):
        items = []
        for _ in range(r.i32()):
            assert r.object_class() == ('RepItemData', 0)
            items.append([r.text().decode('latin-1'), r.u32()])
        rec[key] = items
    return rec


def main():
    mode = sys.argv[1]
    if mode == 'strings-write':
        spec = json.load(open(sys.argv[2]))
        w = Writer()
        for length, seed in spec:
            w.text(pattern_text(length, seed))
        open(sys.argv[3], 'wb').write(w.out)
    elif mode == 'strings-check':
        r = Reader(open(sys.argv[2], 'rb').read())
        spec = json.load(open(sys.argv[3]))
        for length, seed in spec:
            t = r.text()
            if t != pattern_text(length, seed):
                raise SystemExit('text of %d bytes differs at byte %d' % (length, r.pos))
        if r.pos != len(r.data):
            raise SystemExit('trailing bytes')
    elif mode == 'rcp-write':
        spec = json.load(open(sys.argv[2]))
        w = Writer()
        for rec in spec:
            write_record(w, rec)
        open(sys.argv[3], 'wb').write(w.out)
    elif mode == 'rcp-check':
        r = Reader(open(sys.argv[2], 'rb').read())
        spec = json.load(open(sys.argv[3]))
        recs = [read_record(r) for _ in spec]
        if r.pos != len(r.data):
            raise SystemExit('trailing bytes')
        if recs != spec:
            raise SystemExit('records differ: %s' % json.dumps(recs))
    else:
        raise SystemExit('unknown mode')


if __name__ == '__main__':
    main()
