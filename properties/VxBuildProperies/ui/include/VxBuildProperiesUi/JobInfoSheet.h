#pragma once
// The job information sheet filled from a JobInfoView: the tray page first,
// then one page per model titled "Model %d". Figures are set only when above
// 0: consumptions in grams with one decimal (mg / 1000 + 0.05), the building
// time as "HH:MM", the cube in mm with one decimal; in a two-material job the
// second material's figure comes first.
//
// Thread rule: main thread.
#include "VxBuildProperiesUi/DialogProvider.h"
#include "VxBuildProperiesUi/ModelPropPage.h"
#include "VxBuildProperiesUi/PropPropSheet.h"
#include "VxBuildProperiesUi/TrayPropPage.h"

#include <memory>
#include <vector>

struct VXBUILDPROPERIESUI_API JobInfoSheet {
    explicit JobInfoSheet(const JobInfoView& view);
    // The pages outlive the sheet that borrows them.
    std::unique_ptr<CTrayProp> tray;
    std::vector<std::unique_ptr<CModelProp>> models;
    std::unique_ptr<CPropPropSheet> sheet;
    int hollowCount = 0;
};
