// estimate_tray TRAY.vtf [--data DIR] [--mode N]
// Prepares a tray as a build for the printer and prints its estimate, one
// value a line:
//   time_s=SECONDS
//   passes=PASSES
//   layers=LAYERS
//   material.NAME_g=GRAMS   (one line per model material of the job)
//   support_g=GRAMS
// With --data the machine and process records come from that data folder's
// configuration; --mode N estimates in build mode N (0 high quality, 1 high
// speed, ...). A tray or model that cannot be read: one line and exit 2;
// another failure: one line and exit 1.
#include "EngineProperties.h"
#include "LayerSectionApp.h"
#include "TrayScan.h"
#include "estimate/JobEstimate.h"

#include "BuildCommandLine.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage("usage: estimate_tray TRAY.vtf [--data DIR] [--mode N]\n",
                                        asked);
}

// The station's current model material ([Resin Type] "Color" of the machine
// ini), for a tray whose models name none.
std::string CurrentMaterial() {
    platform::profile::Document ini;
    if (!ini.Load(platform::folders::DataFolder() + "/Config/varno.ini"))
        return "model";
    const std::string name = ini.GetString("Resin Type", "Color", "", 200);
    return name.empty() ? "model" : name;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    // The tray comes first; an option in its place is a wrong command line.
    if (argc < 2 || argv[1][0] == '-')
        return Usage();
    // Model paths of the tray are found beside it, wherever it was named from.
    std::error_code ec;
    const std::string tray = std::filesystem::absolute(argv[1], ec).string();
    std::string dataDir;
    int mode = -1;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
            if (!ParseBuildMode(argv[++i], mode))
                return Usage();
        } else {
            return Usage();
        }
    }
    if (!dataDir.empty())
        setenv("VARNO_DATA_DIR", dataDir.c_str(), 1);
    if (mode >= 0) {
        SetMode(mode);
        if (Machine_Var* machine = GetMashineVar())
            SetMachineVar(machine);
    }
    EngineSettings settings;
    settings.materials = TrayMaterialNames(tray);
    settings = LoadEngineSettings(settings);
    settings.log.writeLog = settings.log.writeDebugLog = 0;
    MainFrame_Var& r = settings.record;
    if (!(r.ResolutionX > 0) || !(r.ResolutionY > 0) || !(r.ResolutionZ > 0)) {
        std::fprintf(stderr, "estimate_tray: the configuration has no resolution\n");
        return 1;
    }
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);

    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    if (!app.PrepareTray(tray, false)) {
        const int code = app.GetErrorCode();
        std::fprintf(stderr, "estimate_tray: %s: %s\n", tray.c_str(), app.GetErrorText().c_str());
        return code == kErrPreparationFailed || code == kErrModelNotPrepared ? 2 : 1;
    }
    CJobEstimate estimate(machine, app.Settings().record, EngineEstimateSettings(app, machine));
    estimate.trayWidth = app.Planes().Width();
    estimate.trayLines = app.Planes().Height();
    estimate.numberOfSlices = app.NumberOfSlices();
    const CEngineEstimateModels models(app);
    const JobEstimateResult& res = estimate.Run(models.Models());
    std::printf("time_s=%d\n", res.timeS);
    std::printf("passes=%.0f\n", res.passes);
    std::printf("layers=%d\n", app.NumberOfSlices());
    const std::vector<std::string>& names = app.Settings().materials;
    const int channels = app.Planes().Count() > 3 ? int(names.size()) : 1;
    for (int i = 0; i < channels; ++i) {
        std::string name = i < int(names.size()) && !names[std::size_t(i)].empty()
                               ? names[std::size_t(i)]
                               : CurrentMaterial();
        std::printf("material.%s_g=%.3f\n", name.c_str(),
                    double(res.materials.model[std::size_t(i)]) / 1000);
    }
    std::printf("support_g=%.3f\n", double(res.materials.support) / 1000);
    app.FreeTrayResources();
    return 0;
}
