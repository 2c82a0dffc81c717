#!/usr/bin/env python3
"""Every option a program's usage names is in its reference entry, so that
the reference and the usage text say the same.

    usage_in_readme.py README PROGRAM [ARG...]
        runs PROGRAM with ARGs (none, or --help: whichever prints its usage)
        and takes its usage from what it prints
    usage_in_readme.py README --source FILE NAME
        for a program that prints no usage: its usage is the comment that
        opens its source FILE

A program's entry is its page docs/programs/NAME.md beside the README, or,
for a program without one, the bullet of the README that begins with the
program's name in backticks ("- `NAME ..." or "- `NAME`"), with the indented
lines that follow it. Prints the options found and exits 1 when an option is
missing from the entry, when there is no entry, or when no usage was printed.
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*")


def usage_of_program(command):
    run = subprocess.run(command, capture_output=True, encoding="utf-8", errors="replace",
                         timeout=30,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    text = run.stdout + run.stderr
    name = os.path.basename(command[0])
    if not re.search(r"usage: " + re.escape(name) + r"\b", text):
        sys.exit(f"{name}: no usage printed (exit {run.returncode}): {text!r}")
    return name, text


def usage_of_source(path, name):
    lines = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("//"):
                break
            lines.append(line[2:])
    text = "".join(lines)
    if not text.lstrip().startswith(name):
        sys.exit(f"{path}: does not open with the usage of {name}")
    return text


def readme_entry(readme, name):
    """The lines of the program's bullet, or None."""
    head = re.compile(r"- `" + re.escape(name) + r"[ `]")
    entry = None
    for line in readme.splitlines():
        if entry is None:
            if head.match(line):
                entry = [line]
        elif line.startswith(" ") or not line:
            entry.append(line)
        else:
            break
    return "\n".join(entry) if entry is not None else None


def main():
    readme_path = sys.argv[1]
    if sys.argv[2] == "--source":
        name = sys.argv[4]
        usage = usage_of_source(sys.argv[3], name)
    else:
        name, usage = usage_of_program(sys.argv[2:])
    page = os.path.join(os.path.dirname(os.path.abspath(readme_path)), "docs", "programs",
                        name + ".md")
    if os.path.exists(page):
        with open(page, encoding="utf-8") as f:
            entry = f.read()
    else:
        with open(readme_path, encoding="utf-8") as f:
            entry = readme_entry(f.read(), name)
    if entry is None:
        sys.exit(f"{name}: no entry: neither {page} nor a bullet beginning with `{name}` "
                 f"in {readme_path}")
    options = sorted(set(OPTION.findall(usage)))
    present = set(OPTION.findall(entry))
    missing = [o for o in options if o not in present]
    print(f"{name}: options {' '.join(options) or '(none)'}")
    if missing:
        print(f"{name}: missing from its entry: {' '.join(missing)}")
        return 1
    print(f"{name}: every option is in its entry")
    return 0


if __name__ == "__main__":
    sys.exit(main())
