#!/bin/sh
# The station's Debian packages installed into a throwaway root (dpkg --root,
# its maintainer scripts run without chroot with DPKG_ROOT set; never the
# machine's own /), against a station whose printer is the printer simulator:
#   - a first installation logs the warning of incompatible printer software
#     and gives the station the default configuration;
#   - an upgrade over a printer whose software the new configuration refuses
#     fails in preinst and leaves the old version installed and the station
#     untouched;
#   - an upgrade over a compatible printer stops the running queue server,
#     backs the station up and migrates its configuration (its new keys
#     present, its own values kept); the queue server comes up on it;
#   - a printer whose model the version tables do not name is upgraded
#     unchecked, with a log line;
#   - removing keeps the station's data, purging removes it;
#   - a workstation's upgrade waits for a user's tray application, saying so
#     while it waits; the workstation is migrated too, and a user's own
#     station follows it at the next start of a program (the new keys, its
#     own values kept);
#   - a materials package installed on its own over the workstation: in its
#     range of application versions it backs the station up and puts its
#     units into the station's material-mix database (the user's own units
#     staying) and migrates the station; installed again it says so and
#     restores its units; below or above its range it is refused with the
#     installed version's text before anything of the station is touched;
#     a pair folder of the station's database that is a link stops it
#     before any unit is written, naming the unit; a package of a reversed
#     range or of a cut unit is never built.
# It runs among the machine's other processes, as an installation into
# another root does: programs of the same names started from outside the
# root must be neither signalled nor waited for. Needs root (dpkg) and the
# packages of two versions: scripts/package-test builds them.
#   package_test.sh PACKAGE_DIR OLD_VERSION NEW_VERSION SOURCE_DIR BUILD_DIR
set -eu
packages=$1
old=$2
new=$3
source=$4
build=$5
work=$(mktemp -d /tmp/varno-packages.XXXXXX)
root=$work/root
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
step() { echo "== $*"; }

mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
# The packages' libraries come from this machine; the throwaway root knows
# none of them, so their dependencies are not checked there.
dpkg_root() {
  dpkg --root="$root" --force-script-chrootless --force-depends --force-not-root \
    --log="$work/dpkg.log" "$@"
}
version_of() {
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version} ${db:Status-Abbrev}' "$1" 2>/dev/null
}
deb() { echo "$packages/varno-$1_$2_amd64.deb"; }
station=$root/var/lib/varno
sim=$build/examples/printer_sim/printer_sim
[ -x "$sim" ] || fail "no printer simulator at $sim"

# A printer simulator reporting printer software $1 and machine type $2 (10,
# "Mixora500", by default), named as the station's printer.
start_printer() {
  type=${2:-10}
  "$sim" --port 0 --machine-type "$type" --software "$1" >"$work/sim.txt" 2>&1 &
  sim_pid=$!
  pids="$pids $sim_pid"
  i=0
  until grep -q '^port ' "$work/sim.txt"; do
    i=$((i + 1)); [ $i -lt 100 ] || fail "the printer simulator did not start"; sleep 0.1
  done
  port=$(sed -n 's/^port //p' "$work/sim.txt")
  printf '[Port]\r\nIP_ADDRESS=127.0.0.1\r\nIP_PORT=%s\r\n[Machine Settings]\r\nMachine Type=%s\r\n' \
    "$port" "$type" >"$station/Config/varno.ini"
}
stop_printer() { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; }

# Every file of the station but its installation log, with its contents.
snapshot() {
  (cd "$station" && find . -path ./Log -prune -o -type f -print | LC_ALL=C sort |
    while IFS= read -r f; do echo "== $f"; cat "$f"; done)
}

step "first installation of $old"
dpkg_root -i "$(deb common "$old")" "$(deb printer "$old")" "$(deb workstation "$old")" \
  >"$work/install.txt" 2>&1 || { cat "$work/install.txt"; fail "the first installation failed"; }
for p in common printer workstation; do
  [ "$(version_of varno-$p)" = "$old ii " ] || fail "varno-$p: $(version_of varno-$p)"
