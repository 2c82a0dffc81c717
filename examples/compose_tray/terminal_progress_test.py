#!/usr/bin/env python3
"""terminal_progress_test.py PROGRAM ARG...

Runs PROGRAM twice: with its stdout on a terminal (a pseudo-terminal), where
its progress line must be rewritten in place for every layer ("\\rlayer N/M"),
and on a pipe, where no progress line may appear (others read its output line
by line). Prints "ok" or what went wrong."""
import os
import pty
import re
import subprocess
import sys

command = sys.argv[1:]
master, slave = pty.openpty()
run = subprocess.Popen(command, stdout=slave, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
os.close(slave)
seen = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:  # the terminal's other side closed
        break
    if not chunk:
        break
    seen += chunk
run.wait(timeout=120)
terminal = seen.decode(errors="replace")
piped = subprocess.run(command, capture_output=True, encoding="utf-8", errors="replace",
                       timeout=120)
layers = int(re.search(r"layers: (\d+)", piped.stdout).group(1)) if "layers: " in piped.stdout else 0
problems = []
if run.returncode != 0 or piped.returncode != 0:
    problems.append(f"exit {run.returncode} on a terminal, {piped.returncode} on a pipe")
steps = re.findall(r"\rlayer (\d+)/(\d+)  \d\d:\d\d:\d\d  \d\d:\d\d:\d\d", terminal)
if layers == 0 or [int(n) for n, _ in steps] != list(range(1, layers + 1)) or \
        any(int(m) != layers for _, m in steps):
    problems.append(f"progress on the terminal: {steps!r} for {layers} layers")
if "layer " in piped.stdout.replace("layers: ", ""):
    problems.append("a progress line on the pipe")
print("ok" if not problems else "FAIL: " + "; ".join(problems) + f"\n{terminal!r}\n{piped.stdout!r}")
sys.exit(1 if problems else 0)
