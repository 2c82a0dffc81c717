"""What the end-to-end tests of the programs share: a failure list, small
binary STL boxes, a child's output read line by line with time-outs, a
station's data folder, a station building through the job queue daemon to
the printer simulator, and the fields of tab-separated output lines."""
import os
import queue
import struct
import subprocess
import threading

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def facets_stl(path, facets):
    """A binary STL of facets, each three (x, y, z) corners; normals left 0."""
    with open(path, "wb") as f:
        f.write(b"\0" * 80 + struct.pack("<I", len(facets)))
        for facet in facets:
            f.write(struct.pack("<3f", 0, 0, 0))
            for p in facet:
                f.write(struct.pack("<3f", *p))
            f.write(b"\0\0")


def box_stl(path, x, y, z):
    """A binary STL box from (0, 0, 0) to (x, y, z): two triangles a face."""
    v = [(a, b, c) for a in (0, x) for b in (0, y) for c in (0, z)]
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    tris = [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]
    facets_stl(path, [[v[i] for i in t] for t in tris])


class Lines:
    """A child's output lines, read on a thread of their own so that a wait
    for the next one can end."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put(line.rstrip("\n").strip())
        self.queue.put(None)

    def next(self, seconds):
        try:
            return self.queue.get(timeout=seconds)
        except queue.Empty:
            return None

    def until(self, prefix, seconds):
        """The lines up to the first that starts with `prefix` (each waited
        for at most `seconds`)."""
        seen = []
        while not any(l.startswith(prefix) for l in seen):
            line = self.next(seconds)
            if line is None:
                break
            seen.append(line)
        return seen


def station(data, machine=12, model="FullCure720", support="FullCure705"):
    """A station's data folder: its "Config/varno.ini" naming the printer
    model and the loaded materials, without a pedestal. Returns the folder."""
    os.makedirs(os.path.join(data, "Config"), exist_ok=True)
    with open(os.path.join(data, "Config", "varno.ini"), "w") as f:
        f.write("[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\n"
                f"Machine Type={machine}\r\n[Resin Type]\r\nColor={model}\r\n"
                f"Support={support}\r\n")
    return data


def add_setting(path, section, entry):
    """Puts the line `entry` ("key=value") first in `section` of the ini
    file at `path` (the section added at the end when missing)."""
    with open(path, newline="") as f:
        text = f.read()
    head = f"[{section}]\r\n"
    with open(path, "w", newline="") as f:
        f.write(text.replace(head, head + entry + "\r\n", 1) if head in text
                else text + head + entry + "\r\n")


class PrinterStation:
    """A station in the folder `work` (its ini folder; its data folder
    `data`; `env` keeps its settings and locks there) building to the
    printer simulator through the job queue daemon. `stop` ends every
    program started through it, also after a step that failed half way."""

    def __init__(self, work):
        self.work = work
        self.data = os.path.join(work, "data")
        self.env = dict(os.environ, VARNO_INI_DIR=work, XDG_RUNTIME_DIR=work)
        self.procs = []
        self.printer = self.said = None

    def start_printer(self, simulator, *options):
        """The printer simulator on a loopback port of its own, started with
        `options` ("--hold-after", "2"), and the station's settings naming
        it: `printer` is the simulator (its stdin takes the test's
        go-aheads), `said` its output lines."""
        self.printer = self.start([simulator, "--port", "0", *options], stdin=subprocess.PIPE)
        self.said = Lines(self.printer.stdout)
        first = self.said.next(10) or ""
        check(first.startswith("port "), f"the simulator's port: {first}")
        ini = os.path.join(station(self.data), "Config", "varno.ini")
        add_setting(ini, "Port", f"IP_PORT={first[5:]}")
        add_setting(ini, "Port", "IP_ADDRESS=127.0.0.1")
        # The configuration of the simulator's printer model (machine type
        # 12): a station connects only to printers it has one for.
        with open(os.path.join(self.data, "Config", "Varno VESK 415.default"), "w") as f:
            f.write("[Machine Settings]\r\nMachine Type=12\r\n")
        # The daemon stays for the questions after its jobs, however long
        # they took on a busy machine.
        with open(os.path.join(self.work, "VxStudio.ini"), "w") as f:
            f.write("[JobManager]\r\nRestart Quiet Time=600\r\n")

    def start(self, args, stdin=None):
        """A program in the station's environment whose output lines are
        read as text (undecodable bytes replaced), ended by `stop`."""
        process = subprocess.Popen(args, stdin=stdin, stdout=subprocess.PIPE, encoding="utf-8",
                                   errors="replace", env=self.env)
        self.procs.append(process)
        return process

    def start_daemon(self, varnojq):
        """The job queue daemon on the station, its link on a free port:
        its output lines up to "ready"."""
        daemon = self.start([varnojq, "--foreground", "--data", self.data, "--ini", self.work,
                             "--link-port", "0"])
        said = Lines(daemon.stdout).until("ready", 30)
        check("ready" in said, "the daemon is ready")
        return said

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def fields(out, name):
    """The fields after the first of every tab-separated line named `name`."""
    return [line.split("\t")[1:] for line in out.splitlines() if line.split("\t")[0] == name]
