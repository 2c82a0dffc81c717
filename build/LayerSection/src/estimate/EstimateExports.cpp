#include "LayerSection/Estimates.h"
#include "LayerSection/TrayChecks.h"

#include "estimate/BuildEstimate.h"
#include "estimate/EstimateStore.h"
#include "estimate/LayerTimes.h"
#include "estimate/ModelVolumes.h"

#include "ErrorTexts.h"
#include "LayerSectionApp.h"

#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/SceneExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Prompt.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The estimate of the tray the exports prepared, kept for the re-estimate.
struct ExportState {
    std::mutex mutex;
    std::unique_ptr<CBuildEstimate> estimate;
};

ExportState& State() {
    static ExportState state;
    return state;
}

bool InBuild(int status) {
    return status == kJobPrinting || status == kJobEnding || status == kJobPaused;
}

Machine_Var CurrentMachine() {
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    return machine;
}

int ModelFilesKb(const CLayerSectionApp& app) {
    std::uintmax_t bytes = 0;
    for (const auto& model : app.Models()) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(model->Source().path, ec);
        if (!ec)
            bytes += size;
    }
    return int(bytes / 1024);
}

int Triangles(const CLayerSectionApp& app) {
    int n = 0;
    for (const auto& model : app.Models())
        n += model->Slicer().GetNumTriangles();
    return n;
}

// A node's place in its tray as the engine names its prepared models'
// nodes (JobPreviewNodeKey): '#' and the place of its top node among the
// scene's top nodes, then '/' and each child's place among its siblings.
std::string NodePlaceKey(VxNode& node) {
    std::vector<int> places;
    std::unique_ptr<VxNode> parent;
    for (VxNode* at = &node; at && !at->IsNullNode(); at = parent.get()) {
        int index = 0;
        for (std::unique_ptr<VxNode> prev{at->GetPrevNode()}; prev && !prev->IsNullNode();
             prev.reset(prev->GetPrevNode()))
            ++index;
        places.push_back(index);
        std::unique_ptr<VxNode> up{at->GetParentNode()};
        parent = std::move(up);
    }
    std::string key;
    for (auto it = places.rbegin(); it != places.rend(); ++it)
        key += (it == places.rbegin() ? "#" : "/") + std::to_string(*it);
    return key;
}

// A tray being prepared (by a build) is left to finish first; a
// preparation that never ends gives up rather than hang. False then.
bool WaitForPreparation(const CLayerSectionApp& app) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (app.GetStatus() == kJobPreparing) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A stopped estimate: its figures go with the tray, and the engine says it
// was cancelled. Returns 0.
int DropStoppedEstimate(CLayerSectionApp& app, ExportState& state) {
    TheEstimateStore().Clear();
    state.estimate.reset();
    return app.FailStoppedWork();
}

} // namespace

// Makes sure the tray is prepared and estimated: a tray prepared already
// (stopped, failed or estimated) that has not changed is estimated as it is
// (a model moved off the tray is shown to the user instead); else the tray
// is prepared again in estimate mode. 1 when the job ends in error.
static int EstimateTray(CLayerSectionApp& app, const std::string& trayPath) {
    ExportState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!WaitForPreparation(app))
        return 0;
    const CCallerWork work(app);
    const int status = app.GetStatus();
    // A job being built keeps its tray and its estimate.
    if (InBuild(status))
        return 0;
    app.SetEstimateOnly(true);
    if ((status == kJobStopped || status == kJobError || status == kJobPreparedForEstimate) &&
        !app.IsTrayChanged(trayPath)) {
        const int reuse = app.ReusePreparedTray(trayPath);
        if (reuse < 0) {
            if (!app.NoShowMessages())
                platform::prompt::ShowMessage(EngineMessage(402));
            return app.GetStatus() == kJobError ? 1 : 0;
        }
        if (reuse > 0) {
            TheEstimateStore().Clear();
            state.estimate = std::make_unique<CBuildEstimate>(app, CurrentMachine());
            state.estimate->Run(true);
            if (app.CallerWorkStopped())
                return DropStoppedEstimate(app, state), 1;
            return app.GetStatus() == kJobError ? 1 : 0;
        }
    }
    TheEstimateStore().Clear();
    state.estimate.reset();
    app.FreeTrayResources();
    app.PostJobStatus(kJobPreparing, true);
    if (!trayPath.empty() && app.PrepareTray(trayPath, false, true)) {
        state.estimate = std::make_unique<CBuildEstimate>(app, CurrentMachine());
        state.estimate->Run(true);
        if (app.CallerWorkStopped())
            DropStoppedEstimate(app, state);
    } else if (app.GetStatus() != kJobError) {
        app.SetError(kErrPreparationFailed, EngineMessage(417));
        app.PostJobStatus(kJobError, true);
    }
    if (app.GetStatus() != kJobError)
        return 0;
    if (app.GetErrorCode() == kErrModelOutsideTray && !app.NoShowMessages())
        platform::prompt::ShowMessage(app.GetErrorText());
    return 1;
}

