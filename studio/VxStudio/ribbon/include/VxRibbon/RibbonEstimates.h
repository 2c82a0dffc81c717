#pragma once
// The tray's estimates in the ribbon and the status bar, and the selected
// model's size in the model-settings category: the texts, the estimate
// elements' update, the selection's dimensions and a typed size turned into
// a scale that keeps the model's middle in X and Y.
// Thread rule: main thread.
#include "VxRibbon/RibbonBar.h"

#include <functional>
#include <string>
#include <vector>

// The application's figures of the last estimate.
struct VXRIBBON_API VxEstimateFigures {
    float modelMg = 0;   // model consumption
    float supportMg = 0; // support consumption
    int timeS = 0;       // building time, seconds
    unsigned sizeKb = 0; // the tray's size in units of 1024 bytes
    int triangles = 0;
};

using VxUserDataWriter =
    std::function<void(const std::string& section, const std::string& key, const std::string&)>;
// False when the key is missing.
using VxUserDataReader =
    std::function<bool(const std::string& section, const std::string& key, std::string& out)>;

// Writes the estimate into the scene (when `write` is set: single-material
// mode with a tray) and gives status pane 0's text.
VXRIBBON_API std::string UpdateStatusInfo(const VxEstimateFigures& f,
                                          const VxUserDataWriter& write);

// The tray the estimate elements describe.
struct VXRIBBON_API VxEstimateTray {
    std::vector<std::string> resins;        // model materials, internal names, slot order
    std::vector<std::string> resinDisplays; // their display names
    std::string support;
    VxUserDataReader read;
};

// The update of estimate element `id` (40000-40005): its text, label,
// panel title and enabling. False when the element is not shown.
VXRIBBON_API bool UpdateEstimate(CVxRibbonBar& bar, int id, const VxEstimateTray& tray);

// Seconds as "HH:MM"; empty unless positive.
VXRIBBON_API std::string FormatBuildTime(const std::string& seconds);

// An axis-aligned box.
struct VXRIBBON_API VxBox {
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    double Size(int axis) const { return max[axis] - min[axis]; }
    double Middle(int axis) const { return (min[axis] + max[axis]) / 2; }
};

// The selected model as the dimension edits show it.
struct VXRIBBON_API VxSelection {
    bool isModel = true;
    std::string name;
    double units = 1000; // the node's units (1000 millimetres)
    VxBox box;
};

// Shows or hides the model-settings category and fills the dimensions;
// `node` null when nothing is selected. `activate` makes a category active
// (the program's own activation, with its tab row); the bar's when empty.
VXRIBBON_API void UpdateSelectionInfo(CVxRibbonBar& bar, const VxSelection* node, bool showContext,
                                      const std::function<bool(int)>& activate = {});

// A typed size: the scale factors and the shift in X and Y that keep the
// model's middle. `scaledBox` gives the model's box after a scale.
struct VXRIBBON_API VxDimensionChange {
    bool changed = false;
    double scale[3] = {1, 1, 1};
    double shift[2] = {0, 0};
    std::string editText; // what the edit shows afterwards
};
VXRIBBON_API VxDimensionChange
OnDimension(int id, const std::string& typed, double units, const VxBox& box, bool uniform,
            const std::function<VxBox(const double scale[3])>& scaledBox);

// The dimension edits are enabled unless the model is locked in size.
VXRIBBON_API bool DimensionEnabled(int lockMode);
// One of the dimension edits holds the keyboard focus.
VXRIBBON_API bool IsDimensionEditActive(CVxRibbonBar& bar);
