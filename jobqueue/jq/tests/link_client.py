#!/usr/bin/env python3
"""Independent client of the job queue link, written from the link's
description. Requests: the version exchange (20, 20 bytes back); a job upload
(24: a "CJobInfo" archive object, the byte 1 back, the file as a 32-bit length
and 4000-byte chunks, the chunks the rule names confirmed by the byte 1, then
the queue part: count, "myel" objects, the current job's number); the same
upload cut at half and resumed on a second connection (its first byte 25, the
server's position as a 32-bit number, the rest of the file from there); the
queue and history (2: error text with its time when not empty, status text,
then the queue part and the history part, each an archive of its own).

  link_client.py PORT COMMAND... runs the commands in order, each on a
  connection of its own:
    upload FILE TITLE   prints the server's version and the queue
    resume FILE TITLE   the upload, cut at half and resumed
    info                prints the texts, the queue and the history
    hostile             a record with a 4 GiB text: the server must close
    picture KEY         12: the job's picture (echo, then a file); its length and sum
    props KEY           8: a "CJobProperties" object (schema 0)
    resin TEXT MODE     17: the result, then 9576 raw bytes when it is not 0
    complex A,B,...     21: the names as texts; a "CStringArray" object back
    status              19: the result and 41 raw bytes
    words               33: a count and that many 32-bit words
    trays               18: a length and that many bytes
"""
import hashlib
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from jq_oracle import Reader, Writer, read_job, TEXTS, MIDDLE, DEFAULTS  # noqa: E402

CHUNK = 4000


class Conn:
    """A connection with a read buffer: archive parts are read by parsing
    what has arrived, and what follows a part stays for the next read."""

    def __init__(self, port):
        self.port = port
        self.s = socket.create_connection(('127.0.0.1', port), timeout=10)
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b''

    def send(self, data):
        self.s.sendall(data)

    def more(self):
        part = self.s.recv(65536)
        if not part:
            raise SystemExit('connection closed')
        self.buf += part

    def exact(self, n):
        while len(self.buf) < n:
            self.more()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def i32(self):
        return struct.unpack('<i', self.exact(4))[0]

    def part(self):
        while True:
            r = Reader(self.buf)
            try:
                count = r.get('i')
                jobs = [read_job(r) for _ in range(count)]
                number = r.get('i')
            except SystemExit:
                self.more()
                continue
            self.buf = self.buf[r.pos:]
            return jobs, number

    def obj(self, parse):
        """One archive object: `parse` on a Reader of what has arrived."""
        while True:
            r = Reader(self.buf)
            try:
                value = parse(r)
            except SystemExit:
                self.more()
                continue
            self.buf = self.buf[r.pos:]
            return value

    def close(self):
        self.s.close()


def job_object(title, flags):
    w = Writer()
    j = dict(DEFAULTS, sTitle=title, bFlags=flags)
    w.begin('CJobInfo', 2)
    for name in TEXTS:
        w.text(j[name])
    for name, code in MIDDLE:
        w.put(code, j[name])
    w.text(j['sSecondPath'])
    w.put('B', j['iMode'])
    for name in ('sResin', 'sSupport', 'sText3'):
        w.text(j[name])
    w.put('B', j['bProgress'])
    for i in range(16):
        w.put('f', 0.0)
    w.put('H', 0)
    return bytes(w.out)


def confirmed(length, index):
    every = length // 400000
    every = every if every > 1 else 2
    full = length // CHUNK
    if index > full:
        return True
    return index % every == 0


def connect(port):
    c = Conn(port)
    c.send(bytes([20]))
    version = c.exact(20).split(b'\0')[0].decode('latin-1')
    print('version', version)
    return c


def send_chunks(c, data, first, last):
    """Chunks first..last (from 1), each confirmed when the rule says."""
    for index in range(first, last + 1):
        c.send(data[(index - 1) * CHUNK:index * CHUNK])
        if confirmed(len(data), index) and c.exact(1) != b'\x01':
            raise SystemExit('chunk %d not confirmed' % index)


def upload(port, path, title, cut):
    c = connect(port)
    data = open(path, 'rb').read()
    chunks = (len(data) + CHUNK - 1) // CHUNK
    c.send(bytes([24]) + job_object(title, 1))
    if c.exact(1) != b'\x01':
        raise SystemExit('no acknowledgement of the record')
    c.send(struct.pack('<i', len(data)))
    first = 1
    if cut:
        half = chunks // 2
        send_chunks(c, data, 1, half)
        c.close()
        c = Conn(port)
        c.send(bytes([25]))
        position = c.i32()
        if position < 0 or position > half * CHUNK or position % CHUNK:
            raise SystemExit('resume at %d after %d chunks' % (position, half))
        print('resumed at', position)
        first = position // CHUNK + 1
    send_chunks(c, data, first, chunks)
    jobs, _ = c.part()
    for j in jobs:
        print('job', j['sTitle'], j['bFlags'])
    c.close()


