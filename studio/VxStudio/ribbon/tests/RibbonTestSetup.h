#pragma once
// The station the ribbon tests build their ribbons for.
#include "VxRibbon/StudioRibbon.h"

#include <string>

namespace ribbon_test_setup {

// A station in multi-material mode (a mixing printer of `materials`
// materials) or not; every build mode named by its digit.
inline VxRibbonSetup StationSetup(bool multi, int materials = 1, bool multiSupport = false) {
    VxRibbonSetup s;
    s.multiMaterial = multi;
    s.mixingPrinter = multi;
    s.threeMaterials = materials >= 3;
    s.materialsSupported = materials;
    s.multiSupport = multiSupport;
    s.modeName = [](int mode) { return std::string(1, char('0' + mode)); };
    return s;
}

} // namespace ribbon_test_setup
