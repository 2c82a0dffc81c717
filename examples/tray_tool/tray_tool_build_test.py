#!/usr/bin/env python3
"""A tray made with tray_tool from STL files is submitted to the job queue
daemon, which builds it to the printer simulator; the queue record carries the
figures tray_tool printed. A job waiting in the queue is taken back, given a
taller model and handed back: its new package and figures are the queue's, and
the printer, once it answers, prints its new tray, also after a restart of the
server that recovered it from its queue file; a job whose edit is discarded
leaves the queue. Run inside dbus-run-session:
    tray_tool_build_test.py TRAY_TOOL VARNOJQ PRINTER_SIM JQ_STATE
"""
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, box_stl, check, failures  # noqa: E402

TOOL, VARNOJQ, PRINTER, JQ_STATE = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="traytoolbuild")


def tool(*args, env):
    return subprocess.run([TOOL, *args, "--data", data, "--ini", work, "--session"],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=300,
                          env=env)


def fields(out, name):
    """The fields after the first word of the lines starting with `name`."""
    return [line.split("\t")[1:] for line in out.splitlines() if line.split("\t")[0] == name]


def sent_figures(out):
    sent = fields(out, "sent")
    return dict(f.split("=", 1) for f in sent[0]) if sent else {}


printer = subprocess.Popen([PRINTER, "--port", "0", "--out", os.path.join(work, "printed")],
                           stdout=subprocess.PIPE, encoding="utf-8", errors="replace")
