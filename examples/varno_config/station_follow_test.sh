#!/bin/sh
# A user's own station follows the machine's station, which an upgrade has
# migrated, at the first start of a program after it (here varno_config dump,
# which reads the station as every program does):
#   - it is backed up first, its configuration into Config/Backup with the
#     version it had followed;
#   - it takes the files it lacks and the keys its ini files lack, keeping
#     each value of its own, and records the machine's version;
#   - a later start with the same machine version changes nothing;
#   - a fresh user's station is made from the machine's, with no backup;
#   - the machine's own programs, run on the machine's station, change nothing.
#   station_follow_test.sh VARNO_CONFIG
set -eu
program=$1
work=$(mktemp -d /tmp/varno-follow.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "station follow: $*" >&2; exit 1; }
has() { grep -q "$2" "$1" || fail "$1 lacks $2: $(cat "$1" 2>&1)"; }
lacks() { ! grep -q "$2" "$1" 2>/dev/null || fail "$1 holds $2"; }

machine=$work/machine
mkdir -p "$machine/data/Config" "$machine/ini"
printf '[Machine Settings]\r\nMachine Type=10\r\nVersion=57.1\r\nHEAD_DPI=300\r\n' \
  >"$machine/data/Config/Varno Mixora500.default"
printf '[Machine Settings]\r\nMachine Type=15\r\nVersion=1.0\r\n' \
  >"$machine/data/Config/Varno Dovina24.default"
printf '[General]\r\nVersion=9.0.0\r\n' >"$machine/ini/VxStudio.ini"

# run USER_DATA USER_INI: a program start as that user.
run() {
  VARNO_MACHINE_DATA_DIR=$machine/data VARNO_MACHINE_INI_DIR=$machine/ini \
    VARNO_DATA_DIR=$1 VARNO_INI_DIR=$2 "$program" dump >"$work/dump.txt" 2>&1 ||
    fail "the program failed: $(cat "$work/dump.txt")"
}

# An older user's station: one model file without the new key, a value of
# its own, the version it followed last.
user=$work/user
mkdir -p "$user/data/Config" "$user/ini"
printf '[Machine Settings]\r\nMachine Type=10\r\nHEAD_DPI=600\r\n' \
  >"$user/data/Config/Varno Mixora500.default"
printf '[General]\r\nVersion=8.9.0\r\n' >"$user/ini/VxStudio.ini"
run "$user/data" "$user/ini"
own=$user/data/Config/Varno\ Mixora500.default
has "$own" 'Version=57.1'
has "$own" 'HEAD_DPI=600'
lacks "$own" 'HEAD_DPI=300'
has "$user/data/Config/Varno Dovina24.default" 'Machine Type=15'
has "$user/data/Config/Backup/Varno Mixora500.default" 'HEAD_DPI=600'
lacks "$user/data/Config/Backup/Varno Mixora500.default" 'Version='
has "$user/data/Config/Backup/VxStudio.ini" 'Version=8.9.0'
has "$user/ini/VxStudio.ini" 'Version=9.0.0'

# Once followed, the user's choices stand: a file removed and a key changed
# stay so while the machine's version is the same.
rm "$user/data/Config/Varno Dovina24.default"
sed -i 's/HEAD_DPI=600/HEAD_DPI=450/' "$own"
run "$user/data" "$user/ini"
[ ! -e "$user/data/Config/Varno Dovina24.default" ] || fail "a followed station was merged again"
has "$own" 'HEAD_DPI=450'

# A fresh user's station is made from the machine's.
fresh=$work/fresh
run "$fresh/data" "$fresh/ini"
has "$fresh/data/Config/Varno Mixora500.default" 'HEAD_DPI=300'
has "$fresh/data/Config/Varno Dovina24.default" 'Machine Type=15'
[ ! -e "$fresh/data/Config/Backup" ] || fail "an empty station was backed up"
has "$fresh/ini/VxStudio.ini" 'Version=9.0.0'

# The machine's station, as its own programs read it, is left as it is.
run "$machine/data" "$machine/ini"
[ ! -e "$machine/data/Config/Backup" ] || fail "the machine's station followed itself"
echo "station follow test passed"
