/*
 * Works out from the record which slices of a job are carpet start layers and the height at which
 * each slice is composed.
 */
#include "CarpetStart.h"

#include <algorithm>

int CarpetStartLayers(const MainFrame_Var& record) {
    const float t = record.ResolutionZ, h = record.CarpetHeight;
    if (record.SendCarpet != 2 || !(t > 0) || !(h > 0))
        return 0;
    // Rounds half up: 1.5 layers give 2, which the test below takes back to 1.
    const int layers = std::min(int(h / t + 0.5f), 2);
    // The second start layer needs more than half a layer of carpet above
    // the first.
    return layers == 2 && !(h / t > 1.5f) ? 1 : layers;
}

float TraySliceHeight(const MainFrame_Var& record, int slice) {
    const float t = record.ResolutionZ;
    if (slice < 0)
        return 0;
    const int start = CarpetStartLayers(record);
    if (slice < start)
        return 0;
    // With two start layers, slice 2 lies at 0.5 t.
    return (float(slice - start) + 0.5f) * t;
}

int CarpetStartType(const MainFrame_Var& record, int slice) {
    return record.SendCarpet == 2 && slice >= 0 && slice <= 1 ? slice + 6 : -1;
}
