#!/usr/bin/env python3
"""An older printer (machine type 4) that builds its high-speed mode only.
A tray of another material than the loaded one, asked for in the station's
high-quality mode, takes that material's records from the printer's server
(VarnoJQ) in the printer's single-material mode: its estimate is the
station's own high-speed estimate of the tray (a station asking for high
quality without a server estimates more). Run inside dbus-run-session:
    tray_tool_older_test.py TRAY_TOOL VARNOJQ
"""
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, add_setting, box_stl, check, failures, station  # noqa: E402

TOOL, VARNOJQ = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="traytoololder")
env = dict(os.environ, XDG_RUNTIME_DIR=work)
ini = os.path.join(work, "ini")
os.makedirs(ini)
with open(os.path.join(ini, "VxStudio.ini"), "w") as f:
    f.write("[JobManager]\r\nRestart Quiet Time=600\r\n[Quintrel]\r\nMultiMaterial=0\r\n")
older = {}
for name in ("own", "printer", "hs"):
    older[name] = station(os.path.join(work, name), machine=4)
for name, section, entry in (("printer", "Machine Settings", "EnabledModes=2"),
                             ("hs", "Process", "Default Mode=1")):
    add_setting(os.path.join(older[name], "Config", "varno.ini"), section, entry)


def tool(*args, data=older["own"], bus="--no-server"):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", ini, bus], capture_output=True,
                          encoding="utf-8", errors="replace", timeout=300,
                          env=dict(env, VARNO_INI_DIR=ini))


box = os.path.join(work, "box.stl")
box_stl(box, 10, 8, 3.3)
tray = os.path.join(work, "older.vrntf")
for args in (("new", tray), ("material", tray, "--model", "VeroWhite"), ("insert", tray, box)):
    out = tool(*args)
    check(out.returncode == 0, f"{args[0]}: {out.stdout} {out.stderr}")


def estimate(name, data, bus):
    copy = os.path.join(work, name + ".vrntf")
    shutil.copy(tray, copy)
    out = tool("estimate", copy, data=data, bus=bus)
    figures = dict(l.split("=", 1) for l in out.stdout.splitlines() if "=" in l)
    check(out.returncode == 0 and "time_s" in figures, f"{name}: {out.stdout} {out.stderr}")
    return int(figures.get("time_s", "0"))


high_speed = estimate("hs", older["hs"], "--no-server")
server = subprocess.Popen([VARNOJQ, "--foreground", "--data", older["printer"], "--ini", ini,
                           "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                          errors="replace", env=env)
seen = Lines(server.stdout).until("ready", 10)
check("ready" in seen, f"the server is ready: {seen}")
try:
    printer = estimate("printer", older["own"], "--session")
finally:
    server.terminate()
    server.wait(30)
check(printer == high_speed, f"the older printer's mode: {printer} s, high speed {high_speed} s")

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