done
grep -q 'varno-common: Please note…' "$station/Log/installation.log" ||
  fail "no first installation warning in the log"
grep -q 'varno-common: - Dovina30 (all versions)' "$station/Log/installation.log" ||
  fail "the warning lacks the printer software list"
[ -f "$station/Config/Varno Mixora500.default" ] || fail "the station has no default configuration"

# The station as an older version left it: its model's file without the key
# this version added, and a value of its own.
printf '[Machine Settings]\r\nMachine Type=10\r\nHEAD_DPI=300.5\r\n' \
  >"$station/Config/Varno Mixora500.default"

step "an upgrade over printer software the new configuration refuses"
start_printer 57.0
before=$(snapshot)
if dpkg_root -i "$(deb common "$new")" "$(deb printer "$new")" >"$work/refused.txt" 2>&1; then
  cat "$work/refused.txt"; fail "the upgrade was made over incompatible printer software"
fi
grep -q "the upgrade is refused: printer software 57.0" "$work/refused.txt" ||
  { cat "$work/refused.txt"; fail "preinst did not say why"; }
grep -q "This version of Varno Studio is incompatible with the current printer's software." \
  "$work/refused.txt" || fail "preinst did not give the message"
for p in common printer; do
  [ "$(version_of varno-$p)" = "$old ii " ] || fail "varno-$p after the refusal: $(version_of varno-$p)"
done
[ "$(snapshot)" = "$before" ] || fail "the refused upgrade changed the station"
out=$(env -u LD_LIBRARY_PATH "$root/usr/bin/CfgMigrate" check-materials --installed 1 --lowest "" \
  --highest "") || fail "the old installation does not run: $out"
stop_printer

# Programs of the station's names that this machine runs outside the root:
# the installation into the root must leave them alone.
mkdir "$work/machine"
for name in VarnoJQ LocalJQ VxStudio; do
  cp /bin/sleep "$work/machine/$name"
  "$work/machine/$name" 600 &
  pids="$pids $!"
  eval "machine_$name=\$!"
done

step "an upgrade over compatible printer software, the queue server running"
start_printer 57.2
bus=$work/bus.txt
dbus-daemon --session --nofork --print-address=1 >"$bus" &
pids="$pids $!"
i=0
until [ -s "$bus" ]; do i=$((i + 1)); [ $i -lt 100 ] || fail "no bus"; sleep 0.1; done
address=$(head -1 "$bus")
DBUS_SESSION_BUS_ADDRESS=$address "$root/usr/bin/VarnoJQ" --foreground --data "$station" \
  --ini "$root/etc/varno" --link-port 0 >"$work/daemon1.txt" 2>&1 &
daemon=$!
pids="$pids $daemon"
i=0
until grep -q '^ready' "$work/daemon1.txt"; do
  i=$((i + 1)); [ $i -lt 600 ] || { cat "$work/daemon1.txt"; fail "the old queue server did not start"; }
  sleep 0.1
done
# The maintainer scripts reach the queue server on the system bus: here the
# test's own bus.
DBUS_SYSTEM_BUS_ADDRESS=$address VARNO_STOP_TIMEOUT=60 \
  dpkg_root -i "$(deb common "$new")" "$(deb printer "$new")" >"$work/upgrade.txt" 2>&1 ||
  { cat "$work/upgrade.txt"; fail "the upgrade over compatible printer software failed"; }
kill -0 "$daemon" 2>/dev/null && fail "the queue server still runs after the upgrade"
for name in VarnoJQ LocalJQ VxStudio; do
  eval "kill -0 \$machine_$name" 2>/dev/null || fail "the machine's own $name was ended"
done
grep -q "varno-common: stopped" "$work/upgrade.txt" || fail "preinst did not stop the station"
for p in common printer; do
  [ "$(version_of varno-$p)" = "$new ii " ] || fail "varno-$p after the upgrade: $(version_of varno-$p)"
