#!/usr/bin/env python3
"""readme_examples_test.py README BUILD_TREE [PAGE...]

Runs every example of the README's "First hour" and of each program's page in
docs/programs/ and compares what each command prints with what the text shows,
so neither can go stale. An example is an indented line "$ COMMAND" (a command
ending in a backslash or inside quotes goes on in the next indented line) and
the indented lines after it, up to the next command or the block's end: what it
prints on stdout. A shown line "..." stands for any number of lines, and "..."
inside a line for any text (times, paths). A command ending in "&" runs in the
background until its page is done; the port 43210 in a page stands for a free
port of its own, and a background command naming it is waited for until that
port listens.

Each page runs in a fresh folder of its own (its HOME) holding the tree's
testdata/, scripts/ and out/release/ standing for BUILD_TREE (which
scripts/run runs as it is), out/ written as a newcomer's would; its commands run one after another, four pages side by side.
Every program listed in the README's "Programs" has an example on its page or
in the first hour, but those in NOT_RUN (a reason each). Prints one line per
example and exits 1 when one differs or a page lacks its example. With PAGE
names (README.md, docs/programs/NAME.md) only those pages run."""
import concurrent.futures
import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time

# Pages whose programs are shown on no example the test runs, and why.
NOT_RUN = {
    "VxStudio": "the tray application has no option that saves its window and ends; its window "
                "tests run it, tray_tool's example its tray document",
}

PORT = "43210"

readme, tree = sys.argv[1], os.path.abspath(sys.argv[2])
source = os.path.dirname(os.path.abspath(readme))


def unfinished(command):
    """A command ending in a backslash or inside quotes goes on in the next line."""
    if command.endswith("\\"):
        return True
    try:
        shlex.split(command)
        return False
    except ValueError:
        return True


def examples_of(lines):
    examples, command = [], None
    for line in lines:
        if command is not None:  # the rest of a command ending in a backslash
            command += "\n" + line[4:]
            if not unfinished(command):
                examples.append((command, []))
                command = None
        elif line.startswith("    $ "):
            if unfinished(line[6:]):
                command = line[6:]
            else:
                examples.append((line[6:], []))
        elif line.startswith("    ") and examples and examples[-1] is not None:
            examples[-1][1].append(line[4:])
        elif examples and examples[-1] is not None:
            examples.append(None)  # the block ended: later lines are no output
    return [e for e in examples if e is not None]


def matches(shown, got):
    """Whether the printed lines fit the shown ones ("..." elisions)."""
    patterns = [None if s == "..." else
                re.compile(".*".join(re.escape(p) for p in s.split("...")) + r"\Z")
                for s in shown]
    fits = {(len(patterns), len(got))}  # (shown, printed) pairs that fit to the end
    for i in range(len(patterns) - 1, -1, -1):
        for j in range(len(got), -1, -1):
            if patterns[i] is None:
                ok = (i + 1, j) in fits or (j < len(got) and (i, j + 1) in fits)
            else:
                ok = j < len(got) and patterns[i].match(got[j]) and (i + 1, j + 1) in fits
            if ok:
                fits.add((i, j))
    return (0, 0) in fits


# The comparison itself on a table of its own: an elision that fits too much
# would let every example pass.
for shown, printed, fits in [
        (["a", "b"], ["a", "b"], True),
        (["a", "b"], ["a", "b", "c"], False),
        (["a", "b"], ["a"], False),
        (["a", "..."], ["a"], True),
        (["a", "..."], ["a", "b", "c"], True),
        (["...", "c"], ["a", "b", "c"], True),
        (["...", "c"], ["a", "b", "c", "d"], False),
        (["a", "...", "d"], ["a", "b", "d"], True),
        (["a", "...", "d"], ["b", "c", "d"], False),
        (["time: ..."], ["time: 00:00:04"], True),
        (["time: ..."], ["times: 4"], False),
        (["/.../x.vtf 1"], ["/tmp/a/x.vtf 1"], True),
        (["/.../x.vtf 1"], ["/tmp/a/x.vtf 12"], False),
        (["a.b"], ["axb"], False),
        ([], [], True),
        ([], ["a"], False)]:
    assert matches(shown, printed) == fits, (shown, printed)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


