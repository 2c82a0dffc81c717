/*
 * Moves the option values between the pages' structs and the stored settings, and keeps the
 * display modes consistent. Load fills a struct, Default changes it in memory only, and nothing is
 * stored until Save. For the display page, Apply settles conflicts between the chosen modes and
 * reports which controls are usable. One picture mode is spread over several keys, so Load and
 * Save of VxDisplayOptions must be changed together.
 */
#include "VxOptions/VxOptions.h"

#include "VxBuildProperies/MaterialExports.h"
#include "VxGen/VxModes.h"
#include "VxGen/VxProfile.h"

#include <algorithm>
#include <cstdio>

namespace vx_options {

// Control 11010 + i is enabled.
enum {
    // The values index the array filled by Apply, so their order must follow the control numbers:
    // kPercent is 7, control 11017.
    kReduction,
    kMoveBox,
    kMoveAdaptive,
    kMoveEntire,
    kStillBox,
    kStillPercent,
    kStillEntire,
    kPercent,
    kSpin,
    kSave
};

} // namespace vx_options

void VxDisplayOptions::Load() {
    reduction = VxGetProfileInt("VxOptions", "EnablePolygonReduction", 0) ? 1 : 0;
    const int drag = VxGetProfileInt("View", "DragDrawMode520", 520);
    const int mode = VxGetProfileInt("View", "DrawPercentMode", 0);
    // An odd drag value means boxes and wins over bit 1 of the percent mode: 521 gives 0 whatever
    // the mode, 520 with mode 3 gives 1.
    moving = (drag & 1) ? 0 : (mode & 2) ? 1 : 2;
    still = VxGetProfileInt("VxOptions", "DrawBoundingBoxes", 0) ? 0 : (mode & 1) ? 1 : 2;
    // Comes before the policy below, which may switch reduction off again.
    if (moving == 1 || still == 1)
        reduction = 1;
    percent = VxGetProfileFloat("View", "DrawPercent", 100);
    saveData = VxGetProfileInt("Config", "SaveTessellation", 1) ? 1 : 0;
    const int use = VxGetProfileInt("VxOptions", "UsePolygonReduction", 0);
    reductionAllowed = use == 1 || (use == 2 && bVxGetAdvancedMode());
    if (!reductionAllowed) {
        reduction = 0;
        if (still == 1)
            still = 2;
        if (moving == 1)
            still = 0;
    }
}

void VxDisplayOptions::Apply(bool enabled[10]) {
    using namespace vx_options;
    // Runs before the enabled states are worked out, because they depend on still: with reduction
    // off, 1 and 1 become still 2 and moving 0, and kMoveEntire stays enabled.
    if (!reduction) {
        if (still == 1)
            still = 2;
        if (moving == 1)
            moving = 0;
    }
    std::fill(enabled, enabled + 10, true);
    enabled[kReduction] = enabled[kSave] = reductionAllowed;
    enabled[kStillPercent] = enabled[kPercent] = enabled[kSpin] = reduction != 0;
    // While boxes are drawn at rest, the moving view can only be boxes too.
    enabled[kMoveAdaptive] = reduction != 0 && still >= 1;
    enabled[kMoveEntire] = still >= 1;
    // A checked control that is disabled gives its check to the nearest
    // enabled control below it.
    if (moving == 1 && !enabled[kMoveAdaptive])
        moving = 0;
    if (moving == 2 && !enabled[kMoveEntire])
        moving = enabled[kMoveAdaptive] ? 1 : 0;
    if (still == 1 && !enabled[kStillPercent])
        still = 0;
}

void VxDisplayOptions::Default() {
    percent = 10;
    reduction = 0;
    moving = 0;
    still = 2;
    saveData = 1;
}

bool VxDisplayOptions::Save() const {
    VxSetProfileInt("VxOptions", "EnablePolygonReduction", reduction);
    VxSetProfileInt("Config", "SaveTessellation", saveData);
    VxSetProfileInt("VxOptions", "DrawBoundingBoxes", still == 0 ? 1 : 0);
    for (const char* key : {"DragDrawMode520", "DragDrawMode530"}) {
        // Character 13 is the middle digit of the number, '2' in 520 and '3' in 530.
        const int fallback = key[13] == '2' ? 520 : 530;
        const int stored = VxGetProfileInt("View", key, fallback);
        // Replaces only the lowest bit: 531 becomes 530 unless the moving view is boxes.
        VxSetProfileInt("View", key, (stored & ~1) + (moving == 0 ? 1 : 0));
    }
    VxSetProfileInt("View", "DrawPercentMode", (still == 1 ? 1 : 0) + 2 * (moving == 1 ? 1 : 0));
    VxSetProfileFloat("View", "DrawPercent", percent);
    // Reduction at rest counts only below 100 percent; a moving view of 1 counts at any percent.
    const int tessellate = moving == 1 || (still == 1 && percent < 100) ? 1 : 0;
    CVxProfile("${QR_ROOT}/SysDef/QrDraw.dat").SetInt("OpenGL", "UseTessellation", tessellate);
    return still == 0;
}

void VxSettingOptions::Load() {
    autoPlacement = eVxGetAutoLayoutMode() ? 1 : 0;
    std::string machine;
    VarnoIniFileName(machine);
    distance = CVxProfile(machine.c_str()).GetFloat("ResinParams", "APDistance", 1.5f);
    layOn = eVxGetAutoLayOnMode();
    largeFiles = VxGetProfileInt("VxOptions", "LoadingMode", 0);
    searchOrder = eVxGetLoadSearchOrderMode();
}

// Leaves distance as it is.
void VxSettingOptions::Default() {
    autoPlacement = 1;
    layOn = 1;
    largeFiles = 0;
    searchOrder = 1;
}

bool VxSettingOptions::Save(bool trayOpen) const {
    eVxSetAutoLayoutMode(autoPlacement ? 1 : 0);
    eVxSetAutoLayOnMode(layOn);
    eVxSetLoadSearchOrderMode(searchOrder);
    // Compared before the new mode is written; afterwards the two would always match.
    const bool tell = largeFiles != VxGetProfileInt("VxOptions", "LoadingMode", 0) && trayOpen;
    VxSetProfileInt("VxOptions", "LoadingMode", largeFiles);
    std::string machine;
    VarnoIniFileName(machine);
    char text[32];
    // Stored as text with two decimals, so 1.5 becomes "1.50".
    std::snprintf(text, sizeof text, "%.2f", double(distance));
    CVxProfile(machine.c_str()).SetString("ResinParams", "APDistance", text);
    return tell;
}

void VxAdvancedOptions::Load() {
    autoZoom = VxGetProfileInt("VxOptions", "EnableAutoZoom", 0);
    autoOrient = IsAutoOrientMode();
}

void VxAdvancedOptions::Save() const {
    VxSetProfileInt("VxOptions", "EnableAutoZoom", autoZoom);
    VxSetAutoOrientMode(autoOrient);
}

const char* VxOptionsLoadingMessage() {
    return "The loading configuration changes you have made will not take effect until the next "
           "time you open the model.";
}