done
grep -q "printer software 57.2 fits this version" "$work/upgrade.txt" || fail "no printer check"
grep -q '^Version=8.9.0\|^Version='"$old" "$station/Config/Backup/VxStudio.ini" ||
  fail "the backup does not name the old version"
backup=$(cat "$station/Config/Backup/Varno Mixora500.default")
case "$backup" in *Version=*) fail "the backup is not the old configuration" ;; esac
merged=$(cat "$station/Config/Varno Mixora500.default")
case "$merged" in *Version=57.1*) ;; *) fail "the new key is missing: $merged" ;; esac
case "$merged" in *HEAD_DPI=300.5*) ;; *) fail "the station's own value is lost: $merged" ;; esac
grep -q "updated Varno Mixora500.default (1 keys)" "$work/upgrade.txt" ||
  { cat "$work/upgrade.txt"; fail "the migration did not say what it added"; }
stop_printer

step "the queue server comes up on the migrated station"
DBUS_SESSION_BUS_ADDRESS=$address "$root/usr/bin/VarnoJQ" --foreground --data "$station" \
  --ini "$root/etc/varno" --link-port 0 >"$work/daemon2.txt" 2>&1 &
daemon=$!
pids="$pids $daemon"
i=0
until grep -q '^ready' "$work/daemon2.txt"; do
  i=$((i + 1)); [ $i -lt 600 ] || { cat "$work/daemon2.txt"; fail "the new queue server did not start"; }
  sleep 0.1
done
kill "$daemon"; wait "$daemon" 2>/dev/null || true

step "a printer the version tables do not name (type 12, software 99.0)"
start_printer 99.0 12
dpkg_root -i "$(deb common "$new")" "$(deb printer "$new")" >"$work/unnamed.txt" 2>&1 ||
  { cat "$work/unnamed.txt"; fail "the upgrade over an unnamed printer was refused"; }
grep -q "no table names machine type 12 with printer software 99.0" "$work/unnamed.txt" ||
  { cat "$work/unnamed.txt"; fail "no line for the unnamed printer"; }
grep -q "varno-common: the printer software is not checked" "$work/unnamed.txt" ||
  { cat "$work/unnamed.txt"; fail "the log does not say the printer was not checked"; }
stop_printer

step "remove keeps the station, purge removes it"
dpkg_root -r varno-printer varno-workstation varno-common >"$work/remove.txt" 2>&1 ||
  { cat "$work/remove.txt"; fail "remove failed"; }
[ -f "$station/Config/Varno Mixora500.default" ] || fail "remove took the station's data"
[ ! -e "$root/usr/bin/VarnoJQ" ] || fail "remove left the program"
dpkg_root -P varno-printer varno-workstation varno-common >"$work/purge.txt" 2>&1 ||
  { cat "$work/purge.txt"; fail "purge failed"; }
[ ! -e "$station" ] || fail "purge left the station's data"

step "a workstation upgraded, a user's own station following it"
root=$work/workstation
station=$root/var/lib/varno
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg_root -i "$(deb common "$old")" "$(deb workstation "$old")" "$(deb tools "$old")" \
  >"$work/ws-install.txt" 2>&1 || { cat "$work/ws-install.txt"; fail "the workstation's installation failed"; }
[ -f "$station/Config/Varno Mixora500.default" ] || fail "the workstation has no configuration"
grep -q "^Version=$old" "$root/etc/varno/VxStudio.ini" || fail "the workstation's station names no version"
# The station as an older version left it, and a user's own station made
# from it: both lack the key the new version adds, the user's has a value
# of its own.
printf '[Machine Settings]\r\nMachine Type=10\r\n' >"$station/Config/Varno Mixora500.default"
home=$work/home
userdata=$home/.local/share/VarnoStudio
mkdir -p "$userdata/Config" "$home/.config/VarnoStudio"
printf '[Machine Settings]\r\nMachine Type=10\r\nHEAD_DPI=600\r\n' \
  >"$userdata/Config/Varno Mixora500.default"
