#!/usr/bin/env python3
"""The bus files in the tree, used by a bus of our own: the daemon is started
by activation from the session activation file (pointed at the built program
and a private data folder), and the policy file lets root call it while
another user is refused.
    bus_files_test.py VARNOJQ JOBROSTER SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

VARNOJQ, ROSTER, SRC = sys.argv[1:4]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


work = tempfile.mkdtemp(prefix="busfiles")
os.chmod(work, 0o755)
services = os.path.join(work, "services")
os.makedirs(services)
data = os.path.join(work, "data")

# The activation file as shipped, with the program's path made ours.
text = open(os.path.join(SRC, "dbus/session/org.varno.VarnoJQ.service")).read()
check("Name=org.varno.VarnoJQ" in text, "activation file names the bus name")
text = text.replace("Exec=/usr/local/bin/VarnoJQ --foreground",
                    f"Exec={VARNOJQ} --foreground --data {data} --ini {work} --link-port 0")
text = "\n".join(l for l in text.splitlines() if not l.startswith("SystemdService"))
open(os.path.join(services, "org.varno.VarnoJQ.service"), "w").write(text + "\n")

policy = os.path.join(SRC, "dbus/org.varno.VarnoJQ.conf")
config = os.path.join(work, "bus.conf")
open(config, "w").write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={work}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <include>{policy}</include>
</busconfig>
""")
bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address"],
                       stdout=subprocess.PIPE, encoding="utf-8", errors="replace")
address = bus.stdout.readline().strip()
check(address.startswith("unix:"), f"the bus starts with the policy file: {address!r}")
env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, VARNO_INI_DIR=work)
env.pop("DBUS_SESSION_BUS_PID", None)

tray = os.path.join(work, "activated.vtf")
open(tray, "wb").close()
out = subprocess.run([ROSTER, "--session", tray], capture_output=True, encoding="utf-8",
                     errors="replace", env=env,
                     timeout=60)
check(out.returncode == 0 and "as job" in out.stdout,
      f"root's call starts the daemon and adds the tray: {out.stdout} {out.stderr}")

if os.geteuid() == 0 and shutil.which("setpriv"):
    out = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                          "gdbus", "call", "--session", "-d", "org.varno.VarnoJQ", "-o",
                          "/JobRoster", "-m", "org.varno.IJobRoster.IsRestricted"],
                         capture_output=True, encoding="utf-8", errors="replace", env=env,
                         timeout=30)
    check(out.returncode != 0 and "AccessDenied" in out.stderr,
          f"another user is refused: {out.returncode} {out.stdout} {out.stderr}")
    out = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                          "gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                          "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.RequestName",
                          "org.varno.VarnoJQ", "0"],
                         capture_output=True, encoding="utf-8", errors="replace", env=env,
                         timeout=30)
    check(out.returncode != 0, f"another user cannot own the name: {out.stdout} {out.stderr}")
else:
    print("not root: the refusal of other users is not checked")

out = subprocess.run([ROSTER, "--session", "exit"], capture_output=True, encoding="utf-8",
                     errors="replace", env=env,
                     timeout=60)
check(out.returncode == 0, f"exit: {out.stdout}")
time.sleep(0.5)
bus.terminate()
bus.wait()
print("failures:", len(failures))
sys.exit(1 if failures else 0)
