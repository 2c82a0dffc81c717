#!/usr/bin/env python3
"""readme_examples_test.py README BUILD_TREE

Runs every example of the README's "First hour" (an indented line "$ COMMAND"
and the indented lines after it, up to the next command or the block's end,
which are what it prints) and compares what the command prints with them, so
the README cannot go stale. The commands run in a fresh folder holding the
tree's testdata/ and out/release/ standing for BUILD_TREE (the programs as
this tree built them), out/ being written as a newcomer's would. Prints one
line per example and exits 1 when one differs."""
import os
import subprocess
import sys
import tempfile

readme, tree = sys.argv[1], os.path.abspath(sys.argv[2])
source = os.path.dirname(os.path.abspath(readme))
text = open(readme, encoding="utf-8").read().split("\n")
start = text.index("## First hour")
end = next(i for i in range(start + 1, len(text)) if text[i].startswith("## "))
examples = []
for line in text[start:end]:
    if line.startswith("    $ "):
        examples.append((line[6:], []))
    elif line.startswith("    ") and examples and examples[-1] is not None:
        examples[-1][1].append(line[4:])
    elif examples and examples[-1] is not None:
        examples.append(None)  # the block ended: later lines are no output
examples = [e for e in examples if e is not None]
if not examples:
    sys.exit("no example in the README's first hour")

failed = 0
with tempfile.TemporaryDirectory(prefix="readme") as work:
    os.symlink(os.path.join(source, "testdata"), os.path.join(work, "testdata"))
    os.makedirs(os.path.join(work, "out"))
    os.symlink(tree, os.path.join(work, "out", "release"))
    for command, expected in examples:
        # A home of its own: what the programs keep there stays in the folder.
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VARNO_", "XDG_"))}
        env.update(HOME=work, LC_ALL="C", TZ="UTC")
        run = subprocess.run(["bash", "-c", command], cwd=work, capture_output=True, text=True,
                             timeout=300, env=env)
        got = run.stdout.rstrip("\n").split("\n") if run.stdout.strip() else []
        if got == expected:
            print(f"ok {command}")
        else:
            failed += 1
            print(f"FAIL {command}\n--- shown\n" + "\n".join(expected) + "\n--- printed\n" +
                  "\n".join(got) + f"\n--- stderr\n{run.stderr}")
sys.exit(1 if failed else 0)
