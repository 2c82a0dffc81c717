#!/usr/bin/env python3
"""Independent client of the job queue link, written from the link's
description: the version exchange (request 20, 20 bytes back) and a job
upload (request 24: a "CJobInfo" archive object, the byte 1 back, the file as
a 32-bit length and 4000-byte chunks confirmed by the byte 1, then the queue
part: count, "myel" objects, the current job's number).

  link_client.py upload PORT FILE TITLE   prints the server's version and the queue
  link_client.py hostile PORT             a record with a 4 GiB text: the server must close
"""
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from jq_oracle import Reader, Writer, read_job, TEXTS, MIDDLE, DEFAULTS  # noqa: E402

CHUNK = 4000


def recv_exact(s, n):
    data = b''
    while len(data) < n:
        part = s.recv(n - len(data))
        if not part:
            raise SystemExit('connection closed after %d of %d bytes' % (len(data), n))
        data += part
    return data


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
    s = socket.create_connection(('127.0.0.1', port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.sendall(bytes([20]))
    version = recv_exact(s, 20).split(b'\0')[0].decode('latin-1')
    print('version', version)
    return s


def upload(port, path, title):
    s = connect(port)
    data = open(path, 'rb').read()
    s.sendall(bytes([24]) + job_object(title, 1))
    if recv_exact(s, 1) != b'\x01':
        raise SystemExit('no acknowledgement of the record')
    s.sendall(struct.pack('<i', len(data)))
    for index, pos in enumerate(range(0, len(data), CHUNK), start=1):
        s.sendall(data[pos:pos + CHUNK])
        if confirmed(len(data), index) and recv_exact(s, 1) != b'\x01':
            raise SystemExit('chunk %d not confirmed' % index)
    # The queue part: read until it parses.
    buf = b''
    while True:
        buf += s.recv(65536)
        r = Reader(buf)
        try:
            count = r.get('i')
            jobs = [read_job(r) for _ in range(count)]
            r.get('i')
            break
        except SystemExit:
            continue
    for j in jobs:
        print('job', j['sTitle'], j['bFlags'])


def hostile(port):
    s = connect(port)
    body = b'\xff\xff\x02\x00\x08\x00CJobInfo' + b'\xff\xff\xff\xfe\xff\xff\xff'
    s.sendall(bytes([24]) + body)
    s.settimeout(10)
    if s.recv(1) != b'':
        raise SystemExit('the server answered a hostile record')
    print('closed')


if __name__ == '__main__':
    if sys.argv[1] == 'upload':
        upload(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        hostile(int(sys.argv[2]))
