#!/usr/bin/env python3
"""The job queue's files installed into a staging prefix, by this folder's own
install rules (the programs come with the tree's install of every program),
one package at a time: each file where the desktop, the bus and the service
managers look for it, in its program's package, every program it starts
named by its installed path.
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
    # (installed file, its package, section, key, the program its command
    # line starts)
    rows = [
        ("share/dbus-1/services/org.varno.LocalJQ.service", "workstation", "D-BUS Service",
         "Exec", "LocalJQ"),
        ("share/dbus-1/services/org.varno.LocalJQUi.service", "workstation", "D-BUS Service",
         "Exec", "LocalJQUi"),
        ("share/dbus-1/services/org.varno.VarnoJQ.service", "printer", "D-BUS Service", "Exec",
         "VarnoJQ"),
        ("share/dbus-1/system-services/org.varno.VarnoJQ.service", "printer", "D-BUS Service",
         "SystemdService", None),
        ("lib/systemd/user/localjq.service", "workstation", "Service", "ExecStart", "LocalJQ"),
        ("lib/systemd/user/varnojq.service", "printer", "Service", "ExecStart", "VarnoJQ"),
        ("lib/systemd/system/varnojq.service", "printer", "Service", "ExecStart", "VarnoJQ"),
        ("share/applications/varno-localjqui.desktop", "workstation", "Desktop Entry", "Exec",
         "LocalJQUi"),
        ("share/dbus-1/system.d/org.varno.VarnoJQ.conf", "printer", None, None, None),
    ]
    if os.path.exists(os.path.join(BUILD, "jobqueue/VarnoJQUi/VarnoJQUi")):
        rows.append(("share/applications/varno-varnojqui.desktop", "printer", "Desktop Entry",
                     "Exec", "VarnoJQUi"))
    installed = {}
    for package in ("printer", "workstation"):
        stage = os.path.join(prefix, package)
        run = subprocess.run([CMAKE, "-DCMAKE_INSTALL_PREFIX=" + stage,
                              "-DCMAKE_INSTALL_COMPONENT=" + package, "-P",
                              os.path.join(BUILD, "jobqueue", "cmake_install.cmake")],
                             capture_output=True, encoding="utf-8", errors="replace")
        check(run.returncode == 0, f"install of {package}: {run.stderr}")
        for root, _, files in os.walk(stage):
            for name in files:
                installed[os.path.relpath(os.path.join(root, name), stage)] = package
    for rel, package, section, key, program in rows:
        check(installed.get(rel) == package, f"{rel} installed with {package}: {installed.get(rel)}")
        path = os.path.join(prefix, package, rel)
        if not os.path.isfile(path) or not section:
            continue
        value = entries(path, section).get(key, "")
        check(value != "", f"{rel}: [{section}] {key}")
        if program:
            command = value.split()[0] if value else ""
            check(command == os.path.join(configured, program),
                  f"{rel}: {key}={value} names {configured}/{program}")
    check(not [f for f in installed if f.startswith("bin/")], "no program here: the tree's")
    # Each bus name has one activation file of its own name.
    for package in ("printer", "workstation"):
        for folder in ("services", "system-services"):
            path = os.path.join(prefix, package, "share", "dbus-1", folder)
            for name in os.listdir(path) if os.path.isdir(path) else []:
                bus = entries(os.path.join(path, name), "D-BUS Service").get("Name", "")
                check(name == bus + ".service", f"{folder}/{name} is the file of {bus}")
        apps = os.path.join(prefix, package, "share", "applications")
        if shutil.which("desktop-file-validate") and os.path.isdir(apps):
            for name in os.listdir(apps):
                res = subprocess.run(["desktop-file-validate", os.path.join(apps, name)],
                                     capture_output=True, encoding="utf-8", errors="replace")
                check(res.returncode == 0, name + ": " + res.stdout + res.stderr)
finally:
    shutil.rmtree(prefix, ignore_errors=True)

if failures:
    sys.exit(1)
print("ok")
