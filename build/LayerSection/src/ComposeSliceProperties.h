#pragma once
// Fills the slicer's parameter record for one model from that model's process
// record and a few engine settings.
//
// Thread rule: a pure function of its arguments.
#include "SolidSlicer/SliceProperties.h"
#include "VxBuildProperies/MainFrame_Var.h"

struct SliceComposeSettings {
    int xFactor = 1;           // [Process] "X Resolution  Factor"
    int yFactor = 1;           // [Process] "Y Resolution  Factor"
    bool halfY = false;        // the printer interleaves Y to reach 600 dpi
    bool estimateOnly = false; // the engine prepares for estimates (not the argument)
    int noSupport = 0;         // [Process] "No Support"
    int fillGaps = 0;          // global property "Fill Gaps"
    int printerType = 0;       // PrinterType of the machine record
};

// estimateOnly: a record for estimating only. Returns `out`.
SliceProperties& ComposeSliceProperties(SliceProperties& out, const MainFrame_Var& record,
                                        int estimateOnly, int modelId, bool inAssembly,
                                        float assemblyShiftX, float assemblyShiftY,
                                        float assemblyShiftZ, const SliceComposeSettings& settings);
