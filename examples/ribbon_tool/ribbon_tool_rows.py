#!/usr/bin/env python3
"""The ribbon's rules through ribbon_tool, against hand-worked answers.

    ribbon_tool_rows.py RIBBON_TOOL ROW

Each row: the arguments, the exact output and the exit code. Material
commands are numbered 65336 - n for the n-th material item of the drop-down.
"""
import subprocess
import sys


def item_cmd(n):
    return str(65336 - n) if n <= 100 else "-"


def long_list_row():
    # The tray's three materials, then one group of 99 (P, m1..m97, Q) and one
    # of two: the 101st material item and every later one has no command.
    mixes = [f"m{i}" for i in range(1, 98)]
    available = ",".join(["P"] + mixes + ["Q", "x", "S"])
    out = ["fill two", "group P+Q", "  P"] + [f"  {m}" for m in mixes] + ["  Q"]
    out += ["group Q+S", "  Q", "  x", "dropdown two"]
    out += [f"menu {name} {item_cmd(n)}" for n, name in enumerate("PQS", 1)]
    n = 4
    out.append("submenu P+Q")
    for name in ["P"] + mixes + ["Q"]:
        out.append(f"  menu {name} {item_cmd(n)}")
        n += 1
    out.append("submenu Q+S")
    for name in ["Q", "x"]:
        out.append(f"  menu {name} {item_cmd(n)}")
        n += 1
    # Item 100 is m96 with 65236; m97 is the 101st.
    assert "  menu m96 65236" in out and "  menu m97 -" in out
    return (["group", "--tray", "P,Q,S", "--alone", "P,Q,S", "--available", available],
            out, 0)


