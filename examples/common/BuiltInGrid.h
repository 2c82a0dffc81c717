// The support grid of the examples' built-in record (no station configuration
// given): the sizes a station's configuration reader takes when its files name
// none, so that the region under an overhang is support material crossed by
// the grid, as on a station, and not the grid alone.
#pragma once

#include "VxBuildProperies/MainFrame_Var.h"

inline void UseBuiltInSupportGrid(MainFrame_Var& r) {
    for (int g = 0; g < 3; ++g) {
        r.Grid_type[g] = 4;
        r.Interf_widthX[g] = 0.35f;
        r.Interf_widthZDown[g] = r.Interf_widthZUp[g] = 0.04f;
        r.Grid_spaceX[g] = r.Grid_spaceY[g] = 0.34f;
        r.Grid_spaceZ[g] = 0.02f;
        r.Grid_widthX[g] = r.Grid_widthY[g] = 0.169f;
        r.Grid_widthZ[g] = 1;
        r.gridOffstCycleH[g] = 0.3f;
    }
}