void SetEstimateWindows(platform::events::Target monitor, platform::events::Target dialog) {
    TheEstimateStore().SetMonitor(std::move(monitor));
    TheEstimateStore().SetEstimateDialog(std::move(dialog));
}

extern "C" {

int Estimate(const char* trayPath, float* model, float* support, int count, int* fileSizeKb,
             int* triangles) {
    try {
        CLayerSectionApp& app = TheApp();
        ExportState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        int timeS = 0;
        if (!WaitForPreparation(app))
            return 0;
        if (!InBuild(app.GetStatus())) {
            const CCallerWork work(app);
            // A tray prepared for an estimate that has not changed since
            // (its models only moved, or some deleted: OnDeleteNode) is
            // estimated as it stands.
            bool reused = false;
            if (trayPath && app.GetStatus() == kJobPreparedForEstimate) {
                app.SetEstimateOnly(true);
                reused = !app.IsTrayChanged(trayPath) && app.ReusePreparedTray(trayPath) == 1;
            }
            TheEstimateStore().Clear();
            state.estimate.reset();
            // Prepared in estimate mode, which ends with the preparation.
            const int prepared = reused ? 1 : trayPath ? app.PrepareTray(trayPath, false, true) : 0;
            app.SetEstimateOnly(false);
            if (!prepared)
                return 0;
            state.estimate = std::make_unique<CBuildEstimate>(app, CurrentMachine());
            state.estimate->Run(true);
            // A stop that came while the figures were worked out leaves no
            // figures behind: the tray was not estimated.
            if (app.CallerWorkStopped())
                return DropStoppedEstimate(app, state);
        }
        const EstimateSnapshot snapshot = TheEstimateStore().Snapshot();
        timeS = snapshot.valid ? snapshot.result.timeS : 0;
        count = std::clamp(count, 0, kMaxModelChannels);
        for (int i = 0; model && i < count; ++i)
            model[i] = snapshot.result.materials.model[std::size_t(i)];
        if (support)
            *support = snapshot.result.materials.support;
        if (fileSizeKb)
            *fileSizeKb = ModelFilesKb(app);
        if (triangles)
            *triangles = Triangles(app);
        if (app.GetStatus() == kJobNone)
            app.PostJobStatus(kJobPreparedForEstimate, true);
        return timeS;
    } catch (...) {
        return 0;
    }
}

int EstimateMaterials(const char* trayPath) {
    try {
        return EstimateTray(TheApp(), trayPath ? trayPath : "");
    } catch (...) {
        return 1;
    }
}

int EstimateMaterials1(VxScene* /*scene*/, const char* trayPath) {
    return EstimateMaterials(trayPath);
}

int OnDeleteNode(VxNode* node, CDocument* /*document*/) {
    if (!node || node->IsNullNode())
        return 0;
    try {
        CLayerSectionApp& app = TheApp();
        ExportState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        // Never while a tray is being prepared or built: only a tray
        // prepared for an estimate follows the document.
        if (app.GetStatus() != kJobPreparedForEstimate)
            return 0;
        if (app.RemoveModelsOfNode(NodePlaceKey(*node)) == 1) {
            // The smaller tray is estimated as it stands.
            TheEstimateStore().Clear();
            state.estimate = std::make_unique<CBuildEstimate>(app, CurrentMachine());
            state.estimate->Run(true);
            app.PostJobStatus(kJobPreparedForEstimate, true);
        } else if (app.Models().empty()) {
            TheEstimateStore().Clear();
            state.estimate.reset();
        }
    } catch (...) {
    }
    return 0;
}

int OnAddNode(const char* trayPath, const char* node) {
    try {
        CLayerSectionApp& app = TheApp();
        ExportState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!trayPath || !node || !WaitForPreparation(app) || InBuild(app.GetStatus()))
            return 0;
        if (!app.OnAddNode(trayPath, node))
            return 0;
        // The prepared models are estimated with the node among them.
        TheEstimateStore().Clear();
        state.estimate = std::make_unique<CBuildEstimate>(app, CurrentMachine());
        state.estimate->Run(true);
        return 1;
    } catch (...) {
        return 0;
    }
}

