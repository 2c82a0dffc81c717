"""What the end-to-end tests of the programs share: a failure list, small
binary STL boxes, a child's output read line by line with time-outs, a
station's data folder and the fields of tab-separated output lines."""
import os
import queue
import struct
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


def fields(out, name):
    """The fields after the first of every tab-separated line named `name`."""
    return [line.split("\t")[1:] for line in out.splitlines() if line.split("\t")[0] == name]
