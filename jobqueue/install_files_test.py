#!/usr/bin/env python3
"""The job queue's programs and files installed into a staging prefix
(component "jobqueue"): each file where the desktop, the bus and the service
managers look for it, every program it starts named by its installed path.
    install_files_test.py CMAKE BUILD_DIR
"""
import configparser
import os
import shutil
import subprocess
import sys
import tempfile

CMAKE, BUILD = sys.argv[1:3]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def entries(path, section):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(path)
    return dict(parser[section]) if parser.has_section(section) else {}


def cached(name, default):
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return default


# The programs' folder the installed files name: the configured one.
configured = os.path.join(cached("CMAKE_INSTALL_PREFIX", "/usr/local"),
                          cached("CMAKE_INSTALL_BINDIR", "bin"))
prefix = tempfile.mkdtemp(prefix="jqinstall")
try:
    run = subprocess.run([CMAKE, "--install", BUILD, "--component", "jobqueue",
                          "--prefix", prefix], capture_output=True, text=True)
    check(run.returncode == 0, "cmake --install: " + run.stderr)
    bindir = os.path.join(prefix, "bin")
    share = os.path.join(prefix, "share")
    # (installed file, section, key, the program its command line starts)
    rows = [
        ("share/dbus-1/services/org.varno.LocalJQ.service", "D-BUS Service", "Exec", "LocalJQ"),
        ("share/dbus-1/services/org.varno.LocalJQUi.service", "D-BUS Service", "Exec",
         "LocalJQUi"),
        ("share/dbus-1/services/org.varno.VarnoJQ.service", "D-BUS Service", "Exec", "VarnoJQ"),
        ("share/dbus-1/system-services/org.varno.VarnoJQ.service", "D-BUS Service",
         "SystemdService", None),
        ("lib/systemd/user/localjq.service", "Service", "ExecStart", "LocalJQ"),
        ("lib/systemd/user/varnojq.service", "Service", "ExecStart", "VarnoJQ"),
        ("lib/systemd/system/varnojq.service", "Service", "ExecStart", "VarnoJQ"),
        ("share/applications/varno-localjqui.desktop", "Desktop Entry", "Exec", "LocalJQUi"),
    ]
    if os.path.exists(os.path.join(BUILD, "jobqueue/VarnoJQUi/VarnoJQUi")):
        rows.append(("share/applications/varno-varnojqui.desktop", "Desktop Entry", "Exec",
                     "VarnoJQUi"))
    for rel, section, key, program in rows:
        path = os.path.join(prefix, rel)
        check(os.path.isfile(path), "installed: " + rel)
        if not os.path.isfile(path):
            continue
        value = entries(path, section).get(key, "")
        check(value != "", f"{rel}: [{section}] {key}")
        if program:
            command = value.split()[0] if value else ""
            check(command == os.path.join(configured, program),
                  f"{rel}: {key}={value} names {configured}/{program}")
            check(os.path.isfile(os.path.join(bindir, program)), "program installed: " + program)
            check(os.access(os.path.join(bindir, program), os.X_OK), "runnable: " + program)
    check(os.path.isfile(os.path.join(share, "dbus-1/system.d/org.varno.VarnoJQ.conf")),
          "installed: the system bus policy")
    check(os.path.isfile(os.path.join(bindir, "JobRoster")) or
          not os.path.exists(os.path.join(BUILD, "jobqueue/JobRoster/JobRoster")),
          "program installed: JobRoster")
    # Each bus name has one activation file of its own name.
    for folder in ("services", "system-services"):
        path = os.path.join(share, "dbus-1", folder)
        for name in os.listdir(path) if os.path.isdir(path) else []:
            bus = entries(os.path.join(path, name), "D-BUS Service").get("Name", "")
            check(name == bus + ".service", f"{folder}/{name} is the file of {bus}")
    if shutil.which("desktop-file-validate"):
        for name in os.listdir(os.path.join(share, "applications")):
            res = subprocess.run(["desktop-file-validate",
                                  os.path.join(share, "applications", name)],
                                 capture_output=True, text=True)
            check(res.returncode == 0, name + ": " + res.stdout + res.stderr)
finally:
    shutil.rmtree(prefix, ignore_errors=True)

if failures:
    sys.exit(1)
print("ok")
