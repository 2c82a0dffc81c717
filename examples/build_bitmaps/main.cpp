// build_bitmaps JOB --printer HOST[:PORT] [--data DIR]
// Builds a job given as a series of layer images to a printer. JOB is the
// job's descriptor, a folder holding it (the one descriptor in the folder
// that reads as a job), or a zip package (with its descriptor beside it, the
// same name ending in ".txt"). Shows one progress line per layer ("layer N/M
// elapsed remaining"), updated in place on a terminal. Exit 0 only when the
// printer confirmed the end; otherwise one line naming the reason and a
// non-zero exit (2 for a job that cannot be read or whose series is broken, 1
// for every other failure, 130 when cancelled with Ctrl-C, which stops the
// job cleanly).
#include "EngineProperties.h"
#include "LayerSectionApp.h"
#include "series/BitmapBuild.h"

#include "BuildCommandLine.h"
#include "platform/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage("usage: build_bitmaps JOB (descriptor, folder or .zip) "
                                        "--printer HOST[:PORT] [--data DIR]\n",
                                        asked);
}

// The descriptor of a job folder: its one ".txt" file that reads as a job.
std::string DescriptorIn(const fs::path& folder) {
    std::string found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (!e.is_regular_file() || e.path().extension() != ".txt")
            continue;
        if (IsImportBitmapsFile(e.path().c_str(), nullptr) != 1)
            continue;
        if (!found.empty())
            return {}; // two jobs: the caller must name one
        found = e.path().string();
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc < 2)
        return Usage();
    std::string job = argv[1];
    std::string printer, dataDir;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--printer") == 0 && i + 1 < argc)
            printer = argv[++i];
        else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            dataDir = argv[++i];
        else
            return Usage();
    }
    if (printer.empty())
        return Usage();
    BitmapBuildOptions options;
    if (!ParsePrinterAddress(printer, options.address, options.port))
        return Usage();
    if (fs::is_directory(job)) {
        const std::string descriptor = DescriptorIn(job);
        if (descriptor.empty()) {
            std::fprintf(stderr, "build_bitmaps: %s: no single job descriptor in the folder\n",
                         job.c_str());
            return 2;
        }
        job = descriptor;
    }

    EngineSettings settings;
    if (!dataDir.empty()) {
        setenv("VARNO_DATA_DIR", dataDir.c_str(), 1);
        settings = LoadEngineSettings(settings);
    } else {
        UseBuiltInRecord(settings);
    }
    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    CBitmapBuild build(app);
    CInterruptWatcher interrupt([&build] { build.Cancel(); });
    const CProgressLine progress;
    options.progress = progress.Callback();
    const int built = build.Build(job, options);
    interrupt.Stop();
    progress.Finish();
    if (interrupt.IsInterrupted()) {
        std::fprintf(stderr, "build_bitmaps: %s: cancelled\n", job.c_str());
        return 130;
    }
    if (built < 0) {
        std::fprintf(stderr, "build_bitmaps: %s: %s\n", job.c_str(), build.Error().c_str());
        return 2;
    }
    if (!built) {
        std::fprintf(stderr, "build_bitmaps: %s: %s\n", job.c_str(), app.GetErrorText().c_str());
        return 1;
    }
    const double elapsed = progress.ElapsedSeconds();
    std::printf("layers sent: %d\ntime: %s\n", build.LayersSent(), Clock(elapsed).c_str());
    return 0;
}
