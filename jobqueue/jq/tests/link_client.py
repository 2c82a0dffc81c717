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
"""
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
    return index % every == 0 or index * CHUNK >= length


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
        else:
            raise SystemExit('unknown command ' + cmd)


if __name__ == '__main__':
    main(sys.argv[1:])
