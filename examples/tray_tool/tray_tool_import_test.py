#!/usr/bin/env python3
"""tray_tool's insertion of AMF and VRML97 files through the format bridge,
without a job queue server: real files of Debian packages become models of
the tray, each part's file read back by admesh against the AMF file's own
triangles and volumes (read by the standard alone), the objects of several
volumes as assembly groups, the colour-matching message, and files that
cannot be read leaving the tray as it was.
    tray_tool_import_test.py TRAY_TOOL [DENTAL_KIT]
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../common"))
sys.path.insert(0, os.path.join(HERE, "../import_model"))
from varno_check import check, failures  # noqa: E402
from check_amf import expected_volumes, volumes_per_object  # noqa: E402

TOOL = sys.argv[1]
KIT = sys.argv[2] if len(sys.argv) > 2 else None
AMF = "/usr/share/openscad/testdata/amf"
DUNE = "/usr/share/doc/whitedune/examples/dune.wrl.gz"
MANTA = "/usr/share/doc/whitedune/examples/manta.wrl"
work = tempfile.mkdtemp(prefix="traytoolimport")


def station(name, distance=None):
    """A station folder of its own: data folder and ini folder."""
    root = os.path.join(work, name)
    os.makedirs(os.path.join(root, "data", "Config"))
    with open(os.path.join(root, "data", "Config", "varno.ini"), "w") as f:
        f.write("[Improve support]\r\nDo Pedestal=0\r\n[Machine Settings]\r\nMachine Type=12\r\n"
                "[Resin Type]\r\nColor=FullCure720\r\nSupport=FullCure705\r\n"
                "[VxMaterials]\r\nFullCure720=250,250,240\r\n")
    if distance is not None:
        with open(os.path.join(root, "VxStudio.ini"), "w") as f:
            f.write("[Config]\r\nMatchingMaximumDistance=%s\r\n" % distance)
    return root


def tool(root, *args):
    return subprocess.run([TOOL, *args, "--data", os.path.join(root, "data"), "--ini", root,
                           "--no-server"], capture_output=True, encoding="utf-8", errors="replace",
                          timeout=120)


def fields(out, name):
    return [line.split("\t")[1:] for line in out.splitlines() if line.split("\t")[0] == name]


def new_tray(root):
    tray = os.path.join(root, "tray.vrntf")
    out = tool(root, "new", tray)
    check(out.returncode == 0, f"new: {out.stdout} {out.stderr}")
    return tray


def admesh(path):
    text = subprocess.run(["admesh", "-c", path], capture_output=True, encoding="utf-8",
                          errors="replace").stdout
    facets = int(re.search(r"Number of facets\s*:\s*(\d+)", text).group(1))
    volume = float(re.search(r"Volume\s*:\s*(-?[0-9.]+)", text).group(1))
    return facets, volume


def assembly_groups(tray):
    """The groups marked as assemblies in the saved tray."""
    with open(tray, "rb") as f:
        return len(re.findall(rb"\nName VxAssembly\r?\nValue 1\r?\n", f.read()))


# Every real AMF file: one model a volume, in order, its part file holding
# the volume's triangles and volume; an object of several volumes one group.
for name in ("cube-with-hole", "multi-volume-binary", "sphere20face", "split_pyramid",
             "tetra_multicolor"):
    root = station("amf-" + name)
    tray = new_tray(root)
    source = os.path.join(AMF, name + ".amf")
    out = tool(root, "insert", tray, source)
    check(out.returncode == 0, f"{name}: exit {out.returncode}: {out.stderr}")
    models = fields(out.stdout, "model")
    expected = expected_volumes(source)
    check(len(models) == len(expected), f"{name}: {len(models)} models, {len(expected)} volumes")
    folder = os.path.join(root, "data", "Temp-AMF", name + ".amf")
    for model, (tris, volume) in zip(models, expected):
        check(os.path.dirname(model[1]) == folder, f"{name}: {model[1]} in {folder}")
        facets, read = admesh(model[1])
        check(facets == tris and abs(read - volume) <= max(1e-4 * abs(volume), 2e-3),
              f"{name}: {model[1]}: {facets} facets, volume {read}; expected {tris}, {volume}")
        check(model[2] != "", f"{name}: {model[1]} has a material")
    # The tray is prepared in multi-material mode, where an assembly counts
    # as one model: one an object, whatever its volumes.
    objects = volumes_per_object(source)
    check(fields(out.stdout, "models") == [[str(len(objects))]], f"{name}: {out.stdout}")
    groups = sum(1 for n in objects if n >= 2)
    check(assembly_groups(tray) == groups, f"{name}: {assembly_groups(tray)} groups, {groups} expected")
    info = tool(root, "info", tray)
    check(fields(info.stdout, "model") == models, f"{name}: info lists the models: {info.stdout}")

# A compressed VRML97 scene, its name in capitals: its folder keeps the name,
# every part is an outward solid matched to the tray's only material; a
# second insertion of the same file reuses the folder and adds the models
# again; copies insert the parts again.
root = station("vrml")
tray = new_tray(root)
scene = os.path.join(root, "dune.WRZ")
with gzip.open(DUNE) as src, open(scene, "wb") as dst:
    dst.write(gzip.compress(src.read()))
first = tool(root, "insert", tray, scene)
check(first.returncode == 0, f"vrml: exit {first.returncode}: {first.stderr}")
models = fields(first.stdout, "model")
check(len(models) > 0, f"vrml: models: {first.stdout}")
# The scene's parts make one assembly, one model of the tray.
check(assembly_groups(tray) == 1 and fields(first.stdout, "models") == [["1"]],
      f"vrml: {assembly_groups(tray)} groups: {first.stdout}")
for model in models:
    check(os.path.dirname(model[1]) == os.path.join(root, "data", "Temp-VRML", "dune.WRZ"),
          f"vrml: {model[1]}")
    facets, read = admesh(model[1])
    check(facets > 0 and read > 0 and model[2] == "FullCure720", f"vrml: {model}: {facets} {read}")
again = tool(root, "insert", tray, scene, "--copies", "2")
check(again.returncode == 0, f"vrml again: {again.stderr}")
paths = sorted(m[1] for m in models)
check(sorted(m[1] for m in fields(again.stdout, "model")) == sorted(paths * 2),
      f"vrml again: the same part files twice: {again.stdout}")
check(fields(again.stdout, "models") == [["3"]], f"vrml again: {again.stdout}")

# The colour distance: parts further from every tray material than the
# station allows still come in, with the message that the colours were not
# matched. Without the setting (the station of the first insertion above)
# no message comes.
COLOUR = "message\t182\tThe selected tray materials do not provide the required model colors." \
         "\\nCorrect the material assignments manually."
check(COLOUR not in first.stderr.splitlines(), f"distance None: {first.stderr}")
for distance, told in (("0", True),):
    root = station("distance-%s" % distance, distance)
    tray = new_tray(root)
    shutil.copy(scene, os.path.join(root, "dune.wrz"))
    out = tool(root, "insert", tray, os.path.join(root, "dune.wrz"))
    check(out.returncode == 0 and (COLOUR in out.stderr.splitlines()) == told,
          f"distance {distance}: exit {out.returncode}: {out.stderr}")

# Files that cannot be read: exit 2, the reason, the kind's message, the
# tray unchanged (also when a good file comes first in the same call).
root = station("bad")
tray = new_tray(root)
good = os.path.join(AMF, "sphere20face.amf")
ROWS = [
    ("broken AMF", [os.path.join(AMF, "amf_broken.amf")], "message\t184\t"
     "The selected AMF file(s) are invalid.", os.path.join(AMF, "amf_broken.amf")),
    ("good then broken", [good, os.path.join(AMF, "amf_broken.amf")], "message\t184\t",
     os.path.join(AMF, "amf_broken.amf")),
    ("no geometry", [MANTA], None, MANTA),
]
for name, files, message, culprit in ROWS:
    with open(tray, "rb") as f:
        before = f.read()
    out = tool(root, "insert", tray, *files)
    errors = [line.split("\t") for line in out.stderr.splitlines() if line.startswith("error\t")]
    check(out.returncode == 2 and len(errors) == 1 and errors[0][1] == culprit and errors[0][2],
          f"{name}: exit {out.returncode}: {out.stderr}")
    check(message is None or any(l.startswith(message) for l in out.stderr.splitlines()),
          f"{name}: message: {out.stderr}")
    with open(tray, "rb") as f:
        check(f.read() == before, f"{name}: the tray is unchanged")

# Dental cases through the stand-in kit: one model a payload, holding the
# payload's bytes, with the tray's material (the case names none); without a
# kit the case is not supported.
TETRA = "solid t\n" + "".join(
    "facet normal 0 0 0\nouter loop\n" + "".join("vertex %s\n" % v for v in face) +
    "endloop\nendfacet\n"
    for face in (("0 0 0", "0 10 0", "10 0 0"), ("0 0 0", "10 0 0", "0 0 10"),
                 ("0 0 0", "0 0 10", "0 10 0"), ("10 0 0", "0 10 0", "0 0 10"))) + "endsolid t\n"
if KIT:
    for name, with_kit in (("dental", True), ("dental-no-kit", False)):
        root = station(name)
        tray = new_tray(root)
        case = os.path.join(root, "Case.SXD")
        subprocess.run([sys.executable, os.path.join(HERE, "../import_model/make_case.py"), case,
                        "crown=" + TETRA, "bridge=" + TETRA], check=True)
        if with_kit:
            key = os.path.join(root, "key")
            with open(key, "w") as f:
                f.write("KEY")
            os.chmod(key, 0o600)
            with open(os.path.join(root, "VxStudio.ini"), "w") as f:
                f.write("[Formats]\r\nDentalKit=%s\r\nDentalKey=%s\r\n" % (KIT, key))
        out = tool(root, "insert", tray, case)
        if not with_kit:
            check(out.returncode == 2 and "message\t190\tThe selected DXD file(s) are not "
                  "supported." in out.stderr.splitlines(), f"{name}: {out.returncode} {out.stderr}")
            continue
        models = fields(out.stdout, "model")
        folder = os.path.join(root, "data", "Temp-DXD", "Case.SXD")
        check(out.returncode == 0 and [(m[1], m[2]) for m in models] ==
              [(os.path.join(folder, n), "FullCure720") for n in ("crown.stl", "bridge.stl")],
              f"{name}: {out.returncode}: {out.stdout} {out.stderr}")
        for model in models:
            with open(model[1]) as f:
                check(f.read() == TETRA, f"{name}: {model[1]} holds the payload")
        check(assembly_groups(tray) == 0, f"{name}: one-part assemblies are plain models")
        info = tool(root, "info", tray)
        check(fields(info.stdout, "job_type") == [["1"]], f"{name}: one material: {info.stdout}")

if failures:
    sys.exit("%d failures" % len(failures))
print("import checks passed")
