#!/usr/bin/env python3
"""A mail server for the tests, on 127.0.0.1 only: takes every message and
stores it (envelope first) in OUTDIR; refuses recipients whose address starts
with "refuse". Writes its port to PORTFILE once it listens; stops when
STOPFILE appears or after 300 seconds."""
import os
import socket
import sys
import time

from aiosmtpd.controller import Controller


class Sink:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("refuse"):
            return "550 5.1.1 no such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.outdir, "%04d.eml" % self.count)
        with open(path + ".part", "wb") as f:
            f.write(("X-Envelope-From: %s\r\n" % envelope.mail_from).encode())
            f.write(("X-Envelope-To: %s\r\n" % ",".join(envelope.rcpt_tos)).encode())
            f.write(envelope.original_content)
        os.rename(path + ".part", path)
        return "250 Message accepted"


def main():
    portfile, outdir, stopfile = sys.argv[1:4]
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    controller = Controller(Sink(outdir), hostname="127.0.0.1", port=port, ready_timeout=60)
    controller.start()
    with open(portfile + ".part", "w") as f:
        f.write(str(port))
    os.rename(portfile + ".part", portfile)
    deadline = time.time() + 300
    while time.time() < deadline and not os.path.exists(stopfile):
        time.sleep(0.05)
    controller.stop()


if __name__ == "__main__":
    main()
