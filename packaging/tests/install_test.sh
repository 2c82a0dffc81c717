#!/bin/sh
# cmake --install of a built tree into a staging folder (DESTDIR), then the
# installed layout checked and installed programs run from there, with no
# path into the build tree: a tray built off-line by build_tray, and an SLC
# file read through the reader plug-in from lib/varno/plugins.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
stage=$(mktemp -d /tmp/varno-install.XXXXXX)
trap 'rm -rf "$stage"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install failed"
usr=$stage/usr

# Programs in bin, our libraries and plug-ins under lib/varno, data under
# share/varno, and the desktop's files; none of the tests' programs.
for f in bin/VxStudio bin/VarnoJQ bin/LocalJQ bin/JobRoster bin/ZMdesign bin/CfgMigrate \
         bin/cfgmigrate bin/StationName bin/Scene3dServer bin/varno-thumbnailer bin/build_tray \
         lib/varno/libLayerSection.so lib/varno/libSolidSlicer.so lib/varno/libVxBuildProperies.so \
         lib/varno/plugins/qdbslc.so lib/varno/plugins/qdbvrndf.so lib/varno/plugins/qdbqxs.so \
         "share/varno/Config/Varno Mixora500.default" share/applications/varno-vxstudio.desktop \
         share/applications/varno-zmdesign.desktop share/applications/varno-stationname.desktop \
         share/thumbnailers/varno.thumbnailer share/mime/packages/varno-assembly.xml \
         share/dbus-1/services/org.varno.VxStudio.service; do
  [ -f "$usr/$f" ] || fail "$f not installed"
done
for f in $(cd "$usr" && find . -type f -name '*_tests' -o -type f -name 'fuzz_*' -o \
             -type f -name 'fake_*'); do
  fail "a test program is installed: $f"
done
grep -q '^Version=57.1' "$usr/share/varno/Config/Varno Mixora500.default" ||
  fail "the default configuration of Mixora500 has no Version"

# Every installed program and library finds what it needs through its own
# RPATH: nothing points into the build tree, and nothing is missing (one
# readelf and one ldd over all of them).
files=$(find "$usr/bin" "$usr/lib/varno" -type f | LC_ALL=C sort)
# shellcheck disable=SC2086
readelf -d $files 2>/dev/null | awk -v usr="$usr" '
  /^File: / { file = $2 }
  /\((RUNPATH|RPATH)\)/ {
    rpath = $0; sub(/.*\[/, "", rpath); sub(/\].*/, "", rpath)
    print file "\t" rpath
  }' >"$stage/rpaths"
for path in "$build" "$source"; do
  if grep -F "$path" "$stage/rpaths"; then fail "a build path is kept in an RPATH"; fi
done
awk -F '\t' -v usr="$usr" 'index($1, usr "/bin/") == 1 && $2 != "$ORIGIN/../lib/varno"' \
  "$stage/rpaths" | grep . && fail "a program's RPATH is not \$ORIGIN/../lib/varno"
[ "$(grep -c "^$usr/bin/" "$stage/rpaths")" -eq "$(find "$usr/bin" -type f | wc -l)" ] ||
  fail "a program has no RPATH"
# shellcheck disable=SC2086
if env -u LD_LIBRARY_PATH ldd $files 2>/dev/null | grep 'not found'; then
  fail "a library is missing"
fi

# A tray built off-line from the installed program (thick layers: few of them).
out=$(cd "$stage" && env -u LD_LIBRARY_PATH -u QX_QDB_DIR \
  "$usr/bin/build_tray" "$source/testdata/trays/one_material.vtf" --printer UNKNOWN --layer 1) ||
  fail "build_tray failed: $out"
echo "$out" | grep -q '^layers sent: [1-9]' || fail "build_tray sent no layers: $out"
echo "$out" | grep -q '^models: 3$' || fail "build_tray: $out"

# The SLC reader is a plug-in: found in the installation's plugins folder.
python3 "$source/plugins/qdbslc/tests/write_ring_slc.py" "$stage/ring.slc"
out=$(env -u LD_LIBRARY_PATH -u QX_QDB_DIR "$usr/bin/qx_tool" info "$stage/ring.slc") ||
  fail "qx_tool did not read the SLC file: $out"
echo "$out" | grep -q '^triangles: 160$' || fail "qx_tool: $out"
echo "installed and ran from $usr"
