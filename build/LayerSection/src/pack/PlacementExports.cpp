#include "LayerSection/Placement.h"

#include "LayerSectionApp.h"
#include "TrayParams.h"
#include "pack/PackTray.h"
#include "pack/PlacementValidation.h"

#include "QxBridge/QxBridge.h"
#include "SolidSlicer/SolidSlicer.h"
#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "_QxScene/QxScene_.h"

#include <algorithm>
#include <filesystem>
#include <optional>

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

// The build parameters a tray is laid out and checked with: its own over the
// engine's, as its preparation for an estimate or a build reads them. A
// placement made with other ones (a printer's record without the tray's
// carpet, say) would leave the models where the build finds them outside.
MainFrame_Var TrayRecord(CLayerSectionApp& app, VxScene& scene) {
    MainFrame_Var record = app.Settings().record;
    ReadTrayParams(scene, record);
    return record;
}

// The caller's Stop and GetPrepStatus reach a check or a placement as
// they reach a tray's preparation.
LayoutCallbacks CallerCallbacks(CLayerSectionApp& app) {
    LayoutCallbacks callbacks;
    callbacks.progress = [&app](int prepared, int total) { app.SetPrepCounts(total, prepared); };
    callbacks.cancelled = [&app] { return app.CallerWorkStopped(); };
    callbacks.beginning = [&app] { app.AwaitPreparationTurn(); };
    return callbacks;
}

Machine_Var StationMachine() {
    Machine_Var machine{};
    GetMainFrameVar(nullptr, &machine);
    return machine;
}

} // namespace

float Height2NextPass(float height, CDocument* document) {
    // 300 dpi rows: the print head's own grid.
    constexpr double kRowsPerMm = 11.811023712158203;
    try {
        const std::optional<Machine_Var>& held = TheApp().Settings().machine;
        const Machine_Var machine = held ? *held : StationMachine();
        const float factor = (machine.HEAD_DPI > 0 ? float(machine.HEAD_DPI) : 298.4f) / 300.0f;
        VxScene* scene = document ? GetScene(document) : nullptr;
        VxBox tray;
        GetTraySize(scene, tray, factor, scene && IsBuildMode() == 0);
        const int rows = int(double(std::max(height, 0.0f)) * kRowsPerMm);
        const int next = LayoutPasses(machine, 300.0f).BandRows(rows);
        const float reached = float(double(next) / kRowsPerMm + 1.0);
        const float depth = tray.maxY - tray.minY;
        return tray.IsEmpty() || !(depth > 0) ? reached : std::min(reached, depth);
    } catch (...) {
        return height;
    }
}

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
        CLayerSectionApp& app = TheApp();
        options.record = TrayRecord(app, *scene);
        const CCallerWork work(app);
        const int result = PackNodees(app, light->GetFirstTopNode(), folder, nullptr,
                                      StationMachine(), options, CallerCallbacks(app), report);
        // A stopped placement moved nothing the caller may take.
        if (report.cancelled || app.CallerWorkStopped()) {
            app.FailStoppedWork();
            return -2;
        }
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
        CLayerSectionApp& app = TheApp();
        options.record = TrayRecord(app, *scene);
        const CCallerWork work(app);
        const int result = PlacementValidation(app, light->GetFirstTopNode(), folder, options,
                                               CallerCallbacks(app), report);
        // A stopped check found nothing: its marks are not findings.
        if (report.cancelled || app.CallerWorkStopped()) {
            app.FailStoppedWork();
            return -1;
        }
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
