#pragma once
// Machines of plain kinematics for the tests of layer times, estimates and
// the trays measured with them: figures a test can work out by hand.
// Fields of the packed record are written one by one (never by reference).
#include "VxBuildProperies/Machine_Var.h"

namespace headfixtures {

// One head of 100 nozzles, scatter 10 (no more), one pass a nozzle pitch;
// 100 mm/s in X and Y, 10000 mm/s^2, strokes of 50 to 1000 mm; no least
// delay between layers.
inline Machine_Var PlainHead() {
    Machine_Var m;
    m.NUMBER_OF_NOZZLES = 100;
    m.numScatterNozzles = 10;
    m.MaxScatter = 0;
    m.HEAD_PPN = 1;
    m.UsePassMask = 1;
    m.TrayYSize = 0;
    m.SPEED_X[0] = m.SPEED_X[1] = 100;
    m.fAccelX = m.fAccelY = 10000;
    m.fMax_SPEED_Y = 100;
    m.MIN_MOTION_X = 50;
    m.MAX_MOTION_X = 1000;
    m.AtLeastDelayTimeBetweenLayers = 0;
    return m;
}

// No interlace in Y and no travel overheads.
inline void NoOverheads(Machine_Var& m) {
    m.YInterlace = 0;
    for (int i = 0; i < 5; ++i)
        m.fTravelOH[i] = 0;
}

// No heating time, long purges or fire-alls.
inline void NoMaintenance(Machine_Var& m) {
    m.EstimHeatingTime = 0;
    m.longPurgePeriod = m.fireAllPeriod = 0;
}

// 1 mg of material a mm^3 at any layer thickness, support as model.
inline void OneMgPerMm3(Machine_Var& m) {
    m.Materl_Estim_Add_Factor = 0;
    m.Materl_Estim_Div_Factor = 10000;
    m.Materl_Estim_Spprt_Ratio = 1;
    m.MYSTERY_FACTOR = m.MODEL_EVAP_FACTOR = m.SUPPORT_EVAP_FACTOR = m.CONDENCE_PARAM = 1;
}

// PlainHead() without overheads or maintenance, weighing 1 mg/mm^3.
inline Machine_Var PlainWeighingHead() {
    Machine_Var m = PlainHead();
    NoOverheads(m);
    NoMaintenance(m);
    OneMgPerMm3(m);
    return m;
}

} // namespace headfixtures
