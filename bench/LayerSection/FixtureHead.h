#pragma once
// The head of the engine's benchmarks: like the fixture configuration's,
// four heads of 192 nozzles, on printer type 12.
#include "VxBuildProperies/Machine_Var.h"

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
