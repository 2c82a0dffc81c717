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

#include "VxBuildProperies/VxBuildProperies.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: build_tray TRAY.vtf --printer HOST[:PORT] [--data DIR] "
                         "[--mode N] [--layer MM]\n");
    return 2;
}

CTrayBuild* g_pBuild = nullptr;
volatile std::sig_atomic_t g_bInterrupted = 0;

void OnInterrupt(int) {
    g_bInterrupted = 1;
}

std::string Clock(double seconds) {
    const int s = int(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return text;
}

std::vector<std::string> TrayMaterials(const std::string& tray) {
    TrayScan scan;
    std::vector<std::string> names;
    if (ScanTrayFile(tray, scan))
        for (const ModelSource& m : scan.models)
            if (!m.material.empty() &&
                std::find(names.begin(), names.end(), m.material) == names.end())
                names.push_back(m.material);
    if (names.size() > 3)
        names.resize(3);
    return names;
}

} // namespace

int main(int argc, char** argv) {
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
        else if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
            mode = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--layer") == 0 && i + 1 < argc)
            layerMm = std::atof(argv[++i]);
        else
            return Usage();
    }
    if (printer.empty())
        return Usage();
    TrayBuildOptions options;
    options.address = printer;
    const std::size_t colon = printer.rfind(':');
    if (colon != std::string::npos) {
        options.address = printer.substr(0, colon);
        options.port = std::atoi(printer.c_str() + colon + 1);
        if (options.port <= 0 || options.port > 65535)
            return Usage();
    }

    EngineSettings settings;
    settings.materials = TrayMaterials(tray);
    MainFrame_Var& r = settings.record;
    if (!dataDir.empty()) {
        setenv("VARNO_DATA_DIR", dataDir.c_str(), 1);
        if (mode >= 0)
            SetMode(mode);
        settings = LoadEngineSettings(settings);
    } else {
        r.ResolutionX = 25.4f / 600;
        r.ResolutionY = 25.4f / 300;
        r.ResolutionZ = 0.03f;
        r.BuildResX = 600;
        r.BuildResY = 300;
        r.Scale_FactorX = r.Scale_FactorY = r.Scale_FactorZ = 1;
        r.Type_support = 2;
        settings.log.writeLog = settings.log.writeDebugLog = 0;
    }
    if (layerMm > 0)
        r.ResolutionZ = float(layerMm);

    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    CTrayBuild build(app);
    g_pBuild = &build;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // Ctrl-C is turned into a cancel by a watcher: a signal handler may
    // only set a flag.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (g_bInterrupted) {
                build.Cancel();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    const bool terminal = isatty(STDOUT_FILENO);
    const auto start = std::chrono::steady_clock::now();
    options.progress = [&](int layer, int layers) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double remaining = elapsed / layer * (layers - layer);
        std::printf(terminal ? "\rlayer %d/%d  %s  %s   " : "layer %d/%d  %s  %s\n", layer, layers,
                    Clock(elapsed).c_str(), Clock(remaining).c_str());
        std::fflush(stdout);
    };
    const int built = build.Build(tray, options);
    done = true;
    watcher.join();
    if (terminal)
        std::printf("\n");
    if (g_bInterrupted) {
        std::fprintf(stderr, "build_tray: %s: cancelled\n", tray.c_str());
        return 130;
    }
    if (!built) {
        const int code = app.GetErrorCode();
        std::fprintf(stderr, "build_tray: %s: %s\n", tray.c_str(), app.GetErrorText().c_str());
        return code == kErrPreparationFailed || code == kErrModelNotPrepared ? 2 : 1;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("layers sent: %d\nmodels: %d\ntime: %s\n", build.LayersSent(),
                int(app.Models().size()), Clock(elapsed).c_str());
    app.FreeTrayResources();
    return 0;
}