int EstimateNode(const char* nodeId, float* model, float* support) {
    try {
        CLayerSectionApp& app = TheApp();
        const int status = app.GetStatus();
        if (!nodeId || status == kJobPreparing || status == kJobNone)
            return 0;
        const CNoModelRendering building(InBuild(status));
        const CEngineEstimateModels views(app);
        const auto& models = app.Models();
        for (std::size_t i = 0; i < models.size(); ++i) {
            if (models[i]->Source().nodeId != nodeId)
                continue;
            float channels[kMaxModelChannels] = {}, grid = 0, sup = 0;
            if (!views.Models()[i]->Volumes(0, 0, channels, kMaxModelChannels, grid, sup))
                return 0;
            const Machine_Var machine = CurrentMachine();
            const MainFrame_Var& record = models[i]->Record();
            if (model)
                *model = ModelWeightMg(record, machine, double(grid) + channels[0]);
            if (support)
                *support = SupportWeightMg(record, machine, sup);
            return 1;
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

float GetTrayWeight(const char*) {
    try {
        CLayerSectionApp& app = TheApp();
        if (app.Models().empty() || app.GetStatus() == kJobPreparing)
            return 0;
        const Machine_Var machine = CurrentMachine();
        const CNoModelRendering building(InBuild(app.GetStatus()));
        const CEngineEstimateModels views(app);
        float grams = 0;
        for (IEstimateModel* view : views.Models()) {
            float channels[kMaxModelChannels] = {}, grid = 0, sup = 0;
            if (!view->Volumes(0, 0, channels, kMaxModelChannels, grid, sup))
                continue;
            double m = grid;
            for (float c : channels)
                m += c;
            grams += TrayWeightG(machine, m, sup);
        }
        return grams;
    } catch (...) {
        return 0;
    }
}

void GetActConsumptions(float* model, int count, float* support) {
    const CEstimateStore& store = TheEstimateStore();
    const bool unavailable = store.TankStatusUnavailable();
    const MaterialAmounts used = store.Consumption();
    count = std::clamp(count, 0, kMaxModelChannels);
    for (int i = 0; model && i < count; ++i)
        model[i] = unavailable ? 0.0f : used.model[std::size_t(i)] / 1000;
    if (support)
        *support = unavailable ? 0.0f : used.support / 1000;
}

void GetStatisticTimes(int* start, int* waiting, int* paused, int* heating) {
    const std::array<std::int64_t, 4> times = TheEstimateStore().StatisticTimes();
    int* out[4] = {start, waiting, paused, heating};
    for (std::size_t i = 0; i < 4; ++i)
        if (out[i])
            *out[i] = int(times[i]);
}

int GetTimeTillSlice(int slice) {
    return TheEstimateStore().TimeTillSlice(slice);
}

void GetTrayCube(float* x, float* y, float* z, int checkJobType) {
    // Callers that ask for the check read the current scene's job type
    // through the properties library first, as its other callers do; the
    // extents are those of the prepared job whatever it says.
    if (checkJobType)
        (void)CheckJobType();
    const EstimateSnapshot snapshot = TheEstimateStore().Snapshot();
    if (x)
        *x = snapshot.extents[0];
    if (y)
        *y = snapshot.extents[1];
    if (z)
        *z = snapshot.extents[2];
}

int RecalculateScaleXY(MainFrame_Var* record, Machine_Var* machine, int nominalX, int nominalY,
                       int measuredX, int measuredY) {
    if (!record || !machine)
        return 0;
    try {
        const bool newEngine = EngineEstimateSettings(TheApp(), *machine).newEngine;
        return RecalculateScaleFactors(*record, *machine, nominalX, nominalY, measuredX, measuredY,
                                       newEngine)
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

int ReEstimate4OtherMode(const char* trayPath, float resolution) {
    try {
        if (TheApp().GetStatus() != kJobPreparedForEstimate || !trayPath || !*trayPath)
            return 0;
        // The tray's nodes as the engine reads them: its scene over the file
        // (kept when it holds this tray already).
        VxScene* scene = GetScene(static_cast<void*>(nullptr));
        if (!scene)
            return 0;
        if (scene->GetModelFileName() != trayPath && scene->OpenModelFile(trayPath) != QxErrorNone)
            return 0;
        return ReEstimate4OtherMode1(scene, resolution);
    } catch (...) {
        return 0;
    }
}

int ReEstimate4OtherMode1(VxScene* scene, float resolution) {
    try {
        CLayerSectionApp& app = TheApp();
        ExportState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (app.GetStatus() != kJobPreparedForEstimate)
            return 0;
        const CCallerWork work(app);
        // The mode the properties library holds now is the other mode.
        MainFrame_Var record;
        Machine_Var machine;
        GetMainFrameVar(&record, &machine);
        if (resolution > 0) {
            record.BuildResX = record.BuildResY = resolution;
            record.ResolutionX = 25.4f / record.BuildResX;
            record.ResolutionY = 25.4f / record.BuildResY;
        }
        record.BuildResY = std::min(record.BuildResY, 300.0f);
        if (record.doDoubleDrop && resolution == 0 && machine.ModelResolutionX > 0) {
            record.BuildResX = machine.ModelResolutionX * 0.5f;
            record.ResolutionX = 25.4f / record.BuildResX;
        }
        // The multi-material modes share the tray as it was prepared.
        if (record.iJobType == 2)
            return 0;
        int slices = 0;
        const JobEstimateResult res = ReEstimateForMode(app, record, machine, &slices, scene);
        if (app.CallerWorkStopped())
            return DropStoppedEstimate(app, state);
        EstimateSnapshot snapshot = TheEstimateStore().Snapshot();
        snapshot.result = res;
        snapshot.record = record;
        snapshot.numberOfSlices = slices;
        snapshot.extents[2] = res.trayTopMm + (record.SendCarpet ? res.carpetHeightMm : 0.0f);
        TheEstimateStore().Publish(snapshot);
        TheEstimateStore().PostMonitor({1028, 0, 0, {}});
        return res.timeS;
    } catch (...) {
        return 0;
    }
}
}
