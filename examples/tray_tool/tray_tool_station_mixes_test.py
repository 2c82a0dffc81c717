#!/usr/bin/env python3
"""One material-mix database for a whole station, laid out as the packages
install it: the machine's data and ini folders (the station's configuration
of an installed version and the materials module installed by CfgMigrate,
as the maintainer scripts run it) and a user's own folders, with no database
setting of the test's own.
- The units the user kept in the user's own database before are moved into
  the station's once; a unit whose name the station's database holds with
  other bytes stays in the user's folder, the station's one untouched.
- A mix the user designs with zmd_tool (the designer's command-line face) is
  saved into the station's database.
- The user's tray (tray_tool, the tray application's core) offers it beside
  the shipped mixes of the materials module.
- The job queue server, on the machine's folders, prints a tray of a model in
  that mix to the printer simulator: both materials of the mix are laid, in
  about the mix's shares.
- A user who may not write in the station's database is told so when saving.
Run inside dbus-run-session:
    tray_tool_station_mixes_test.py TRAY_TOOL ZMD_TOOL CFG_MIGRATE VARNOJQ PRINTER_SIM SOURCE_DIR
"""
import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../common"))
from varno_check import Lines, add_setting, box_stl, check, failures, station  # noqa: E402

TOOL, ZMD, CFG_MIGRATE, VARNOJQ, PRINTER, SOURCE = sys.argv[1:7]
work = tempfile.mkdtemp(prefix="stationmixes")
os.chmod(work, 0o755)
PAIR = "Rigid Black_+_Rigid White"

# The machine: as the packages lay it out below a root.
machine_data = os.path.join(work, "root/var/lib/varno")
machine_ini = os.path.join(work, "root/etc/varno")
os.makedirs(machine_ini)
# A user of the station, in the user's own folders.
user_data = os.path.join(work, "home/.local/share/VarnoStudio")
user_ini = os.path.join(work, "home/.config/VarnoStudio")
base_env = dict(os.environ, XDG_RUNTIME_DIR=work, VARNO_MACHINE_DATA_DIR=machine_data,
                VARNO_MACHINE_INI_DIR=machine_ini)