printf '[General]\r\nVersion=%s\r\n' "$old" >"$home/.config/VarnoStudio/VxStudio.ini"
# A user's tray application runs from the root: the upgrade waits for it,
# saying so while it waits (not once it is over), and goes on when it is
# closed.
cp /bin/sleep "$root/VxStudio"
"$root/VxStudio" 600 &
user_app=$!
pids="$pids $user_app"
VARNO_STOP_TIMEOUT=600 dpkg_root -i "$(deb common "$new")" "$(deb workstation "$new")" \
  "$(deb tools "$new")" >"$work/ws-upgrade.txt" 2>&1 &
upgrade=$!
pids="$pids $upgrade"
i=0
until grep -qs "varno-common: waiting for .* to close VxStudio" "$work/ws-upgrade.txt"; do
  kill -0 "$upgrade" 2>/dev/null ||
    { cat "$work/ws-upgrade.txt"; fail "the upgrade did not wait for the user's tray application"; }
  i=$((i + 1))
  [ $i -lt 1200 ] ||
    { cat "$work/ws-upgrade.txt"; fail "the upgrade does not say that it waits for the user"; }
  sleep 0.1
done
grep -q "varno-common: Please wait. Closing all services." "$work/ws-upgrade.txt" ||
  { cat "$work/ws-upgrade.txt"; fail "the upgrade did not say it closes the station's programs"; }
kill "$user_app"
wait "$user_app" 2>/dev/null || true
wait "$upgrade" || { cat "$work/ws-upgrade.txt"; fail "the workstation's upgrade failed"; }
grep -q "varno-common: Backup config files." "$work/ws-upgrade.txt" ||
  { cat "$work/ws-upgrade.txt"; fail "the backup's progress is not logged"; }
grep -q "updated Varno Mixora500.default (1 keys)" "$work/ws-upgrade.txt" ||
  { cat "$work/ws-upgrade.txt"; fail "the workstation's station was not migrated"; }
grep -q "^Version=$new" "$root/etc/varno/VxStudio.ini" || fail "the station does not name the new version"
# The user starts a program.
env -u LD_LIBRARY_PATH -u VARNO_DATA_DIR -u VARNO_INI_DIR -u XDG_DATA_HOME -u XDG_CONFIG_HOME \
  HOME="$home" "$root/usr/bin/varno_config" dump >"$work/ws-user.txt" 2>&1 ||
  { cat "$work/ws-user.txt"; fail "the user's program did not start"; }
mine=$(cat "$userdata/Config/Varno Mixora500.default")
case "$mine" in *Version=57.1*) ;; *) fail "the user's station lacks the new key: $mine" ;; esac
case "$mine" in *HEAD_DPI=600*) ;; *) fail "the user's own value is lost: $mine" ;; esac
[ -f "$userdata/Config/Varno Dovina24.default" ] || fail "the user's station lacks the model files"
grep -q "^Version=$old" "$userdata/Config/Backup/VxStudio.ini" || fail "the user's station was not backed up"
grep -q "^Version=$new" "$home/.config/VarnoStudio/VxStudio.ini" || fail "the user's station names no version"

step "a materials package on its own: in its range, again, below and above the range"
# Materials packages of the test's own, built from the small unit database
# of the tests, each meant for a range around the installed version ($new):
# one ending at it, one above it, one below it.
units=$source/testdata/mixdb/ZMDesign/Materials
for row in "9.1.4 $old $new" "9.1.5 99.0 99.9" "9.1.6 1.0 $old"; do
  # shellcheck disable=SC2086
  set -- $row
  bash "$source/scripts/package-materials" "$1" "$2" "$3" "$units" "$work" \
    >"$work/materials-build.txt" 2>&1 ||
    { cat "$work/materials-build.txt"; fail "the materials package $1 was not built"; }
