#!/usr/bin/env python3
"""A tray estimated for every job type it could be printed in: one line per
stored section, in the order the types are estimated, each section's texts
the kilograms of its grams rounded up from the half; the station's thinner
high-quality layers take longer than its high-speed ones; a material the
printer builds only in mixes has no one-material type to estimate. Run:
    tray_tool_modes_test.py TRAY_TOOL [VX_TRAY ZMU_TOOL]
"""
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import box_stl, check, failures, station  # noqa: E402

TOOL = sys.argv[1]
work = tempfile.mkdtemp(prefix="traytoolmodes")
data = station(os.path.join(work, "data"))
with open(os.path.join(data, "Config", "varno.ini"), "a") as f:
    f.write("[High Quality]\r\nAv. Layer=16\r\n[High Speed]\r\nAv. Layer=32\r\n")
env = dict(os.environ, VARNO_INI_DIR=work)


def tool(*args, station_data=data):
    return subprocess.run([TOOL, *args, "--data", station_data, "--ini", work, "--no-server"],
                          capture_output=True, encoding="utf-8", errors="replace", timeout=120,
                          env=env)


def near(stored, grams):
    # The section's tenth is rounded up from the half of the unrounded grams.
    return abs(float(stored) - float(grams)) <= 0.11


box_stl(os.path.join(work, "block.stl"), 90, 70, 40)
tray = os.path.join(work, "tray.vrntf")
tool("new", tray)
out = tool("insert", tray, os.path.join(work, "block.stl"))
check(out.returncode == 0, f"insert: {out.stdout} {out.stderr}")

before = open(tray, "rb").read()
out = tool("estimate", tray, "--all-modes")
lines = out.stdout.splitlines()
figures = dict(l.split("=", 1) for l in lines if "=" in l and not l.startswith("mode\t"))
modes = [l.split("\t") for l in lines if l.startswith("mode\t")]
check(out.returncode == 0 and [m[1] for m in modes] ==
      ["Estimations HS", "Estimations HQ_DJ", "Estimations HS_DJ", "Estimations HQ"],
      f"a one-material tray's four sections: {out.stdout} {out.stderr}")
sections = {m[1]: dict(f.split("=", 1) for f in m[2:]) for m in modes}
hs, hq = sections.get("Estimations HS", {}), sections.get("Estimations HQ", {})
# The family's own figures are the first section's, in grams to the tenth
# (the queue server reads them back x 1000 as milligrams).
check(hs.get("time_s") == figures.get("time_s") and near(hs.get("model_g", "-1"), figures["model_g"])
      and near(hs.get("support_g", "-1"), figures["support_g"]) and float(hs["model_g"]) >= 150,
      f"the high-speed section holds the estimate: {hs} {figures}")
check(int(hq.get("time_s", "0")) > int(hs.get("time_s", "0")) * 1.2,
      f"thinner layers take longer: {hq} {hs}")
check(figures.get("job_type") == "1", f"the proposed type is kept: {figures}")
# The sections are stored in the tray, so the tray was saved.
check(open(tray, "rb").read() != before, "the tray was saved with its sections")
again = tool("estimate", tray, "--all-modes")
check([l for l in again.stdout.splitlines() if l.startswith("mode\t")] ==
      [l for l in lines if l.startswith("mode\t")], f"the same again: {again.stdout}")

# An empty tray: nothing to estimate, the tray unchanged.
empty = os.path.join(work, "empty.vrntf")
tool("new", empty)
before = open(empty, "rb").read()
out = tool("estimate", empty, "--all-modes")
check(out.returncode == 1 and "mode\t" not in out.stdout and open(empty, "rb").read() == before,
      f"an empty tray: {out.returncode} {out.stdout} {out.stderr}")

# A one-material tray of a material the printer builds in none of the
# one-material types: an estimate that asks nobody still estimates every
# type and keeps their figures in the tray; the alert 3005 is for a user
# asked to choose a type.
mixes_only = station(os.path.join(work, "mixesonly"), model="Mix Base")
with open(os.path.join(mixes_only, "Config", "Mix Base.vmt"), "w") as f:
    f.write("[ResinParams]\r\nEnabledModes=4\r\n")


base = os.path.join(work, "base.vrntf")
tool("new", base, station_data=mixes_only)
out = tool("insert", base, os.path.join(work, "block.stl"), station_data=mixes_only)
check(out.returncode == 0, f"insert: {out.stdout} {out.stderr}")
before = open(base, "rb").read()
out = tool("estimate", base, "--all-modes", station_data=mixes_only)
sections = [l.split("\t")[1] for l in out.stdout.splitlines() if l.startswith("mode\t")]
check(out.returncode == 0 and "3005" not in out.stderr and sections == [
      "Estimations HS", "Estimations HQ_DJ", "Estimations HS_DJ", "Estimations HQ"]
      and open(base, "rb").read() != before, f"a material for mixes: {out.stdout} {out.stderr}")
# Its plain estimate is the engine's, which knows no job types.
out = tool("estimate", base, station_data=mixes_only)
check(out.returncode == 0 and "time_s=" in out.stdout, f"plain estimate: {out.stdout} {out.stderr}")

shutil.rmtree(work, ignore_errors=True)
print("failures:", len(failures))
sys.exit(1 if failures else 0)
