#pragma once
// Texts and figures of the build monitor, apart from any window.
//
// Thread rule: plain functions, any thread.
#include "LayerSectionUi/LayerSectionUiExport.h"
#include "LayerSectionUi/MonitorEngine.h"

#include <string>

struct EstimatePanes {
    std::string model;   // "Model Consumption: %d g" or "Models Consumption: %d, %d g"
    std::string support; // "Support Consumption: %d g"
    std::string time;    // "Building Time (HH:MM): %s"
};

// Grams as the panes round them (mg / 1000 + 0.5, truncated); the first
// material and the support show at least 1 g.
LAYERSECTIONUI_API EstimatePanes EstimatePaneTexts(const MonitorEstimate& e);

// "Preview Slices -" or "Outgoing Slices - " followed by the job name, or
// "Assembly Map" in title mode.
LAYERSECTIONUI_API std::string MonitorTitle(bool showOnly, bool titleMode, const std::string& job);

// Status reports between refreshes of the job preview's 3D section: 0.5 mm
// over the layer thickness, truncated.
LAYERSECTIONUI_API int SectionRefreshStep(double layerThicknessMm);

// The pointer's tray position: (x + sx) x extent / viewSize, integer
// arithmetic; extent is the tray in whole mm (fit mode) or in pixels.
LAYERSECTIONUI_API int PointerCoordinate(int pos, int scroll, int extent, int viewSize);
