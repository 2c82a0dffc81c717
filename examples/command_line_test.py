#!/usr/bin/env python3
"""Every program keeps the command line's conventions alike.

    command_line_test.py NAME=PROGRAM...

For each program given (each must have a row below):
  --help               exit 0, the usage ("usage: NAME") on stdout, nothing on stderr
  no arguments         (where a program needs some) exit as a wrong command line, the usage
                       on stderr, nothing on stdout
  a bad option         the same
  a missing file, an empty file, a file of garbage and a folder given where the program
  reads a file: the exit code the program documents for it, exactly one line on stderr that
  names the file, and nothing left behind (no file made in the work folder, the home or the
  data folders).
Every run has a time limit: a daemon that starts on --help, or a program waiting on
something, fails its row. The rows run concurrently.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

# Each row: the program's name -> its conventions.
#   usage_exit: the exit code of a wrong command line (2, or the 1 a program's callers know)
#   no_args:    whether a start without arguments is a wrong command line (a daemon, a window
#               or a simulator starts without any)
#   file:       the arguments that hand it a file: {f} the file, {o} a path for its output
#   file_exit:  the exit code for a file it cannot read (one per kind where they differ)
#   bad:        further wrong command lines ({t}: a tray that reads): numbers out of their
#               range or no number at all, modes not in their list
#   ext:        the ending of the files handed to it (".vtf" unless given)
#   names_file: whether the line names the file (JobRoster's says the server is away)
#   window:     a Qt window program (run offscreen)
ROWS = {
    "build_bitmaps": dict(file=["{f}", "--printer", "127.0.0.1:9"], file_exit=2),
    "build_monitor": dict(window=True, file=["{f}", "--printer", "127.0.0.1:9"], file_exit=2,
                          bad=[["{t}", "--printer", "127.0.0.1:9", "--poll-ms", "5x"],
                               ["{t}", "--printer", "127.0.0.1:9", "--pause-at", "x"]]),
    "build_tray": dict(file=["{f}", "--printer", "127.0.0.1:9"], file_exit=2,
                       bad=[["{t}", "--printer", "127.0.0.1:9", "--mode", "x"],
                            ["{t}", "--printer", "127.0.0.1:9", "--mode", "7"],
                            ["{t}", "--printer", "127.0.0.1:99999"],
                            ["{t}", "--printer", "127.0.0.1:80x"],
                            ["{t}", "--printer", "127.0.0.1:9", "--layer", "thin"]]),
    "compose_tray": dict(file=["{f}", "{o}"], file_exit=2),
    "dib_plot": dict(file=["{o}.png", "{f}"], file_exit=2),
    "estimate_tray": dict(file=["{f}"], file_exit=2, bad=[["{t}", "--mode", "x"]]),
    "import_model": dict(usage_exit=1, file=["{f}", "{o}"], file_exit=2, ext=".amf"),
    "jobman_tool": dict(),
    "jq_state": dict(usage_exit=1, file=["dump", "{f}"], file_exit=2),
    "pack_tray": dict(file=["{f}", "{o}.vtf"], file_exit=2),
    "validate_tray": dict(file=["{f}"], file_exit=2),
    "printer_sim": dict(no_args=False,
                        bad=[["--port", "99999"], ["--port", "-1"], ["--port", "80x"],
                             ["--tanks", "1,2"], ["--resolution", "600,300x"],
                             ["--layer-um", "x"]]),
    "qx_tool": dict(file=["info", "{f}"], file_exit=2),
    "qx_viewer": dict(usage_exit=1, window=True, file=["{f}"], file_exit=2),
    "ribbon_tool": dict(),
    "slice_stl": dict(file=["{f}", "{o}"], file_exit=2),
    "tray_tool": dict(usage_exit=1, file=["info", "{f}", "--no-server"], file_exit=2),
    "varno_config": dict(usage_exit=1, file=["decode", "{f}", "{o}"], file_exit=2),
    "vx_tray": dict(usage_exit=1, file=["validate", "{f}"], file_exit=2),
    "zmd_tool": dict(file=["info", "{f}"], file_exit=2),
    "zmu_tool": dict(file=["read", "{f}"], file_exit=2, bad=[["list", "x", "A", "B"]]),
    # Without a server on the bus a file that exists is refused by the call (1); one that
    # does not is refused before it (2).
    "JobRoster": dict(no_args=False, file=["--session", "{f}"],
                      file_exit=dict(missing=2, empty=1, garbage=1, folder=2), names_file=False),
    "VarnoJQ": dict(no_args=False, bad=[["--foreground", "--link-port", "70000"],
                                        ["--foreground", "stray-word"]]),
    "LocalJQ": dict(no_args=False, bad=[["--foreground", "--server", "127.0.0.1:70000"]]),
    "VarnoJQUi": dict(no_args=False, window=True),
    "LocalJQUi": dict(no_args=False, window=True),
    "CfgMigrate": dict(),
    "cfgmigrate": dict(),
    "StationName": dict(no_args=False, window=True),
    "varno-thumbnailer": dict(file=["-s", "64", "{f}", "{o}.png"], file_exit=1,
                              bad=[["-s", "6x", "{t}", "{o}.png"]]),
    "varno-fileinfo": dict(file=["{f}"], file_exit=1),
    "Scene3dServer": dict(no_args=False),
    "VxStudio": dict(usage_exit=1, no_args=False, window=True),
    "ZMdesign": dict(usage_exit=1, no_args=False, window=True),
}
# Test programs are built under other target names than the programs'.
TARGET_NAMES = {"VarnoJQUiProgram": "VarnoJQUi", "LocalJQUiProgram": "LocalJQUi"}
LIMIT_S = 60
TRAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testdata", "trays",
                    "one_material.vtf")


def snapshot(folder):
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


def run(name, program, args, window, ext):
    """One start in a fresh folder: (exit code, stdout, stderr, files left behind)."""
    work = tempfile.mkdtemp(prefix=f"cl_{name}_")
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        inputs = os.path.join(work, "in")
        os.makedirs(os.path.join(inputs, "folder" + ext))
        open(os.path.join(inputs, "empty" + ext), "wb").close()
        with open(os.path.join(inputs, "garbage" + ext), "wb") as f:
            f.write(bytes((i * 131 + 7) % 256 for i in range(4096)))
        files = dict(missing=os.path.join(inputs, "missing" + ext),
                     empty=os.path.join(inputs, "empty" + ext),
                     garbage=os.path.join(inputs, "garbage" + ext),
                     folder=os.path.join(inputs, "folder" + ext))
        out = os.path.join(work, "out")
        argv = [program] + [a.format(f=files.get(args[1], ""), o=out, t=TRAY) for a in args[0]]
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VARNO_", "XDG_", "DBUS_", "DISPLAY", "WAYLAND"))}
        env.update(HOME=home, XDG_RUNTIME_DIR=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   # No bus: nothing here may reach a server of the machine.
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-bus"),
                   DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-bus"),
                   LC_ALL="C")
        if window:
            env.update(QT_QPA_PLATFORM="offscreen",
                       ASAN_OPTIONS="detect_leaks=0:abort_on_error=1")
        # The station's folders under the home may get their configuration
        # and logs; the work folder and the output paths get nothing.
        before = snapshot(work) - snapshot(home)
        try:
            p = subprocess.run(argv, cwd=work, env=env, capture_output=True, encoding="utf-8",
                               errors="replace", timeout=LIMIT_S, stdin=subprocess.DEVNULL)
            code, stdout, stderr = p.returncode, p.stdout, p.stderr
        except subprocess.TimeoutExpired:
            code, stdout, stderr = "timeout", "", ""
        left = sorted(p for p in snapshot(work) - before
                      if not p.startswith("home" + os.sep) and p != "home")
        return code, stdout, stderr, left, files.get(args[1], "")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def cases(name, row):
    usage_exit = row.get("usage_exit", 2)
    yield "--help", (["--help"], None), dict(code=0, usage="stdout")
    if row.get("no_args", True):
        yield "no arguments", ([], None), dict(code=usage_exit, usage="stderr")
    yield "a bad option", (["--no-such-option"], None), dict(code=usage_exit, usage="stderr")
    for args in row.get("bad", []):
        yield " ".join(args), (args, None), dict(code=usage_exit, usage="stderr")
    if "file" in row:
        exits = row["file_exit"]
        for kind in ("missing", "empty", "garbage", "folder"):
            code = exits[kind] if isinstance(exits, dict) else exits
            yield f"a {kind} file", (row["file"], kind), dict(
                code=code, line=True, names_file=row.get("names_file", True))


def check(name, what, expect, result):
    code, stdout, stderr, left, file = result
    problems = []
    if code != expect["code"]:
        problems.append(f"exit {code}, not {expect['code']}")
    if expect.get("usage") == "stdout":
        if f"usage: {name}" not in stdout:
            problems.append("no usage on stdout")
        if stderr.strip():
            problems.append("something on stderr")
    elif expect.get("usage") == "stderr":
        if f"usage: {name}" not in stderr:
            problems.append("no usage on stderr")
        if stdout.strip():
            problems.append("something on stdout")
    if expect.get("line"):
        lines = [line for line in stderr.splitlines() if line.strip()]
        if len(lines) != 1:
            problems.append(f"{len(lines)} lines on stderr, not one")
        elif expect["names_file"] and os.path.basename(file) not in lines[0]:
            problems.append("the line does not name the file")
    if left:
        problems.append("left behind: " + ", ".join(left))
    if problems:
        return (f"FAIL {name} {what}: " + "; ".join(problems) +
                f"\n  stdout: {stdout[-400:]!r}\n  stderr: {stderr[-400:]!r}")
    return f"ok {name} {what}"


def main():
    programs = {}
    for arg in sys.argv[1:]:
        name, path = arg.split("=", 1)
        programs[TARGET_NAMES.get(name, name)] = path
    missing_rows = [n for n in programs if n not in ROWS]
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for name, path in sorted(programs.items()):
            row = ROWS.get(name)
            if row is None:
                continue
            for what, args, expect in cases(name, row):
                future = pool.submit(run, name, path, args, row.get("window", False),
                                     row.get("ext", ".vtf"))
                jobs.append((name, what, expect, future))
        report = [check(n, w, e, f.result()) for n, w, e, f in jobs]
    for line in report:
        print(line)
    for name in missing_rows:
        print(f"FAIL {name}: no row in the table")
    failed = sum(line.startswith("FAIL") for line in report) + len(missing_rows)
    print(f"{len(report) - failed + len(missing_rows)} of {len(report)} rows hold")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