def text(c):
    n = c.i32()
    if n < 0 or n > 65536:
        raise SystemExit('a text of %d bytes' % n)
    return c.exact(n).decode('latin-1')


def info(port):
    c = connect(port)
    c.send(bytes([2]))
    error = text(c)
    when = c.i32() if error else 0
    status = text(c)
    print('error', repr(error), when, 'status', repr(status))
    jobs, number = c.part()
    print('queue', len(jobs), number, ','.join(j['sTitle'] for j in jobs))
    past, number = c.part()
    print('history', len(past), number, ','.join(j['sTitle'] for j in past))
    c.close()


def hostile(port):
    c = connect(port)
    body = b'\xff\xff\x02\x00\x08\x00CJobInfo' + b'\xff\xff\xff\xfe\xff\xff\xff'
    c.send(bytes([24]) + body)
    if c.s.recv(1) != b'':
        raise SystemExit('the server answered a hostile record')
    print('closed')


def receive_file(c):
    """A file: its length, then 4000-byte chunks, confirming those the rule
    names with the byte 1."""
    length = c.i32()
    if length <= 0:
        return None
    data = b''
    index = 0
    while len(data) < length:
        index += 1
        data += c.exact(min(CHUNK, length - len(data)))
        if confirmed(length, index):
            c.send(b'\x01')
    return data


def count(r):
    n = r.get('H')
    return r.get('I') if n == 0xFFFF else n


def picture(port, key):
    c = connect(port)
    c.send(bytes([12]) + struct.pack('<i', key))
    echo = c.exact(1)[0]
    number = c.i32()
    data = receive_file(c)
    print('picture', echo, number, len(data or b''), hashlib.sha256(data or b'').hexdigest())
    c.close()


def props(port, key):
    def parse(r):
        r.begin('CJobProperties', 0)
        n = r.get('i')
        figures = [r.get(code) for code in 'fffifff']
        models = []
        for _ in range(n):
            name = r.text()
            values = [r.get('i') for _ in range(6)]
            raw = r.data[r.pos:r.pos + 9023]
            if len(raw) != 9023:
                raise SystemExit('short record')
            r.pos += 9023
            models.append((name, values, raw))
        return figures, models
    c = connect(port)
    c.send(bytes([8]) + struct.pack('<i', key))
    figures, models = c.obj(parse)
    print('props', len(models), figures[0], figures[3],
          ','.join(m[0] for m in models), models[-1][1][5] if models else '',
          models[0][2][6058] if models else '', models[0][2][6059] if models else '')
    c.close()


def resin(port, text, mode):
    c = connect(port)
    b = text.encode('latin-1')
    c.send(bytes([17]) + struct.pack('<i', len(b)) + b + bytes([mode]))
    result = c.i32()
    record = c.exact(9576) if result else b''
    print('resin', result, len(record), record[9023:9023 + len(b)].decode('latin-1'),
          record[528] if record else '')
    c.close()


def complex_resins(port, names):
    def parse(r):
        r.begin('CStringArray', 0)
        return [r.text() for _ in range(count(r))]
    c = connect(port)
    out = struct.pack('<i', len(names))
    for n in names:
        out += struct.pack('<i', len(n)) + n.encode('latin-1')
    c.send(bytes([21]) + out)
    print('complex', ','.join(c.obj(parse)))
    c.close()


def status(port):
    c = connect(port)
    c.send(bytes([19]))
    result = c.i32()
    record = c.exact(41)
    print('status', result, record[0], record[40])
    c.close()


def words(port):
    c = connect(port)
    c.send(bytes([33]))
    n = c.i32()
    print('words', ','.join(str(struct.unpack('<I', c.exact(4))[0]) for _ in range(n)))
    c.close()


def trays(port):
    c = connect(port)
    c.send(bytes([18]))
    n = c.i32()
    print('trays', repr(c.exact(n)))
    c.close()


def main(argv):
    port = int(argv[0])
    args = argv[1:]
    while args:
        cmd = args.pop(0)
        if cmd in ('upload', 'resume'):
            upload(port, args.pop(0), args.pop(0), cmd == 'resume')
        elif cmd == 'info':
            info(port)
        elif cmd == 'hostile':
            hostile(port)
        elif cmd == 'picture':
            picture(port, int(args.pop(0)))
        elif cmd == 'props':
            props(port, int(args.pop(0)))
        elif cmd == 'resin':
            resin(port, args.pop(0), int(args.pop(0)))
        elif cmd == 'complex':
            complex_resins(port, args.pop(0).split(','))
        elif cmd == 'status':
            status(port)
        elif cmd == 'words':
            words(port)
        elif cmd == 'trays':
            trays(port)
        else:
            raise SystemExit('unknown command ' + cmd)


if __name__ == '__main__':
    main(sys.argv[1:])