printer_lines = Lines(printer.stdout)
printers = []
daemon = None
try:
    first = printer_lines.next(10) or ""
    check(first.startswith("port "), f"the simulator's port: {first}")
    data = os.path.join(work, "data")

    def station(printer_port):
        """The station's machine ini with its printer's port."""
        os.makedirs(os.path.join(data, "Config"), exist_ok=True)
        with open(os.path.join(data, "Config", "varno.ini"), "w") as f:
            f.write(f"[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT={printer_port}\r\n"
                    "[Improve support]\r\nDo Pedestal=0\r\n"
                    "[Machine Settings]\r\nMachine Type=12\r\n"
                    "[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n")
        with open(os.path.join(data, "Config", "Varno VESK 415.default"), "w") as f:
            f.write("[Machine Settings]\r\nMachine Type=12\r\n")

    station(first[5:])
    with open(os.path.join(work, "VxStudio.ini"), "w") as f:
        f.write("[JobManager]\r\nRestart Quiet Time=600\r\n")
    env = dict(os.environ, VARNO_INI_DIR=work, XDG_RUNTIME_DIR=work)

    # Without a server a submission writes nothing and says so.
    box_stl(os.path.join(work, "plate.stl"), 10, 8, 0.3)
    box_stl(os.path.join(work, "bar.stl"), 20, 4, 0.6)
    tray = os.path.join(work, "plates.vrntf")
    out = tool("new", tray, env=env)
    check(out.returncode == 0 and fields(out.stdout, "material") == [["1", "FullCure720"]]
          and fields(out.stdout, "support") == [["FullCure705"]],
          f"a new tray with the station's materials: {out.stdout} {out.stderr}")
    out = tool("insert", tray, os.path.join(work, "plate.stl"), os.path.join(work, "bar.stl"),
               "--copies", "2", env=env)
    models = fields(out.stdout, "model")
    check(out.returncode == 0 and len(models) == 4 and fields(out.stdout, "models") == [["4"]]
          and all(m[2] == "FullCure720" for m in models),
          f"four models inserted in the tray's material: {out.stdout} {out.stderr}")
    before = open(tray, "rb").read()
    out = tool("submit", tray, "--yes", env=env)
    jobs = os.path.join(data, "Jobs")
    check(out.returncode == 3 and out.stdout == "" and
          (not os.path.isdir(jobs) or not os.listdir(jobs)) and open(tray, "rb").read() == before,
          f"no server: exit 3, nothing written: {out.returncode} {out.stdout} {out.stderr}")

    def start_daemon():
        started = subprocess.Popen([VARNOJQ, "--foreground", "--data", data, "--ini", work,
                                    "--link-port", "0"], stdout=subprocess.PIPE, encoding="utf-8",
                                   errors="replace",
                                   env=env)
        lines = Lines(started.stdout)
        while True:
            line = lines.next(10)
            if line is None or line == "ready":
                break
        check(line == "ready", "the daemon is ready")
        return started

    daemon = start_daemon()

    out = tool("place", tray, env=env)
    check(out.returncode == 0 and fields(out.stdout, "placed") == [["4"]]
          and fields(out.stdout, "outside") == [["0"]], f"placed: {out.stdout} {out.stderr}")
    estimate = tool("estimate", tray, env=env)
    check(estimate.returncode == 0, f"estimate: {estimate.stdout} {estimate.stderr}")
    figures = dict(line.split("=", 1) for line in estimate.stdout.splitlines())

    # Without --yes the overwrite question is answered No: nothing is sent.
    out = tool("submit", tray, env=env)
    check(out.returncode == 1 and "question\t110\tThis Tray will be overwritten!" in out.stderr
          and "job" not in out.stdout, f"the overwrite question: {out.stdout} {out.stderr}")

    out = tool("submit", tray, "--yes", "--title", "two plates", env=env)
    check(out.returncode == 0, f"submitted: {out.returncode} {out.stdout} {out.stderr}")
    sent = sent_figures(out.stdout)
    job = fields(out.stdout, "job")
    package = fields(out.stdout, "package")
    check(len(job) == 1 and int(job[0][0]) > 0, f"a job number: {out.stdout}")
    check(len(package) == 1
          and re.fullmatch(r"jqn[0-9A-F]{1,4}\.vrnzf", os.path.basename(package[0][0]))
          and os.path.dirname(package[0][0]) == os.path.join(data, "Jobs"),
          f"the package in the job folder: {package}")
    # The figures sent are the tray's estimate.
    check(sent.get("time_s") == figures.get("time_s")
          and sent.get("model_g") == figures.get("model_g")
          and sent.get("support_g") == figures.get("support_g")
          and int(sent.get("slices", "0")) > 0 and sent.get("job_type") == "1",
          f"the estimate went with the job: {sent} {figures}")

    # (A whole job may stand between two lines under the sanitizers.)
    seen = printer_lines.until("job end", 90)
    check(any(l.startswith("job 'two plates'") for l in seen), f"the job's name: {seen}")
    check(any(l.startswith("job end") for l in seen), f"the printer's end of the job: {seen}")
    printed = os.path.join(work, "printed")
    planes = [n for n in os.listdir(printed) if "plane_0" in n] if os.path.isdir(printed) else []
    check(len(planes) == int(sent.get("slices", "-1")),
          f"the slices sent are the layers printed: {sent.get('slices')} {len(planes)}")

    state = os.path.join(data, "state.cfg")

    def queue_line(key):
        """The queue file's line of job `key`, empty when it is not there."""
        dump = subprocess.run([JQ_STATE, "dump", state], capture_output=True, encoding="utf-8",
                              errors="replace")
        for row in dump.stdout.splitlines():
            if row.split("\t")[0] == str(key):
                return row.split("\t")
        return []

    def queue_record(key, wanted):
        """The queue file's line of job `key` once `wanted` holds for it."""
        deadline = time.time() + 20
        line = []
        while time.time() < deadline:
            line = queue_line(key)
            if line and wanted(line):
                return line
            time.sleep(0.05)
        return line

    record = queue_record(job[0][0] if job else "0", lambda r: r[1] == "5")
    check(len(record) >= 5 and record[0] == job[0][0] and record[2] == "two plates"
          and record[3] == sent.get("slices"),
          f"the queue record: {record} {sent} {job}")

    # A server that built a job starts itself again at a quiet moment and
    # keeps the finished job at the head of its queue: the edit below has a
    # station of its own, with a new server.
    daemon.terminate()
    check(daemon.wait(timeout=20) == 0, "the daemon ends cleanly")
    data = os.path.join(work, "data2")
    state = os.path.join(data, "state.cfg")

    # A second job waits (the station's printer does not answer now) and is
    # edited: a taller model joins it.
    with socket.socket() as closed:
        closed.bind(("127.0.0.1", 0))
        silent_port = closed.getsockname()[1]
    station(silent_port)
    daemon = start_daemon()
    box_stl(os.path.join(work, "tall.stl"), 6, 6, 1.5)
    tray2 = os.path.join(work, "second.vrntf")
    tool("new", tray2, env=env)
    tool("insert", tray2, os.path.join(work, "plate.stl"), env=env)
    tool("place", tray2, env=env)
    out = tool("submit", tray2, "--yes", env=env)
    first_sent = sent_figures(out.stdout)
    job2 = fields(out.stdout, "job")
    check(out.returncode == 0 and len(job2) == 1, f"a second job: {out.stdout} {out.stderr}")
    key = job2[0][0] if job2 else "0"
    waiting = queue_record(key, lambda r: len(r) >= 6)
    check(len(waiting) >= 6, f"the second job is queued: {waiting}")

    # A third job taken and discarded leaves the queue.
    tray3 = os.path.join(work, "third.vrntf")
    tool("new", tray3, env=env)
    tool("insert", tray3, os.path.join(work, "bar.stl"), env=env)
    out = tool("submit", tray3, "--yes", env=env)
    job3 = fields(out.stdout, "job")
    key3 = job3[0][0] if job3 else "0"
    check(out.returncode == 0 and len(queue_record(key3, lambda r: r[1] == "12")) >= 6,
          f"a third job waits: {out.stdout} {out.stderr}")
    out = tool("edit", "--job", key3, "--discard", env=env)
    editing = fields(out.stdout, "editing")
    check(out.returncode == 0 and len(editing) == 1 and editing[0][0] == key3
          and fields(out.stdout, "discarded") == [[key3]],
          f"an edit discarded: {out.returncode} {out.stdout} {out.stderr}")
    deadline = time.time() + 20
    while time.time() < deadline and queue_line(key3):
        time.sleep(0.05)
    check(not queue_line(key3), "the discarded job left the queue")
    # A job no longer there is not given for editing.
    out = tool("edit", "--job", key3, env=env)
    check(out.returncode == 1 and "editing" not in out.stdout,
          f"no edit of a job not queued: {out.returncode} {out.stdout} {out.stderr}")

    out = tool("edit", "--job", key, "--insert", os.path.join(work, "tall.stl"), "--yes",
               env=env)
    edited = sent_figures(out.stdout)
    package = fields(out.stdout, "package")
    editing = fields(out.stdout, "editing")
    check(out.returncode == 0 and fields(out.stdout, "confirmed") == [[key]]
          and len(editing) == 1 and len(package) == 1
          and package[0][0] == editing[0][1] + ".vrnzf",
          f"the edit with a model added: {out.returncode} {out.stdout} {out.stderr}")
    check(int(edited.get("slices", "0")) > int(first_sent.get("slices", "0")) > 0
          and int(edited.get("time_s", "0")) > 0,
          f"the taller tray's figures went with it: {edited} {first_sent}")
    # Done with the edit: no longer the tray that was taken for editing (the
    # edited package, or the tray the server unpacked from it to build it).
    confirmed = queue_record(key, lambda r: r[1] != "13" and editing
                             and r[-1].strip() != editing[0][1])
    check(confirmed and package and (confirmed[-1].strip() == package[0][0]
                                     or not confirmed[-1].strip().endswith(".vrnzf")),
          f"the job is back with the edited package: {confirmed} {package}")

    # The server had taken the job up for its printer when the edit began.
    # Started again before the printer answers, it recovers the edited job
    # from its queue file; once the printer is switched on (at the port that
    # did not answer), the edited tray is printed whole.
    daemon.terminate()
    check(daemon.wait(timeout=20) == 0, "the daemon ends cleanly")
    printers.append(subprocess.Popen([PRINTER, "--port", str(silent_port), "--out",
                                      os.path.join(work, "printed2")],
                                     stdout=subprocess.PIPE, encoding="utf-8", errors="replace"))
    station_lines = Lines(printers[-1].stdout)
    line = station_lines.next(10) or ""
    check(line == f"port {silent_port}", f"the station's printer is on: {line}")
    daemon = start_daemon()
    seen = station_lines.until("job end", 90)
    slices = edited.get("slices", "-1")
    check(f"job 'second' slices {slices}" in seen
          and any(l.startswith(f"job end: slices {slices},") for l in seen),
          f"the edited job printed whole: {slices} {seen}")
    printed2 = os.path.join(work, "printed2")
    planes = [n for n in os.listdir(printed2) if "plane_0" in n] if os.path.isdir(printed2) else []
    check(len(planes) == int(slices), f"the edited tray's layers: {slices} {len(planes)}")
    check(queue_record(key, lambda r: r[1] == "5")[1:2] == ["5"], "the edited job completed")

    daemon.terminate()
    check(daemon.wait(timeout=20) == 0, "the daemon ends cleanly")
    daemon = None
finally:
    if daemon:
        daemon.kill()
    for started in [printer] + printers:
        started.kill()
        started.wait()
    shutil.rmtree(work, ignore_errors=True)

print("failures:", len(failures))
sys.exit(1 if failures else 0)
