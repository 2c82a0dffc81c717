/*
 * Formats the monitor's estimates and title, and does the small conversions for its refresh step
 * and pointer position.
 */
#include "LayerSectionUi/MonitorTexts.h"

#include "platform/Format.h"

#include <algorithm>

namespace {

// Milligrams round to the nearest gram: 1499 gives 1 and 1500 gives 2.
int Grams(float mg) {
    return int(mg / 1000 + 0.5f);
}

} // namespace

EstimatePanes EstimatePaneTexts(const MonitorEstimate& e) {
    using platform::format::Format;
    // Model and support show at least 1 g; the second material may be 0, which drops it from the
    // text.
    const int a = std::max(1, Grams(e.firstMaterialMg));
    const int b = Grams(e.secondMaterialMg);
    const int c = std::max(1, Grams(e.supportMg));
    EstimatePanes p;
    p.model = b != 0 ? Format("Models Consumption: %d, %d g", a, b)
                     : Format("Model Consumption: %d g", a);
    p.support = Format("Support Consumption: %d g", c);
    // Leftover seconds are dropped: 5430 s gives 01:30.
    const std::string hhmm =
        Format("%2.2d:%2.2d", int(e.buildSeconds / 3600), int(e.buildSeconds % 3600 / 60));
    p.time = Format("Building Time (HH:MM): %s", hhmm.c_str());
    return p;
}

std::string MonitorTitle(bool showOnly, bool titleMode, const std::string& job) {
    if (titleMode)
        return "Assembly Map";
    return (showOnly ? "Preview Slices -" : "Outgoing Slices - ") + job;
}

// Slices per 0.5 mm, rounded down: 0.016 mm gives 31, and layers thicker than 0.5 mm give 0.
int SectionRefreshStep(double layerThicknessMm) {
    return layerThicknessMm > 0 ? int(0.5 / layerThicknessMm) : 0;
}

int PointerCoordinate(int pos, int scroll, int extent, int viewSize) {
    // Multiplying first keeps the precision: (50 + 100) * 1000 / 500 = 300.
    return viewSize > 0 ? (pos + scroll) * extent / viewSize : 0;
}
