#!/bin/sh
# The materials package's builder (scripts/package-materials) refuses what no
# station could install whole, before any package is written: a range whose
# lowest version lies above its highest, a folder holding a unit cut at any
# byte of its text or cells, a unit of an impossible resolution, a pipe named
# like a unit. Needs cmake and python3 only (no package is built here).
#   materials_build_test.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d /tmp/varno-materials-build.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "materials build test: $*" >&2; exit 1; }
units=$source/testdata/mixdb/ZMDesign/Materials
mix="Rigid Black_+_Rigid White"

refused() { # VERSION LOWEST HIGHEST FOLDER TEXT
  if bash "$source/scripts/package-materials" "$1" "$2" "$3" "$4" "$work/out" >"$work/build.txt" 2>&1; then
    cat "$work/build.txt"; fail "package $1 was built"
  fi
  grep -qF "$5" "$work/build.txt" || { cat "$work/build.txt"; fail "package $1 refused without: $5"; }
  [ ! -e "$work/out/varno-materials_$1_all.deb" ] || fail "the refused package $1 was written"
}

refused 1.1 9.2 9.0.5 "$units" "the lowest version 9.2 is above the highest 9.0.5"
refused 1.2 9.10 9.9 "$units" "the lowest version 9.10 is above the highest 9.9"

cp -r "$units" "$work/cut"
head -c 200 "$units/$mix/Stripes.zmu" >"$work/cut/$mix/Stripes.zmu"
refused 1.3 "" "" "$work/cut" "$work/cut/$mix/Stripes.zmu: the unit's header is cut"

cp -r "$units" "$work/dpi"
sed 's/^DPI=100.00,200.00/DPI=0,200.00/' "$units/$mix/Stripes.zmu" >"$work/dpi/$mix/Stripes.zmu"
refused 1.4 "" "" "$work/dpi" "$work/dpi/$mix/Stripes.zmu: the unit's DPI is out of range"

cp -r "$units" "$work/pipe"
mkfifo "$work/pipe/$mix/Pipe.zmu"
refused 1.5 "" "" "$work/pipe" "$work/pipe/$mix/Pipe.zmu: not a regular file"

# The check on every cut of the fixture's plain units: a unit with cells is
# whole once its last slice's bytes are there (the line end after them may
# be missing at the end of the file), a random one once its last line has
# its line end (a CR alone ends a line).
python3 - "$source/packaging/check_units.py" "$units" <<'PY' || fail "a cut unit passed the check"
import os, runpy, sys
check = runpy.run_path(sys.argv[1], run_name="check_units")["check"]
wrong = 0
for folder, _, files in os.walk(sys.argv[2]):
    for name in files:
        data = open(os.path.join(folder, name), "rb").read()
        if data.startswith(b"CMT-Encoded"):
            continue
        whole = len(data) - (1 if b"Random " in data else 2)
        for length in range(len(data) + 1):
            refused = check(data[:length]) is not None
            if refused != (length < whole):
                print("%s cut to %d of %d bytes: %s" % (name, length, len(data),
                      "refused" if refused else "taken"))
                wrong += 1
sys.exit(1 if wrong else 0)
PY
echo "materials build test: passed"
