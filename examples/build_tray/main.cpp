// build_tray TRAY.vtf --printer HOST[:PORT] [--data DIR] [--mode N] [--layer MM]
// Builds a tray to a printer: prepares it, sends the job header and every
// composed layer when the printer asks for it, and waits for the printer's
// end of the job. Shows one progress line per layer ("layer N/M  elapsed
// remaining"), updated in place on a terminal. Exit 0 only when the printer
// confirmed the end; otherwise one line naming the reason and a non-zero
// exit (2 for an unreadable tray or model, 1 for every other failure, 130
// when cancelled with Ctrl-C, which stops the job cleanly).
#include "EngineProperties.h"
#include "LayerSectionApp.h"
#include "TrayBuild.h"
#include "TrayScan.h"
#include "estimate/BuildEstimate.h"

#include "BuildCommandLine.h"

#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: build_tray TRAY.vtf --printer HOST[:PORT] [--data DIR] "
        "[--mode N] [--layer MM]\n",
        asked);
}

// The engine's texts may run over several lines; the reason is one line.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        const bool breakChar = c == '\r' || c == '\n';
        if (breakChar) {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc < 2)
        return Usage();
    const std::string tray = argv[1];
    std::string printer, dataDir;
    double layerMm = 0;
    int mode = -1;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--printer") == 0 && i + 1 < argc)
            printer = argv[++i];
        else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            dataDir = argv[++i];
        else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
            if (!ParseBuildMode(argv[++i], mode))
                return Usage();
        } else if (std::strcmp(argv[i], "--layer") == 0 && i + 1 < argc) {
            if (!platform::cmdline::ParseNumber(argv[++i], 0.001, 10, layerMm))
                return Usage();
        } else
            return Usage();
    }
    if (printer.empty())
        return Usage();
    TrayBuildOptions options;
    if (!ParsePrinterAddress(printer, options.address, options.port))
        return Usage();

    // A tray that cannot be read is told before any printer is reached.
    if (TrayScan scan; !ScanTrayFile(tray, scan)) {
        std::fprintf(stderr, "build_tray: %s: %s\n", tray.c_str(), OneLine(scan.error).c_str());
        return 2;
    }
    EngineSettings settings;
    settings.materials = TrayMaterialNames(tray);
    MainFrame_Var& r = settings.record;
    if (!dataDir.empty()) {
        setenv("VARNO_DATA_DIR", dataDir.c_str(), 1);
        if (mode >= 0)
            SetMode(mode);
        settings = LoadEngineSettings(settings);
        // The station's printer may ask for a job's first packet too.
        options.link.waitForFirstRequest =
            platform::profile::GetInt(platform::folders::DataFolder() + "/Config/varno.ini",
                                      "Protocol", "WaitforFirstSliceRequest", 0) == 1;
    } else {
        UseBuiltInRecord(settings);
        r.Scale_FactorX = r.Scale_FactorY = r.Scale_FactorZ = 1;
        r.Type_support = 2;
        // Without the station's configuration the mode is the one asked
        // for, else a multi-material mode for a tray of several materials.
        r.iJobType = uint8_t(mode >= 0 ? mode : settings.materials.size() > 1 ? 2 : 0);
    }
    if (layerMm > 0)
        r.ResolutionZ = float(layerMm);

    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    CTrayBuild build(app);
    CInterruptWatcher interrupt([&build] { build.Cancel(); });

    const CProgressLine progress;
    options.progress = progress.Callback();
    const int built = build.Build(tray, options);
    interrupt.Stop();
    progress.Finish();
    // A job that ended early may leave layers being composed ahead: they are
    // waited for before the program ends (and the slicers' state with it).
    if (interrupt.IsInterrupted()) {
        app.FreeTrayResources();
        std::fprintf(stderr, "build_tray: %s: cancelled\n", tray.c_str());
        return 130;
    }
    if (!built) {
        const int code = app.GetErrorCode();
        const std::string text = OneLine(app.GetErrorText());
        app.FreeTrayResources();
        std::fprintf(stderr, "build_tray: %s: %s\n", tray.c_str(), text.c_str());
        return code == kErrPreparationFailed || code == kErrModelNotPrepared ? 2 : 1;
    }
    const double elapsed = progress.ElapsedSeconds();
    std::printf("layers sent: %d\nmodels: %d\ntime: %s\n", build.LayersSent(),
                int(app.Models().size()), Clock(elapsed).c_str());
    // The job's statistics: where the time went and the material the layers
    // laid down (as booked for the printer) against the estimate.
    const TrayBuildStatistics stats = build.Statistics();
    std::printf("estimated time: %s\nwaiting for the printer: %s\npaused: %s\n",
                Clock(build.Estimate() ? build.Estimate()->Result().timeS : 0).c_str(),
                Clock(stats.heatingS + stats.waitingS).c_str(), Clock(stats.pausedS).c_str());
    const int extra = std::clamp(int(settings.materials.size()) - 1, 0, 2);
    // Each figure with the part of it that is the heads' maintenance: booked
    // by printing time, so a printer faster than the estimate purges less.
    const JobEstimateResult* estimate = build.Estimate() ? &build.Estimate()->Result() : nullptr;
    const auto line = [](const char* name, float used, float usedPurge, float estimated,
                         float estimatedPurge) {
        std::printf("%s: %.1f g (estimated %.1f g), maintenance %.1f g (estimated %.1f g)\n", name,
                    double(used) / 1000, double(estimated) / 1000, double(usedPurge) / 1000,
                    double(estimatedPurge) / 1000);
    };
    for (int i = 0; i <= extra; ++i) {
        const std::size_t k = std::size_t(i);
        const std::string name = "model material " + std::to_string(i + 1);
        line(name.c_str(), stats.calculated.model[k], stats.maintenance.model[k],
             estimate ? estimate->materials.model[k] : 0.0f,
             estimate ? estimate->maintenance.model[k] : 0.0f);
    }
    line("support material", stats.calculated.support, stats.maintenance.support,
         estimate ? estimate->materials.support : 0.0f,
         estimate ? estimate->maintenance.support : 0.0f);
    app.FreeTrayResources();
    return 0;
}
