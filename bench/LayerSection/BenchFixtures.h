#pragma once
// What the engine's benchmarks share: the head like the fixture
// configuration's and the tray of twelve ellipsoids.
#include "MeshFixtures.h"
#include "TrayFixtures.h"

#include "VxBuildProperies/Machine_Var.h"

#include <string>
#include <vector>

// Four heads of 192 nozzles, on printer type 12.
inline Machine_Var FixtureHead() {
    Machine_Var m;
    m.NUMBER_OF_NOZZLES = 192;
    m.HEAD_PPN = 4;
    m.numScatterNozzles = 100;
    m.YInterlace = 7;
    m.SPEED_X[0] = 410;
    m.SPEED_X[1] = 387;
    m.MIN_MOTION_X = 100;
    m.MAX_MOTION_X = 500;
    m.PrinterType = 12;
    return m;
}

// Twelve ellipsoids of 50 x 30 x 10 mm (part.stl), four across and three
// deep over the tray, written as tray.vtf in `dir`; the tray's path.
// `distinct`: each from a file of its own (part0.stl ...), so the engine
// prepares and measures twelve parts, as a tray of different parts needs;
// copies of one file share one slicer.
inline std::string WriteEllipsoidTray(const fixtures::TempDir& dir, bool distinct = false) {
    const std::string part =
        fixtures::BinaryStl(fixtures::MakeEllipsoid(25, 15, 5, 25, 15, 5, 256, 96));
    std::vector<trayfixtures::Node> nodes;
    for (int i = 0; i < 12; ++i) {
        const std::string name = distinct ? "part" + std::to_string(i) + ".stl" : "part.stl";
        if (distinct || i == 0)
            fixtures::WriteFile(dir.Path(name), part);
        trayfixtures::Node n(name.c_str());
        trayfixtures::Translate(n, float(31.75 + 63.5 * (i % 4) - 25),
                                float(33.8 + 67.7 * (i / 4) - 15), 0);
        nodes.push_back(n);
    }
    const std::string path = dir.Path("tray.vtf");
    trayfixtures::WriteTray(path, nodes);
    return path;
}
