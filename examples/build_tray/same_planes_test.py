#!/usr/bin/env python3
"""One tray, one set of layers: the one-material tray on the fixture station
(testdata/config, its printer the simulator) built by build_tray and by the
queue daemon gives the same planes, written by the simulator, and they hold
the pixels compose_tray composes for that station, layer by layer (the
simulator's model record is the model plane with the support grid merged into
it, its support record the support-material plane). The job header of the
daemon's job, too, announces the slices the simulator received, and the job
list (the job views' row of the completed job, through jobman_tool) shows the
material build_tray counted for the same job. Run inside dbus-run-session:
    same_planes_test.py BUILD_TRAY COMPOSE_TRAY VARNOJQ JOBROSTER JQ_STATE PRINTER_SIM JOBMAN_TOOL
        SOURCE_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

BUILD_TRAY, COMPOSE, VARNOJQ, ROSTER, JQ_STATE, PRINTER, JOBMAN, SOURCE = sys.argv[1:9]
sys.path.insert(0, os.path.join(SOURCE, "examples/common"))
from varno_check import Lines, check, failures  # noqa: E402

TRAY = os.path.join(SOURCE, "testdata/trays/one_material.vtf")
LAYER_UM = 200  # the printer's layer: a short job
work = tempfile.mkdtemp(prefix="sameplanes")


def read_bmp(path):
    """(width, height, rows as bytes) of a 1-bit BMP, row 0 first as stored."""
    with open(path, "rb") as f:
        d = f.read()
    off = struct.unpack_from("<I", d, 10)[0]
    w, h = struct.unpack_from("<ii", d, 18)
    stride = (w + 31) // 32 * 4
    rows = [d[off + y * stride: off + y * stride + (w + 7) // 8] for y in range(abs(h))]
    return w, abs(h), rows


def bits(path):
    """The pixels of a 1-bit BMP as one integer (rows and their padding)."""
    w, h, rows = read_bmp(path)
    return int.from_bytes(b"".join(rows), "big")


def count(path):
    return bits(path).bit_count() if os.path.exists(path) else 0


def union_count(a, b):
    """Pixels set in either of two planes of one frame."""
    return (bits(a) | bits(b)).bit_count()


def station(name, port):
    data = os.path.join(work, name)
    shutil.copytree(os.path.join(SOURCE, "testdata/config"), data)
    ini = os.path.join(data, "Config", "varno.ini")
    with open(ini) as f:
        text = f.read()
    text = re.sub(r"IP_ADDRESS=.*", "IP_ADDRESS=127.0.0.1", text)
    text = re.sub(r"IP_PORT=.*", f"IP_PORT={port}", text)
    with open(ini, "w") as f:
        f.write(text)
    return data


def printer(out):
    sim = subprocess.Popen([PRINTER, "--port", "0", "--out", out, "--layer-um", str(LAYER_UM),
                            "--support", "Tintora390", "--materials", "VeroClear"],
                           stdout=subprocess.PIPE, encoding="utf-8", errors="replace")
    lines = Lines(sim.stdout)
    first = lines.next(10) or ""
    check(first.startswith("port "), f"the simulator's port: {first}")
    return sim, lines, first[5:]


def job_end(lines, who):
    seen = lines.until("slices:", 300)
    m = re.match(r"slices: header (\d+), received (\d+), carpet (\d+)", seen[-1] if seen else "")
    check(m is not None and m.group(1) == m.group(2),
          f"{who}: the header's slices are those received: {seen[-3:]}")
    return int(m.group(2)) - int(m.group(3)) if m else 0


procs = []
try:
    # The queue daemon's job.
    sim, lines, port = printer(os.path.join(work, "daemon"))
    procs.append(sim)
    data = station("station_daemon", port)
    # The daemon stays for the questions after the job (without clients it
    # would restart itself once the job is done).
    with open(os.path.join(data, "VxStudio.ini"), "w") as f:
        f.write("[JobManager]\r\nRestart Quiet Time=600\r\n")
    daemon = subprocess.Popen([VARNOJQ, "--foreground", "--data", data, "--ini", data,
                               "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                              errors="replace")
    procs.append(daemon)
    dlines = Lines(daemon.stdout)
    check(dlines.until("ready", 30)[-1:] == ["ready"], "the daemon is ready")
    added = subprocess.run([ROSTER, "--session", TRAY], capture_output=True, encoding="utf-8",
                           errors="replace",
                           timeout=60)
    check(added.returncode == 0, f"the job queued: {added.stdout} {added.stderr}")
    daemon_layers = job_end(lines, "daemon")
    state = ""
    for _ in range(600):
        dump = subprocess.run([JQ_STATE, "dump", os.path.join(data, "state.cfg")],
                              capture_output=True, encoding="utf-8", errors="replace").stdout
        state = dump.split("\t")[1] if "\t" in dump else ""
        if state == "5":
            break
        time.sleep(0.1)
    check(state == "5", f"the daemon's job completed: {dump}")
    # The completed job's row of the job list: its model and support grams.
    listed = subprocess.run([JOBMAN, "--session", "--data", data, "--ini", data, "queue"],
                            capture_output=True, encoding="utf-8", errors="replace",
                            timeout=60).stdout
    row = [line.split("\t") for line in listed.splitlines() if line.startswith("one_material\t")]
    check(len(row) == 1 and row[0][1] == "Completed", f"the job list's row: {listed}")
    listed_grams = [int(re.match(r"(\d+)", c).group(1)) for c in row[0][4:6]] if row else []
    daemon.terminate()
    daemon.wait(30)
    sim.kill()
    sim.wait()

    # build_tray's job on a copy of the same station.
    sim, lines, port = printer(os.path.join(work, "build_tray"))
    procs.append(sim)
    data = station("station_build", port)
    built = subprocess.run([BUILD_TRAY, TRAY, "--printer", f"127.0.0.1:{port}", "--data", data],
                           capture_output=True, encoding="utf-8", errors="replace", timeout=600)
    check(built.returncode == 0, f"build_tray: {built.stderr}")
    build_layers = job_end(lines, "build_tray")
    sim.kill()
    sim.wait()
    # One figure: what the job list shows of the daemon's job is what
    # build_tray counted for the same tray (whole grams in the list).
    counted = [float(m) for m in re.findall(r"^(?:model material 1|support material): ([0-9.]+) g",
                                             built.stdout, re.M)]
    check(len(counted) == 2 and len(listed_grams) == 2 and
          all(abs(g - c) <= 1 for g, c in zip(listed_grams, counted)),
          f"the job list's grams {listed_grams}, build_tray's {counted}")
    check(daemon_layers == build_layers and build_layers > 0,
          f"layers: daemon {daemon_layers}, build_tray {build_layers}")

    # The composition for the same station and printer layer.
    data = station("station_compose", port)
    composed = os.path.join(work, "composed")
    out = subprocess.run([COMPOSE, TRAY, composed, "--data", data, "--layer",
                          str(LAYER_UM / 1000)], capture_output=True, encoding="utf-8",
                         errors="replace", timeout=600)
    check(out.returncode == 0 and f"layers: {build_layers}" in out.stdout,
          f"compose_tray: {out.stdout} {out.stderr}")

    differ = []
    for n in range(build_layers):
        for k in (0, 1):
            name = f"layer_{n:05d}_plane_{k}.bmp"
            a, b = os.path.join(work, "daemon", name), os.path.join(work, "build_tray", name)
            same = os.path.exists(a) and os.path.exists(b) and open(a, "rb").read() == open(b, "rb").read()
            if not same:
                differ.append(f"{name}: daemon {count(a)}, build_tray {count(b)}")
        c = os.path.join(composed, f"layer_{n:05d}_plane_%d.bmp")
        sent = (count(os.path.join(work, "build_tray", f"layer_{n:05d}_plane_0.bmp")),
                count(os.path.join(work, "build_tray", f"layer_{n:05d}_plane_1.bmp")))
        comp = (union_count(c % 0, c % 1), count(c % 2))
        if sent != comp:
            differ.append(f"layer {n}: sent model, support {sent}, composed {comp}")
    check(not differ, f"{len(differ)} planes differ: {differ[:6]}")
finally:
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
