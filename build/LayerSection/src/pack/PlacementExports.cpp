#include "LayerSection/Placement.h"

#include "LayerSectionApp.h"
#include "pack/PackTray.h"
#include "pack/PlacementValidation.h"

#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "_QxScene/QxScene_.h"

#include <filesystem>

namespace {

// The light scene graph's tray behind a scene, with its file's folder; null
// for the outside toolkit's scenes, whose trees the engine cannot read.
QxScene_* LightTray(VxScene* scene, std::string& folder) {
    if (!scene || bUseSceneGeometry())
        return nullptr;
    auto* light = static_cast<QxScene_*>(scene->GetSceneInfo());
    if (!light || !light->GetFirstTopNode())
        return nullptr;
    folder = std::filesystem::path(light->GetModelFileName()).parent_path().string();
    return light;
}

Machine_Var StationMachine() {
    Machine_Var machine{};
    GetMainFrameVar(nullptr, &machine);
    return machine;
}

} // namespace

int PackNodees1(VxScene* scene, float resolution, int mayTurn, float spacing, float angle,
                int* placed) {
    if (placed)
        *placed = 0;
    try {
        std::string folder;
        QxScene_* light = LightTray(scene, folder);
        if (!light)
            return -1;
        PackOptions options;
        options.dpi = resolution;
        options.mayTurn = mayTurn != 0;
        options.spacing = spacing;
        options.angle = angle;
        PackReport report;
        const int result = PackNodees(TheApp(), light->GetFirstTopNode(), folder, nullptr,
                                      StationMachine(), options, {}, report);
        if (result >= 0 && !report.cancelled)
            light->SetUserData("Auto Placement", "Status", "OK");
        if (placed)
            *placed = report.placed;
        return result;
    } catch (...) {
        return 0;
    }
}

int PackNodees(CDocument* document, float resolution, int mayTurn, float spacing, float angle,
               int* placed) {
    return PackNodees1(document ? GetScene(document) : nullptr, resolution, mayTurn, spacing, angle,
                       placed);
}

int PlacementValidation1(VxScene* scene, float resolution, int testMeshes, int estimate,
                         int /*freeAfter*/, float* modelEstimates, float* supportEstimate,
                         int* buildTime, float timeLimit) {
    try {
        std::string folder;
        QxScene_* light = LightTray(scene, folder);
        if (!light)
            return 0;
        ValidationOptions options;
        options.dpi = resolution;
        options.testMeshes = testMeshes != 0;
        options.estimate = estimate != 0;
        options.timeLimitS = timeLimit;
        options.machine = StationMachine();
        ValidationReport report;
        const int result =
            PlacementValidation(TheApp(), light->GetFirstTopNode(), folder, options, {}, report);
        if (options.estimate && supportEstimate && report.estimate.valid) {
            *supportEstimate = report.estimate.support;
            for (std::size_t k = 0; modelEstimates && k < report.estimate.model.size(); ++k)
                modelEstimates[k] = report.estimate.model[k];
            if (buildTime)
                *buildTime = report.estimate.timeS;
        }
        return result;
    } catch (...) {
        return -1;
    }
}

int PlacementValidation(CDocument* document, float resolution, int testMeshes, int estimate,
                        int freeAfter, float* modelEstimates, float* supportEstimate,
                        int* buildTime, float timeLimit) {
    return PlacementValidation1(document ? GetScene(document) : nullptr, resolution, testMeshes,
                                estimate, freeAfter, modelEstimates, supportEstimate, buildTime,
                                timeLimit);
}