done
materials() { echo "$work/varno-materials_$1_all.deb"; }
# No package is built for a range whose lowest version is above its highest
# (it would fit no application), nor from a folder holding a cut unit (it
# would replace a station's good unit with one no program opens).
if bash "$source/scripts/package-materials" 9.1.7 "$new" "$old" "$units" "$work" \
  >"$work/materials-reversed.txt" 2>&1; then
  cat "$work/materials-reversed.txt"; fail "a materials package of a reversed range was built"
fi
grep -qF "the lowest version $new is above the highest $old" "$work/materials-reversed.txt" ||
  { cat "$work/materials-reversed.txt"; fail "the reversed range was refused without its reason"; }
cut=$work/cut-units
cp -r "$units" "$cut"
head -c 200 "$units/Rigid Black_+_Rigid White/Stripes.zmu" >"$cut/Rigid Black_+_Rigid White/Stripes.zmu"
if bash "$source/scripts/package-materials" 9.1.8 "" "" "$cut" "$work" \
  >"$work/materials-cut.txt" 2>&1; then
  cat "$work/materials-cut.txt"; fail "a materials package holding a cut unit was built"
fi
grep -qF "$cut/Rigid Black_+_Rigid White/Stripes.zmu: the unit" "$work/materials-cut.txt" ||
  { cat "$work/materials-cut.txt"; fail "the cut unit was refused without its name"; }
for v in 9.1.7 9.1.8; do
  [ ! -e "$(materials $v)" ] || fail "the refused materials package $v was written"
done
# The station's database holds a unit of the package's name, older, and one
# of the user's own.
db=$station/ZMDesign/Materials
mix="Rigid Black_+_Rigid White"
mkdir -p "$db/$mix"
echo "an older Stripes" >"$db/$mix/Stripes.zmu"
echo "the user's own unit" >"$db/$mix/Mine.zmu"
# Every unit of the package is in the database as the package has it.
same_units() {
  (cd "$units" && find . -type f) | while IFS= read -r f; do
    cmp -s "$units/$f" "$db/$f" || { echo "$f"; break; }
  done
}
dpkg_root -i "$(materials 9.1.4)" >"$work/materials-install.txt" 2>&1 ||
  { cat "$work/materials-install.txt"; fail "the materials package in its range was refused"; }
[ "$(version_of varno-materials)" = "9.1.4 ii " ] || fail "varno-materials: $(version_of varno-materials)"
differs=$(same_units)
[ -z "$differs" ] || fail "the database's $differs is not the package's"
[ "$(cat "$db/$mix/Mine.zmu")" = "the user's own unit" ] || fail "the user's own unit was lost"
for line in "Please wait. Closing all services." "Backup materials." "Installing materials." \
  "materials installed into $station/ZMDesign/Materials" "migrated"; do
  grep -qF "varno-materials: $line" "$work/materials-install.txt" ||
    { cat "$work/materials-install.txt"; fail "the materials installation did not say: $line"; }
  grep -qF "varno-materials: $line" "$station/Log/installation.log" ||
    fail "the installation log lacks: $line"
done
[ "$(cat "$station/ZMDesign/Backup_ZMDesign/$mix/Stripes.zmu")" = "an older Stripes" ] ||
  fail "the materials were not backed up before the installation"
grep -q "^Version=$new" "$station/Config/Backup/VxStudio.ini" ||
  fail "the backup does not name the installed version"
grep -q "^Version=$new" "$root/etc/varno/VxStudio.ini" || fail "the materials changed the station's version"

# Installed again: said, and the package's units restored.
echo "changed by hand" >"$db/$mix/Stripes.zmu"
dpkg_root -i "$(materials 9.1.4)" >"$work/materials-again.txt" 2>&1 ||
  { cat "$work/materials-again.txt"; fail "the materials package was not installed again"; }
for line in "varno-materials 9.1.4 is already installed." "Click OK to re-install the module."; do
  grep -qF "varno-materials: $line" "$work/materials-again.txt" ||
    { cat "$work/materials-again.txt"; fail "installed again, it did not say: $line"; }