ROWS = {
    # The grouping's own example: four groups, the last of three materials.
    "GroupExample": (
        ["group", "--tray", "P,Q,S", "--alone", "P,Q,S", "--available",
         "P,m1,m2,Q,m3,S,m4,P,m5,Q"],
        ["fill two", "group P+Q", "  P", "  m1", "  m2", "  Q", "group Q+S", "  Q", "  m3",
         "  S", "group S+P", "  S", "  m4", "  P", "group P+Q+S", "  m5", "dropdown two",
         "menu P 65335", "menu Q 65334", "menu S 65333", "submenu P+Q", "  menu P 65332",
         "  menu m1 65331", "  menu m2 65330", "  menu Q 65329", "submenu Q+S",
         "  menu Q 65328", "  menu m3 65327", "  menu S 65326", "submenu S+P",
         "  menu S 65325", "  menu m4 65324", "  menu P 65323", "submenu P+Q+S",
         "  menu m5 65322"], 0),
    # Ending on a tray material with no later one: the last group stays
    # open and is not closed by it.
    "GroupEndsOnTrayMaterial": (
        ["group", "--tray", "P,Q,S", "--alone", "P,Q,S", "--available", "P,m1,Q,m2,S,m3,P"],
        ["fill two", "group P+Q", "  P", "  m1", "  Q", "group Q+S", "  Q", "  m2", "  S",
         "group S+P", "  S", "  m3", "dropdown two", "menu P 65335", "menu Q 65334",
         "menu S 65333", "submenu P+Q", "  menu P 65332", "  menu m1 65331", "  menu Q 65330",
         "submenu Q+S", "  menu Q 65329", "  menu m2 65328", "  menu S 65327", "submenu S+P",
         "  menu S 65326", "  menu m3 65325"], 0),
    # A group of tray materials usable alone only is emptied and left out of
    # the drop-down; the later sub-menus close up.
    "GroupEmptied": (
        ["group", "--tray", "P,Q,S", "--alone", "P,Q,S", "--available", "P,Q,m1,S,m2,P"],
        ["fill two", "group P+Q", "group Q+S", "  Q", "  m1", "  S", "group S+P", "  S",
         "  m2", "dropdown two", "menu P 65335", "menu Q 65334", "menu S 65333",
         "submenu Q+S", "  menu Q 65332", "  menu m1 65331", "  menu S 65330", "submenu S+P",
         "  menu S 65329", "  menu m2 65328"], 0),
    # A material used in mixes only is no group's first item.
    "GroupMixOnlyMaterial": (
        ["group", "--tray", "P,Q,S", "--alone", "Q,S", "--available", "P,m1,Q,m2,S"],
        ["fill two", "group P+Q", "  m1", "  Q", "group Q+S", "  Q", "  m2", "dropdown two",
         "menu Q 65335", "menu S 65334", "submenu P+Q", "  menu m1 65333", "  menu Q 65332",
         "submenu Q+S", "  menu Q 65331", "  menu m2 65330"], 0),
    # One group: the drop-down is a plain list.
    "GroupSingleGroup": (
        ["group", "--tray", "P,Q,S", "--alone", "P,Q,S", "--available", "P,m1,Q"],
        ["fill two", "group P+Q", "  P", "  m1", "dropdown one", "item P", "item m1"], 0),
    # Two tray materials, an ordered list, or a printer of two materials:
    # every material as it comes.
    "GroupTwoMaterials": (
        ["group", "--tray", "P,Q", "--alone", "P,Q", "--available", "P,m1,Q"],
        ["fill one", "item P", "item m1", "item Q", "dropdown one", "item P", "item m1",
         "item Q"], 0),
    "GroupOrdered": (
        ["group", "--tray", "P,Q,S", "--alone", "P,Q,S", "--available", "m1,P,Q,S",
         "--ordered"],
        ["fill one", "item m1", "item P", "item Q", "item S", "dropdown one", "item m1",
         "item P", "item Q", "item S"], 0),
    "GroupTwoMaterialPrinter": (
        ["group", "--tray", "P,Q,S", "--alone", "P", "--available", "P,m1,Q",
         "--machine-materials", "2"],
        ["fill one", "item P", "item m1", "item Q", "dropdown one", "item P", "item m1",
         "item Q"], 0),
    "GroupHundredItems": long_list_row(),
    # Estimates: whole units after adding 0.05 (never below 1), one decimal.
    "EstimateTwoMaterials": (
        ["estimate", "--model-mg", "12340", "--support-mg", "20", "--time", "7380",
         "--size-kb", "2048", "--triangles", "1200", "--resins", "A,B", "--support", "S1"],
        ["Model Consumtion=12.0", "Support Consumtion=1.0", "Building Time=7380",
         "40000\tB\t12.0\t1", "40002\tS1\t1.0\t1", "40003\tBuilding Time:\t02:03\t1",
         "panel Estimated Consumptions", "status Tray Size__2.0 MB, N. triangles__1200"], 0),
    "EstimateOneMaterial": (
        ["estimate", "--model-mg", "1960", "--support-mg", "5949", "--time", "59",
         "--size-kb", "1536", "--triangles", "12", "--resins", "A", "--support", "S1"],
        ["Model Consumtion=2.0", "Support Consumtion=5.0", "Building Time=59",
         "40000\tA:\t2.0\t1", "40002\tS1\t5.0\t1", "40003\tBuilding Time:\t00:00\t1",
         "panel Estimated Consumptions", "status Tray Size__1.5 MB, N. triangles__12"], 0),
    # No building time: "$", and the panel says so.
    "EstimateNoTime": (
        ["estimate", "--model-mg", "0", "--support-mg", "0", "--time", "0", "--size-kb", "0",
         "--triangles", "0", "--resins", "", "--support", "S1"],
        ["Model Consumtion=1.0", "Support Consumtion=1.0", "Building Time=0",
         "40000\tModel:\t1.0\t1", "40002\tS1\t1.0\t1", "40003\tBuilding Time:\t$\t0",
         "panel Estimations are not available", "status Tray Size__0.0 MB, N. triangles__0"],
        0),
    # The first combo choosing what the second shows: a single-material job
    # (237); back to multiple materials from outside.
    "MaterialsIdentical": (
        ["materials", "--multi", "--list", "A,B,C", "40102=1", "40101=1", "1244", "type=3"],
        ["40102=1 type=3 single=0 conflict=0 combos=0,1,- slots=-,B,- alerts=-",
         "40101=1 type=1 single=1 conflict=0 combos=1,1,- slots=B,B,- alerts=237",
         "1244 type=1 single=1 conflict=0 combos=1,1,- slots=B,B,- alerts=-",
         "type=3 type=3 single=0 conflict=0 combos=1,1,- slots=B,B,- alerts=-"], 0),
    # A material without a mode of its own: never a single-material job.
    "MaterialsMixOnly": (
        ["materials", "--three", "--list", "A,B,C", "--modes", "B=4", "40102=1", "40103=1",
         "40101=1"],
        ["40102=1 type=3 single=0 conflict=0 combos=0,1,-1 slots=-,B,- alerts=-",
         "40103=1 type=3 single=0 conflict=0 combos=0,1,1 slots=-,B,B alerts=-",
         "40101=1 type=3 single=0 conflict=0 combos=1,1,1 slots=B,B,B alerts=3005"], 0),
    # In a single-material job the combos follow the second; a material
    # without a mode of its own turns it into a multi-material job.
    "MaterialsSecondInSingleJob": (
        ["materials", "--multi", "--list", "A,B,C", "--modes", "C=4", "1244", "40102=1",
         "40102=2"],
        ["1244 type=1 single=1 conflict=0 combos=0,-1,- slots=A,-,- alerts=-",
         "40102=1 type=1 single=1 conflict=0 combos=1,1,- slots=A,B,- alerts=-",
         "40102=2 type=3 single=0 conflict=0 combos=2,2,- slots=A,C,- alerts=3005"], 0),
    # Single to multiple materials by a choice: alert 248.
    "MaterialsDifferent": (
        ["materials", "--multi", "--list", "A,B,C", "1244", "1245", "40101=2", "40102=2",
         "40101=0"],
        ["1244 type=1 single=1 conflict=0 combos=0,-1,- slots=A,-,- alerts=-",
         "1245 type=3 single=0 conflict=0 combos=0,-1,- slots=A,-,- alerts=-",
         "40101=2 type=3 single=0 conflict=0 combos=2,-1,- slots=C,-,- alerts=-",
         "40102=2 type=1 single=1 conflict=0 combos=2,2,- slots=C,C,- alerts=237",
         "40101=0 type=1 single=1 conflict=0 combos=0,0,- slots=A,C,- alerts=-"], 0),
    # Materials that cannot go together: the conflict stays, alert 3008.
    "MaterialsRefused": (
        ["materials", "--list", "A,B", "--refuse", "B", "40101=1", "1113", "type=1"],
        ["40101=1 type=0 single=0 conflict=1 combos=1,-,- slots=-,-,- alerts=3008",
         "1113 type=3 single=1 conflict=0 combos=1,-,- slots=-,-,- alerts=-",
         "type=1 type=1 single=1 conflict=0 combos=1,-,- slots=-,-,- alerts=-"], 0),
    # Job type from outside: the third combo's choice, else the second's.
    "MaterialsTypeThird": (
        ["materials", "--three", "--list", "A,B,C", "40103=2", "type=1"],
        ["40103=2 type=3 single=0 conflict=0 combos=0,-1,2 slots=-,-,C alerts=-",
         "type=1 type=1 single=1 conflict=0 combos=2,2,2 slots=-,-,C alerts=-"], 0),
    "MaterialsTypeSecond": (
        ["materials", "--three", "--list", "A,B,C", "40102=1", "type=0"],
        ["40102=1 type=3 single=0 conflict=0 combos=0,1,-1 slots=-,B,- alerts=-",
         "type=0 type=0 single=1 conflict=0 combos=1,1,1 slots=-,B,- alerts=-"], 0),
    # Bad arguments: one line naming the fault, then the usage, exit 2.
    "BadStep": (["materials", "--list", "A", "40104=1"], None, 2),
    "BadNumber": (["estimate", "--model-mg", "x", "--support-mg", "0", "--time", "0",
                   "--size-kb", "0", "--triangles", "0", "--resins", "A", "--support", "S"],
                  None, 2),
    "BadCommand": (["paint"], None, 2),
    "MissingOption": (["group", "--tray", "P"], None, 2),
}


def main():
    tool, row = sys.argv[1], sys.argv[2]
    args, expected, code = ROWS[row]
    run = subprocess.run([tool] + args, capture_output=True, encoding="utf-8", errors="replace",
                         timeout=60)
    ok = run.returncode == code
    if expected is None:
        # The fault's line and the usage on stderr, nothing on stdout.
        lines = run.stderr.split("\n")
        ok = ok and run.stdout == "" and len(lines) > 2 and \
            lines[0].startswith("ribbon_tool: ") and lines[1].startswith("usage: ribbon_tool ")
    else:
        ok = ok and run.stdout.split("\n") == expected + [""]
    if not ok:
        print(f"exit {run.returncode} (want {code})\n--- got\n{run.stdout}{run.stderr}"
              f"--- want\n" + "\n".join(expected or ["<one line and the usage on stderr>"]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
