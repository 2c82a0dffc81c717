#!/usr/bin/env python3
"""Writes the small material-mix database of the tests with the outside unit
writer (mixdb/ZMManager/tests/zmu_oracle.py), so the fixture owes nothing to
the library it tests. Run from this folder: python3 make_fixture.py"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ORACLE = os.path.join(HERE, "..", "..", "mixdb", "ZMManager", "tests", "zmu_oracle.py")
ROOT = os.path.join(HERE, "ZMDesign", "Materials")

RW, RB, PC = "Rigid White", "Rigid Black", "Pellix Clear"

UNITS = [
    # folder, file, spec, writer flags
    (f"{RB}_+_{RW}", "Stripes", dict(materials=[RW, RB], size=[4, 2, 1], cells=[0, 0, 0, 0, 1, 1, 2, 3],
                                     text="Black and white stripes", color=0x202020), []),
    (f"{RB}_+_{RW}", "Smudge", dict(materials=[RB, RW], random=True, shares=[0.25], size=[10, 10, 4],
                                     text="Random speckle", color=0x404040,
                                     distribution=[0, 0, 0, 0, 0]), []),
    (f"{RB}_+_{RW}", "Shadow", dict(materials=[RW, RB], size=[2, 1, 1], cells=[0, 1], hidden=True,
                                    text="Hidden one", color=0x101010), []),
    (f"Generic_+_{RW}", "Stripes", dict(materials=["Generic", RW], size=[2, 1, 1], cells=[0, 1],
                                        text="Generic stripes", color=0x303030), []),
    (f"Generic_+_{RW}", "Frost", dict(materials=[RW, "Generic"], random=True, shares=[0.5, 0.4], support=0.1,
                                      size=[8, 8, 2], text="Frost", color=0xf0f0f0), []),
    (f"Generic Hard_+_{RB}", "Coal", dict(materials=["Generic Hard", RB], size=[1, 1, 1], cells=[1],
                                          text="Coal", color=0x050505), []),
    ("Generic_+_Generic Soft", "Neutral", dict(materials=["Generic", "Generic Soft"], random=True,
                                               shares=[0.5, 0.5], size=[4, 4, 4], text="Neutral",
                                               color=0x7f7f7f), []),
    (f"{PC}_+_{RW}", "Glass", dict(materials=[PC, RW], size=[3, 1, 2], cells=[0, 0, 1, 1, 2, 3],
                                   text="Frosted glass", color=0xffeedd,
                                   coatings=[["Gloss", 1.5], ["Satin", 0.5]]), ["--encode"]),
    (f"{PC}_+_{RB}_+_{RW}", "Tricolor", dict(materials=[RW, RB, PC], size=[2, 2, 2],
                                               cells=[0, 0, 1, 2, 3, 4, 0, 1], text="Three materials",
                                               color=0x00ff00), ["--sign", "Station 500"]),
    (f"Station 500/{RB}_+_{RW}", "Night", dict(materials=[RW, RB], size=[1, 1, 1], cells=[1],
                                               text="Machine's own", color=0x000001), []),
]


def main():
    shutil.rmtree(os.path.join(HERE, "ZMDesign"), ignore_errors=True)
    for folder, name, spec, flags in UNITS:
        os.makedirs(os.path.join(ROOT, folder), exist_ok=True)
        path = os.path.join(ROOT, folder, name + ".zmu")
        subprocess.run([sys.executable, ORACLE, "write", json.dumps(spec), path] + flags, check=True)


if __name__ == "__main__":
    main()
