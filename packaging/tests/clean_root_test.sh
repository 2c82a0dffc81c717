#!/bin/sh
# The packages of one version installed by apt into a clean Debian 12 root
# (debootstrap's minimal one, kept in CACHE_DIR between runs), so that every
# dependency comes from the packages' own Depends: every program and library
# they install finds its libraries, the libraries the programs open on first
# use (mail through libcurl, printed reports through cairo) are there, and
# the programs start and work there (a sample tray built off-line). A
# materials package for that version, installed by apt in the same run,
# comes after the application it depends on and puts its units into the
# station's material-mix database.
# Needs root, debootstrap and Debian's archive.
#   clean_root_test.sh PACKAGE_DIR VERSION SOURCE_DIR CACHE_DIR
set -eu
packages=$1
version=$2
source=$3
cache=$4
mirror=${VARNO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=$(mktemp -d /var/tmp/varno-clean-root.XXXXXX)
root=$work/root
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "clean root test: $*" >&2; exit 1; }
step() { echo "== $*"; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

base=$cache/bookworm-minbase.tar
if [ ! -s "$base" ]; then
  step "a clean Debian 12 root (debootstrap, once)"
  mkdir -p "$cache"
  debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/debootstrap.txt" 2>&1 ||
    { tail -20 "$work/debootstrap.txt"; fail "debootstrap failed"; }
  tar -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$work/base"
fi
mkdir "$root"
tar -C "$root" -xf "$base"
mount -t proc proc "$root/proc"
# No service of the root is started by its packages' scripts.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$root/tmp/debs"
for p in common printer workstation tools; do
  cp "$packages/varno-${p}_${version}_amd64.deb" "$root/tmp/debs/" || fail "no varno-$p $version"
done

units=$source/testdata/mixdb/ZMDesign/Materials
bash "$source/scripts/package-materials" 1.0 "$version" "$version" "$units" "$root/tmp/debs" \
  >"$work/materials.txt" 2>&1 || { cat "$work/materials.txt"; fail "no materials package"; }

step "apt installs the five packages and what they depend on"
in_root apt-get update >"$work/update.txt" 2>&1 || { cat "$work/update.txt"; fail "apt-get update failed"; }
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y --no-install-recommends \
  /tmp/debs/varno-materials_1.0_all.deb \
  /tmp/debs/varno-common_${version}_amd64.deb /tmp/debs/varno-printer_${version}_amd64.deb \
  /tmp/debs/varno-workstation_${version}_amd64.deb /tmp/debs/varno-tools_${version}_amd64.deb \
  >"$work/install.txt" 2>&1 || { tail -40 "$work/install.txt"; fail "apt could not install the packages"; }
in_root dpkg-query -W -f='${db:Status-Status}' varno-materials | grep -qx installed ||
  { tail -40 "$work/install.txt"; fail "varno-materials is not installed"; }
(cd "$units" && find . -type f) | while IFS= read -r f; do
  cmp -s "$units/$f" "$root/var/lib/varno/ZMDesign/Materials/$f" ||
    fail "the station's material-mix database lacks the package's $f"
done

step "every program and library finds its libraries"
in_root sh -c 'dpkg -L varno-common varno-printer varno-workstation varno-tools |
  while IFS= read -r f; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    case $(head -c 4 "$f" | od -An -c | tr -d " ") in
    177ELF) out=$(ldd "$f" 2>&1) || { echo "$f: $out"; continue; }
            printf "%s\n" "$out" | grep "not found" | sed "s|^|$f: |" ;;
    esac
  done' >"$work/ldd.txt"
[ ! -s "$work/ldd.txt" ] || { cat "$work/ldd.txt"; fail "libraries not found"; }
for lib in libcurl.so.4 libcairo.so.2; do
  in_root ldconfig -p | grep -q "[[:space:]]$lib " || fail "$lib, opened on first use, is not installed"
done

step "the programs start and work"
for program in VarnoJQ LocalJQ CfgMigrate cfgmigrate JobRoster build_tray; do
  in_root "/usr/bin/$program" --help >"$work/help.txt" 2>&1 ||
    { cat "$work/help.txt"; fail "$program --help failed"; }
  grep -q "usage" "$work/help.txt" || { cat "$work/help.txt"; fail "$program printed no usage"; }
done
# The station name tool: the root's host name, and its dialog drawn (Qt's
# widgets, its platform plug-in and the tool's pictures found in the root).
name=$(in_root /usr/bin/StationName --print) || fail "StationName --print failed"
[ "$name" = "$(cat /proc/sys/kernel/hostname)" ] || fail "StationName names '$name'"
in_root env QT_QPA_PLATFORM=offscreen /usr/bin/StationName --copy --screenshot /tmp/station.png \
  >"$work/station.txt" 2>&1 || { cat "$work/station.txt"; fail "the station name dialog failed"; }
[ "$(head -c 4 "$root/tmp/station.png" | od -An -c | tr -d ' ')" = "211PNG" ] ||
  fail "the station name dialog left no picture"
[ -f "$root/var/lib/varno/Config/Varno Mixora500.default" ] || fail "the station was not set up"
mkdir -p "$root/tmp/tray"
cp "$source/testdata/trays/one_material.vtf" "$source/testdata/trays/"*.stl "$root/tmp/tray/"
in_root /usr/bin/build_tray /tmp/tray/one_material.vtf --printer UNKNOWN >"$work/build.txt" 2>&1 ||
  { cat "$work/build.txt"; fail "build_tray failed in the clean root"; }
grep -q "^models: 3" "$work/build.txt" || { cat "$work/build.txt"; fail "build_tray built no tray"; }
echo "clean root test passed"
