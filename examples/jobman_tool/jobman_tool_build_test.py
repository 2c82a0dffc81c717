#!/usr/bin/env python3
"""jobman_tool's head-job details while the job queue daemon builds a tray to
the printer simulator, read twice on each road the job views take (the
daemon's automation object, and the workstation's client linked to the
daemon): the time left falls as the printer takes slices, the finish is now
plus the time left, and neither passes the job's build time. Run inside
dbus-run-session:
    jobman_tool_build_test.py JOBMAN_TOOL VARNOJQ JOBROSTER PRINTER_SIM LOCALJQ SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, PrinterStation, check, failures  # noqa: E402

TOOL, VARNOJQ, ROSTER, PRINTER, LOCALJQ, SOURCE = sys.argv[1:7]
TRAY = os.path.join(SOURCE, "testdata/trays/one_material.vtf")
work = tempfile.mkdtemp(prefix="jobmanbuild")
# A workstation whose job views go through the job queue client.
CLIENT_INI = os.path.join(work, "client")
os.makedirs(CLIENT_INI)
with open(os.path.join(CLIENT_INI, "VxStudio.ini"), "w") as f:
    f.write("[JobManager]\r\nUseLocal=1\r\n")


def tool(ini, *args):
    return subprocess.run([TOOL, "--session", "--data", data, "--ini", ini, *args],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=env)


def minutes(hhmm):
    h, m = hhmm.split(":")
    return int(h) * 60 + int(m)


def clock_apart(a, b):
    """Minutes between two clock readings "HH:MM", across midnight too."""
    d = abs(minutes(a) - minutes(b)) % (24 * 60)
    return min(d, 24 * 60 - d)


def reading(ini):
    """(slice, slices, minutes left, finish "HH:MM", build time in minutes,
    when read) of the head job being built, or None."""
    head = tool(ini, "head")
    rows = tool(ini, "queue")
    texts = dict(line.split("=", 1) for line in head.stdout.splitlines()[1:] if "=" in line)
    sent = re.match(r"Slices: Send (\d+) of (\d+) slices$", texts.get("1044", ""))
    left = re.match(r"Time Remaining \(HH:MM\) :    (\d\d+:\d\d)$", texts.get("1042", ""))
    finish = re.match(r"Job Finish: .+ at (\d\d:\d\d)$", texts.get("1041", ""))
    row = [line.split("\t") for line in rows.stdout.splitlines()[3:]]
    if not (sent and left and finish and row and row[0][1].startswith("Building")):
        seen[0] = head.stdout + head.stderr + rows.stdout + rows.stderr
        return None
    return (int(sent.group(1)), int(sent.group(2)), minutes(left.group(1)), finish.group(1),
            minutes(row[0][3]), time.time())


seen = [""]  # the tool's last answer that was no reading
station = PrinterStation(work)
data, env = station.data, station.env
try:
    # The printer holds the job after its second slice, and again where the
    # test asks: each reading is taken while the build stands still, however
    # fast or slow the machine.
    station.start_printer(PRINTER, "--hold-after", "2")
    sim, printer = station.printer, station.said
    said = station.start_daemon(VARNOJQ)
    link = next((line[10:] for line in said if line.startswith("link port ")), "0")
    client = station.start([LOCALJQ, "--foreground", "--data", os.path.join(work, "clientdata"),
                            "--ini", CLIENT_INI, "--server", f"127.0.0.1:{link}"])
    check(any(line.startswith("link up") for line in Lines(client.stdout).until("link up", 30)),
          "the client's link is up")
    added = subprocess.run([ROSTER, "--session", TRAY], capture_output=True, encoding="utf-8",
                           errors="replace",
                           timeout=60, env=env)
    check(added.returncode == 0, f"the job queued: {added.stdout} {added.stderr}")

    roads = {"the daemon": work, "the client": CLIENT_INI}
    readings = {road: [] for road in roads}

    def read_held(slice_held):
        """A reading on each road of the build held after `slice_held` (the
        host counts a slice sent once the printer has asked for the next)."""
        for road, ini in roads.items():
            for _ in range(300):
                r = reading(ini)
                if r and r[0] > 0 and r[0] >= slice_held - 1:
                    readings[road].append(r)
                    break
                time.sleep(0.1)

    def held():
        said = printer.until("held after slice ", 120)
        return int(said[-1].split()[-1]) if said and said[-1].startswith("held") else None

    first_hold = held()
    check(first_hold == 2, f"the printer holds the job after its second slice: {first_hold}")
    if first_hold:
        read_held(first_hold)
    got = readings["the daemon"]
    slices = got[0][1] if got else 0
    # Half the slices later, where a quarter would already show.
    later = 2 + slices // 2
    sim.stdin.write(f"{later}\n" if got and later < slices else "\n")
    sim.stdin.flush()
    if got and later < slices:
        second_hold = held()
        check(second_hold == later, f"held again after slice {later}: {second_hold}")
        if second_hold:
            read_held(second_hold)
        sim.stdin.write("\n")
        sim.stdin.flush()
    print("readings:", readings)
    for road, got in readings.items():
        check(len(got) == 2, f"{road}: two readings while it is built: {got} {seen[0]}")
        if len(got) != 2:
            continue
        for sent, slices, left, finish, build, at in got:
            local = time.strftime("%H:%M", time.localtime(at + left * 60))
            check(0 < left <= build,
                  f"{road}: {left} min left of a {build} min build at slice {sent}")
            check(clock_apart(finish, local) <= 1,
                  f"{road}: finish {finish} against now plus {left} min ({local})")
        # Half the slices later, some minutes less left.
        (s1, n, l1, _, build, _), (s2, _, l2, _, _, _) = got
        check(l2 < l1, f"{road}: {l1} min left at slice {s1}, {l2} at slice {s2} of {n}")
        check(l1 - l2 >= build * (s2 - s1) // n // 4,
              f"{road}: {l1 - l2} min less for {s2 - s1} of {n} slices of a {build} min build")
finally:
    station.stop()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
