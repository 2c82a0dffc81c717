#pragma once
// Figures and texts of the material consumption window, apart from the
// window.
//
// Thread rule: plain functions, any thread.
#include "LayerSectionUi/LayerSectionUiExport.h"

#include <cstdint>
#include <ctime>
#include <string>

// Seconds before the tanks empty for time list index i ("15 min" ... "3 hours").
LAYERSECTIONUI_API int TimeReminderSeconds(int index);

// The need still shown (g): what the job needed less what it has used, never
// below 0.
LAYERSECTIONUI_API int ShownNeed(float rawNeedG, float consumedMg);
LAYERSECTIONUI_API int ShownTank(float rawTankG);

// A tank weight that jumps by more than 200 g means the tank was replaced.
LAYERSECTIONUI_API bool TankReplaced(float previousG, float currentG);

struct MaterialStatus {
    bool tankChanged = false;
    int endFlags = 0; // bit 0 model, bit 1 support, bit 2 extra model material
    bool extraMaterials = false;
    bool hasEndTime = false;
    int64_t readyTime = 0; // when the build is expected to end (seconds since the epoch)
    int64_t endTime = 0;   // seconds after readyTime at which a tank empties
    int64_t now = 0;
    int jobStatus = 0; // 0 printing
    int weightReminderG = 0;
};

// The status line of the window (empty when no tank runs out).
LAYERSECTIONUI_API std::string MaterialStatusText(const MaterialStatus& s);