for key in ("VARNO_DATA_DIR", "VARNO_INI_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
    base_env.pop(key, None)
user_env = dict(base_env, VARNO_DATA_DIR=user_data, VARNO_INI_DIR=user_ini)
machine_env = dict(base_env, VARNO_DATA_DIR=machine_data, VARNO_INI_DIR=machine_ini)


def run(args, env, timeout=300):
    return subprocess.run(args, capture_output=True, encoding="utf-8", errors="replace",
                          timeout=timeout, env=env)


def tool(*args):
    return run([TOOL, *args, "--data", user_data, "--ini", user_ini, "--session"], user_env)


def zmd(*args, env=None):
    return run([ZMD, *args], env or user_env)


def scene_values(path, prefix):
    """The values of the tray's scene keys named `prefix` N, in N order."""
    lines = open(path, newline="").read().split("\r\n")
    found = {}
    for i, line in enumerate(lines):
        if line.startswith("Name " + prefix) and i + 1 < len(lines):
            found[int(line[len("Name " + prefix):])] = lines[i + 1][len("Value "):]
    return [found[k] for k in sorted(found)]


def set_bits(path):
    """The pixels set in a 1-bit BMP; 0 when there is none."""
    if not os.path.exists(path):
        return 0
    with open(path, "rb") as f:
        d = f.read()
    off = struct.unpack_from("<I", d, 10)[0]
    w, h = struct.unpack_from("<ii", d, 18)
    stride = (w + 31) // 32 * 4
    return sum(bin(b).count("1") for y in range(abs(h))
               for b in d[off + y * stride: off + y * stride + (w + 7) // 8])


printer = subprocess.Popen([PRINTER, "--port", "0", "--out", os.path.join(work, "printed"),
                            "--machine-type", "10", "--materials", "Rigid Black,Rigid White"],
                           stdout=subprocess.PIPE, encoding="utf-8", errors="replace")
printer_lines = Lines(printer.stdout)
daemon = None
try:
    first = printer_lines.next(10) or ""
    check(first.startswith("port "), f"the simulator's port: {first}")
    # The machine's station: its printer, a mixing one, its configuration of
    # the version installed; then the materials module.
    station(machine_data, machine=10, model="Rigid Black")
    config = os.path.join(machine_data, "Config", "varno.ini")
    add_setting(config, "Machine Settings", "EnabledModes=15")
    add_setting(config, "Port", "IP_ADDRESS=127.0.0.1")
    add_setting(config, "Port", f"IP_PORT={first[5:]}")
    with open(os.path.join(machine_data, "Config", "Varno Mixora70.default"), "w") as f:
        f.write("[Machine Settings]\r\nMachine Type=10\r\n")
    # The version the packages' migration records, which each user's own
    # station follows.
    with open(os.path.join(machine_ini, "VxStudio.ini"), "w") as f:
        f.write("[General]\r\nVersion=9.0.0\r\n")
    shipped = os.path.join(SOURCE, "testdata/mixdb/ZMDesign/Materials")
    out = run([CFG_MIGRATE, "install-materials", "--from", shipped, "--data", machine_data,
               "--ini", machine_ini], machine_env)
    check(out.returncode == 0, f"the materials installed: {out.stdout} {out.stderr}")
    station_db = os.path.join(machine_data, "ZMDesign/Materials")
    check(os.path.exists(os.path.join(station_db, PAIR, "Smudge.zmu")),
          f"the shipped units in the station's database: {os.listdir(machine_data)}")

    # The user's own database of before: one unit of the user's own, and one
    # of the name of a shipped unit with other bytes.
    own_db = os.path.join(user_data, "ZMDesign/Materials", PAIR)
    os.makedirs(own_db)
    shutil.copy(os.path.join(shipped, PAIR, "Smudge.zmu"), os.path.join(own_db, "Mine.zmu"))
    shutil.copy(os.path.join(shipped, PAIR, "Shadow.zmu"), os.path.join(own_db, "Smudge.zmu"))

    # A mix designed by the user: half of each material, drawn at random.
    unit = os.path.join(work, "designed.zmu")
    out = zmd("new", unit, "--models", "2", "--size", "16", "16", "8", "--materials",
              "Rigid Black,Rigid White")
    check(out.returncode == 0, f"a new unit: {out.stdout} {out.stderr}")
    out = zmd("--seed", "7", "randomize", unit, "--pixels", "50,50,0", "--entire")
    check(out.returncode == 0, f"drawn at random: {out.stdout} {out.stderr}")
    out = zmd("save", unit, "Designed")
    saved = out.stdout.strip().removeprefix("saved=")
    check(out.returncode == 0 and saved == os.path.join(station_db, PAIR, "Designed.zmu")
          and os.path.exists(saved),
          f"saved into the station's database: {out.returncode} {out.stdout} {out.stderr}")

    # Moved once: the user's own unit now in the station's database, the
    # one whose name was taken left in the user's folder, the station's
    # own unit of that name untouched.
    check(filecmp.cmp(os.path.join(station_db, PAIR, "Mine.zmu"),
                      os.path.join(shipped, PAIR, "Smudge.zmu"), shallow=False)
          and not os.path.exists(os.path.join(own_db, "Mine.zmu")),
          f"the user's unit moved: {os.listdir(os.path.join(station_db, PAIR))}")
    check(filecmp.cmp(os.path.join(station_db, PAIR, "Smudge.zmu"),
                      os.path.join(shipped, PAIR, "Smudge.zmu"), shallow=False)
          and os.path.exists(os.path.join(own_db, "Smudge.zmu")),
          "a unit of a taken name stays the user's, the station's one untouched")

    # The user's tray offers the designed mix, the user's moved one and the
    # shipped ones of the pair (Shadow is a hidden one).
    tray = os.path.join(work, "tray.vrntf")
    out = tool("new", tray)
    check(out.returncode == 0, f"a new tray on the user's station: {out.stdout} {out.stderr}")
    out = tool("material", tray, "--slot", "2", "Rigid White")
    check(out.returncode == 0, f"the second material: {out.stdout} {out.stderr}")
    offered = scene_values(tray, "Complex Resin ")
    check({"Designed", "Mine", "Smudge", "Stripes", "Coal"} <= set(offered)
          and "Shadow" not in offered,
          f"the mixes offered to the user: {offered}")

    # The queue server on the machine's folders prints a model in the mix.
    daemon = subprocess.Popen([VARNOJQ, "--foreground", "--data", machine_data, "--ini",
                               machine_ini, "--link-port", "0"], stdout=subprocess.PIPE,
                              encoding="utf-8", errors="replace", env=machine_env)
    daemon_lines = Lines(daemon.stdout)
    seen = daemon_lines.until("ready", 30)
    check(seen and seen[-1] == "ready", f"the daemon is ready: {seen}")
    box_stl(os.path.join(work, "box.stl"), 12, 12, 1)
    out = tool("insert", tray, os.path.join(work, "box.stl"))
    check(out.returncode == 0, f"a model: {out.stdout} {out.stderr}")
    # The model's material chosen as a user chooses it in the model's
    # material combo (tray_tool has no command for it): the mix.
    with open(tray, newline="") as f:
        text = f.read()
    chosen = text.replace("Name VxMaterial\r\nValue Rigid Black",
                          "Name VxMaterial\r\nValue Designed")
    check(chosen != text, "the model's material in the tray")
    with open(tray, "w", newline="") as f:
        f.write(chosen)
    out = tool("info", tray)
    check(out.returncode == 0 and "\tDesigned\n" in out.stdout
          and "material\t2\tRigid White" in out.stdout,
          f"the model in the designed mix: {out.stdout} {out.stderr}")
    out = tool("place", tray)
    check(out.returncode == 0, f"placed: {out.stdout} {out.stderr}")
    out = tool("submit", tray, "--yes", "--title", "designed mix")
    check(out.returncode == 0, f"submitted: {out.returncode} {out.stdout} {out.stderr}")
    seen = printer_lines.until("job end", 120)
    check(any(l.startswith("job end") for l in seen), f"the printer's end of the job: {seen}")
    printed = os.path.join(work, "printed")
    names = sorted(os.listdir(printed)) if os.path.isdir(printed) else []
    layers = [n for n in names if n.startswith("layer_")]
    first_material = sum(set_bits(os.path.join(printed, n)) for n in layers if "plane_0" in n)
    second_material = sum(set_bits(os.path.join(printed, n)) for n in layers if "plane_2" in n)
    total = first_material + second_material
    print(f"laid: first material {first_material}, second material {second_material} pixels")
    with open(os.path.join(machine_data, "Log", "Varno_debug.log"), errors="replace") as f:
        debug_log = f.read()
    check("Call SetJobParameters with M1 = Rigid Black, M2 = Rigid White" in debug_log,
          "the mix server is given the job's two materials")
    check(total > 0 and 0.3 < second_material / total < 0.7,
          f"both materials of the mix laid: {first_material} and {second_material} pixels "
          f"({seen})")

    # A user who may not write in the station's database is told so, and
    # nothing is written.
    os.chmod(os.path.join(station_db, PAIR), 0o555)
    as_user = [] if os.geteuid() != 0 else ["setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"]
    other = os.path.join(work, "other")
    os.makedirs(os.path.join(other, "ini"))
    os.makedirs(os.path.join(other, "data"))
    for path in (other, os.path.join(other, "ini"), os.path.join(other, "data")):
        if os.geteuid() == 0:
            os.chown(path, 65534, 65534)
    other_env = dict(base_env, VARNO_DATA_DIR=os.path.join(other, "data"),
                     VARNO_INI_DIR=os.path.join(other, "ini"), HOME=other)
    os.chmod(unit, 0o644)
    out = run(as_user + [ZMD, "save", unit, "Refused"], other_env)
    folder = os.path.join(station_db, PAIR) + "/"
    check(out.returncode == 3 and out.stderr.strip() ==
          f"zmd_tool: You may not save units in the material database folder {folder} "
          "(Permission denied). The station's administrator can give you the right to write "
          "there.", f"a user who may not write: {out.returncode} {out.stdout} {out.stderr}")
    check(not os.path.exists(os.path.join(folder, "Refused.zmu")), "nothing written")
finally:
    for child in (daemon, printer):
        if child:
            child.terminate()
            try:
                child.wait(timeout=20)
            except subprocess.TimeoutExpired:
                child.kill()
    if not failures:
        for folder, _, _ in os.walk(work):
            os.chmod(folder, 0o755)
        shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failures else 0)