done
differs=$(same_units)
[ -z "$differs" ] || fail "installed again, the database's $differs is not the package's"
if grep -qF "is already installed." "$work/materials-install.txt"; then
  fail "the first installation said the package was already installed"
fi

# A pair folder of the station's database that is a link (planted to carry
# the units elsewhere): the installation stops before any unit is written,
# names the unit it stopped at, and the station's materials stay as they
# were; once mended, the package installs.
materials_snapshot() {
  (cd "$db" && find . | LC_ALL=C sort | while IFS= read -r f; do
    if [ -L "$f" ]; then echo "== $f -> $(readlink "$f")"
    elif [ -f "$f" ]; then echo "== $f"; cat "$f"
    else echo "== $f/"; fi
  done)
}
link="$db/Generic_+_Rigid White"
mkdir -p "$work/elsewhere"
rm -rf "$link"
ln -s "$work/elsewhere" "$link"
echo "changed by hand" >"$db/$mix/Stripes.zmu"
materials_before=$(materials_snapshot)
if dpkg_root -i "$(materials 9.1.4)" >"$work/materials-link.txt" 2>&1; then
  cat "$work/materials-link.txt"; fail "a materials package was installed through a link"
fi
for line in "materials not installed: $link: not a folder" \
  "the package's unit Generic_+_Rigid White/Frost.zmu stopped the installation; the station's materials are as they were"; do
  grep -qF "$line" "$work/materials-link.txt" ||
    { cat "$work/materials-link.txt"; fail "the stopped installation did not say: $line"; }
done
[ "$(materials_snapshot)" = "$materials_before" ] ||
  fail "the stopped installation changed the station's materials"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "units were written through the link"
rm "$link"
dpkg_root -i "$(materials 9.1.4)" >"$work/materials-mended.txt" 2>&1 ||
  { cat "$work/materials-mended.txt"; fail "the mended station refused the materials"; }
[ "$(version_of varno-materials)" = "9.1.4 ii " ] || fail "varno-materials: $(version_of varno-materials)"
differs=$(same_units)
[ -z "$differs" ] || fail "mended, the database's $differs is not the package's"

# Out of its range: refused before anything of the station is touched, a
# user's tray application neither waited for nor ended, the materials
# installed before staying.
"$root/VxStudio" 600 &
user_app=$!
pids="$pids $user_app"
before=$(snapshot)
for row in "9.1.5 below" "9.1.6 above"; do
  set -- $row
  if dpkg_root -i "$(materials "$1")" >"$work/materials-$2.txt" 2>&1; then
    cat "$work/materials-$2.txt"; fail "a materials package for versions $2 $new was installed"
  fi
  for line in "This module is not compatible with Varno Studio vers. $new." \
    "Installation will be canceled."; do
    grep -qF "varno-materials: $line" "$work/materials-$2.txt" ||
      { cat "$work/materials-$2.txt"; fail "the refusal ($2) did not say: $line"; }
  done
  if grep -qF "Closing all services." "$work/materials-$2.txt"; then
    fail "the refused materials package ($2) closed the station's programs"
  fi
  [ "$(version_of varno-materials)" = "9.1.4 ii " ] ||
    fail "varno-materials after the refusal ($2): $(version_of varno-materials)"
  [ "$(snapshot)" = "$before" ] || fail "the refused materials package ($2) changed the station"
  kill -0 "$user_app" 2>/dev/null || fail "the refused materials package ($2) ended the user's program"
done
kill "$user_app"
wait "$user_app" 2>/dev/null || true

dpkg_root -P varno-materials varno-tools varno-workstation varno-common >"$work/ws-purge.txt" 2>&1 ||
  { cat "$work/ws-purge.txt"; fail "the workstation's purge failed"; }

if [ -n "${VARNO_PACKAGE_TEST_VERBOSE:-}" ]; then
  for f in install refused upgrade unnamed remove purge ws-install ws-upgrade materials-install \
    materials-again materials-link materials-mended materials-below materials-above; do
    echo "== $f"; cat "$work/$f.txt"
  done
fi
echo "package test passed"