def listening(port):
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            rows = open(table).read().split("\n")[1:]
        except OSError:
            continue
        for row in rows:
            cells = row.split()
            if len(cells) > 3 and cells[3] == "0A" and int(cells[1].split(":")[1], 16) == int(port):
                return True
    return False


def run_page(name, examples):
    report, failed = [], 0
    port = free_port()
    with tempfile.TemporaryDirectory(prefix="readme") as work:
        for folder in ("testdata", "scripts"):
            os.symlink(os.path.join(source, folder), os.path.join(work, folder))
        os.makedirs(os.path.join(work, "out"))
        os.symlink(tree, os.path.join(work, "out", "release"))
        # A home of its own: what the programs keep there stays in the folder;
        # no display, bus or station of the caller's.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VARNO_", "XDG_", "DBUS_", "QT_")) and
               k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # scripts/run runs the programs of the tree as they are (no setup, no build).
        env.update(HOME=work, LC_ALL="C", TZ="UTC", VARNO_RUN_TREE=tree)
        background = []
        try:
            for command, expected in examples:
                command = command.replace(PORT, port)
                expected = [line.replace(PORT, port) for line in expected]
                if command.rstrip().endswith("&") and not command.rstrip().endswith("&&"):
                    background.append(subprocess.Popen(
                        ["bash", "-c", command.rstrip()[:-1]], cwd=work, env=env,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, start_new_session=True))
                    deadline = time.monotonic() + 120
                    while port in command and not listening(port) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    report.append(f"ok {name}: {command.split(chr(10))[0]}")
                    continue
                # A session of its own: a command that hangs is ended with
                # whatever it started (a bus, a daemon) that would hold its output.
                run = subprocess.Popen(["bash", "-c", command], cwd=work, env=env, encoding="utf-8",
                                       errors="replace",
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, start_new_session=True)
                try:
                    stdout, stderr = run.communicate(timeout=300)
                except subprocess.TimeoutExpired:
                    os.killpg(run.pid, signal.SIGKILL)
                    stdout, stderr = run.communicate()
                    stderr += "\ntimed out after 300 s"
                got = stdout.rstrip("\n").split("\n") if stdout.strip() else []
                if matches(expected, got):
                    report.append(f"ok {name}: {command.split(chr(10))[0]}")
                else:
                    failed += 1
                    report.append(f"FAIL {name}: {command}\n--- shown\n" + "\n".join(expected) +
                                  "\n--- printed\n" + "\n".join(got) + f"\n--- stderr\n{stderr}")
        finally:
            for process in background:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                    process.wait(timeout=10)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
    return failed, report


text = open(readme, encoding="utf-8").read().split("\n")
start = text.index("## First hour")
end = next(i for i in range(start + 1, len(text)) if text[i].startswith("## "))
pages = {"README.md": examples_of(text[start:end])}
listed = re.findall(r"^- \[`([^`]+)`\]\(docs/programs/\1\.md\)", "\n".join(text), re.M)
problems = []
for program in listed:
    page = os.path.join(source, "docs", "programs", program + ".md")
    found = examples_of(open(page, encoding="utf-8").read().split("\n"))
    if found:
        pages[f"docs/programs/{program}.md"] = found
    elif not any(re.search(f"/{re.escape(program)} ", c) for c, _ in pages["README.md"]) and \
            program not in NOT_RUN:
        problems.append(f"FAIL docs/programs/{program}.md: no example (or a reason in NOT_RUN)")
if not listed:
    problems.append("FAIL README.md: no program listed")

if sys.argv[3:]:
    pages = {name: found for name, found in pages.items() if name in sys.argv[3:]}
    problems = []
failed = len(problems)
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    for count, report in pool.map(lambda item: run_page(*item), pages.items()):
        failed += count
        print("\n".join(report), flush=True)
for problem in problems:
    print(problem)
for program, reason in NOT_RUN.items():
    print(f"not run {program}: {reason}")
sys.exit(1 if failed else 0)
