#!/usr/bin/env python3
"""A tray handed to the job queue daemon with JobRoster is built by the daemon
to the printer simulator. Run inside dbus-run-session:
    jobroster_build_test.py JOBROSTER VARNOJQ PRINTER_SIM JQ_STATE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../examples/common"))
from varno_check import Lines, box_stl, check, failures  # noqa: E402

ROSTER, VARNOJQ, PRINTER, JQ_STATE = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="rosterbuild")


def tray(path, model):
    """One model on the tray, in the tray scene text form (CR LF lines)."""
    lines = ["QuintrelV01.00APC".ljust(62), "Scen V01.00 Id 1 Parent 0 Size 1", "Name tray",
             "Extb V01.01 Id 2 Parent 1 Size 12", "File " + model, "Name ", "Center 0 0 0",
             "X Axis 1 0 0", "Y Axis 0 1 0", "Z Axis 0 0 1", "Transform", "1 0 0 10",
             "0 1 0 10", "0 0 1 0", "0 0 0 1", "Visible TRUE",
             "END  V01.00 Id 3 Parent 0 Size 0"]
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())


printer = subprocess.Popen([PRINTER, "--port", "0", "--out", os.path.join(work, "printed")],
                           stdout=subprocess.PIPE, encoding="utf-8", errors="replace")
printer_lines = Lines(printer.stdout)
daemon = None
try:
    first = printer_lines.next(10) or ""
    check(first.startswith("port "), f"the simulator's port: {first}")
    data = os.path.join(work, "data")
    os.makedirs(os.path.join(data, "Config"))
    with open(os.path.join(data, "Config", "varno.ini"), "w") as f:
        # No pedestal: a fresh station builds a 1 mm one under the small tray.
        f.write(f"[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT={first[5:]}\r\n"
                "[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=12\r\n")
    # The questions after the job go to the server that built it: it does not
    # start itself again while the test still asks (a job under the sanitizers
    # outlasts the default quiet time of 10 s).
    with open(os.path.join(work, "VxStudio.ini"), "w") as f:
        f.write("[JobManager]\r\nRestart Quiet Time=600\r\n")
    # The configuration of the simulator's printer model (machine type 12):
    # a station connects only to printers it has one for.
    with open(os.path.join(data, "Config", "Varno VESK 415.default"), "w") as f:
        f.write("[Machine Settings]\r\nMachine Type=12\r\n")
    env = dict(os.environ, VARNO_INI_DIR=work, XDG_RUNTIME_DIR=work)
    daemon = subprocess.Popen([VARNOJQ, "--foreground", "--data", data, "--ini", work,
                               "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                              errors="replace", env=env)
    daemon_lines = Lines(daemon.stdout)
    while True:
        line = daemon_lines.next(10)
        if line is None or line == "ready":
            break
    check(line == "ready", "the daemon is ready")

    box_stl(os.path.join(work, "plate.stl"), 10, 8, 0.1)
    tray(os.path.join(work, "plate tray.vtf"), "plate.stl")
    out = subprocess.run([ROSTER, "--session", os.path.join(work, "plate tray.vtf")],
                         capture_output=True, encoding="utf-8", errors="replace", timeout=60,
                         env=env)
    check(out.returncode == 0 and "as job" in out.stdout, f"JobRoster adds the tray: {out.stdout}")

    # The printer is sent the job under its title and confirms its end.
    # The whole job may stand between two lines (the header and its end):
    # under the sanitizers beside other tests that takes longer than 20 s.
    seen = printer_lines.until("job end", 90)
    check(any(l.startswith("job 'plate tray'") for l in seen), f"the job's name: {seen}")
    check(any(l.startswith("job end") for l in seen), f"the printer's end of the job: {seen}")
    planes = [n for n in os.listdir(os.path.join(work, "printed")) if "plane_0" in n] \
        if os.path.isdir(os.path.join(work, "printed")) else []
    check(len(planes) > 0, "layers reached the printer")

    # The queue file shows the job completed, with its slices.
    state = os.path.join(data, "state.cfg")
    deadline = time.time() + 10
    fields = []
    while time.time() < deadline:
        dump = subprocess.run([JQ_STATE, "dump", state], capture_output=True, encoding="utf-8",
                              errors="replace")
        fields = dump.stdout.split("\t")
        if dump.returncode == 0 and len(fields) >= 5 and fields[1] == "5":
            break
        time.sleep(0.05)
    check(len(fields) >= 5 and fields[1] == "5" and fields[2] == "plate tray"
          and int(fields[3]) == len(planes),
          f"completed in the queue file with every slice: {fields} ({len(planes)} layers)")
    # The printer answers: the connection status is 1; nothing is being sent.
    def roster(method):
        return subprocess.run(
            ["gdbus", "call", "--session", "-d", "org.varno.VarnoJQ", "-o", "/JobRoster",
             "-m", "org.varno.IJobRoster." + method], capture_output=True, encoding="utf-8",
                              errors="replace",
            timeout=30, env=env).stdout.strip()
    check(roster("GetConnectionStatus") == "(1,)",
          f"GetConnectionStatus with the simulator listening: {roster('GetConnectionStatus')}")
    check(roster("IsBusy") == "(0,)", "IsBusy after the job")
    daemon.terminate()
    check(daemon.wait(timeout=20) == 0, "the daemon ends cleanly")
    daemon = None
finally:
    if daemon:
        daemon.kill()
    printer.kill()
    printer.wait()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
