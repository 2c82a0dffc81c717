// validate_tray TRAY.vtf [--data DIR] [--dpi D] [--meshes] [--limit SECONDS]
// Checks a tray's layout and prints one line per finding:
//   outside A                model A reaches outside the tray
//   collision A B            the footprints of models A and B meet
//   duplicate NAME           two different model files are both called NAME
// With --meshes the models' meshes are checked too:
//   open-edges A N           model A's mesh has N edges without a partner
//   opposite-normals A N     N of its triangles face against the others
// With --limit the tray's print time is estimated and printed (time_s=T);
// "too long" follows when it exceeds the limit.
// Models are named by their file's base name; repeats of one file are
// NAME#2, NAME#3... in tray order. Exit 0 when nothing was found, 1 when
// something was, 2 when the tray or a model cannot be read.
#include "TrayTool.h"
#include "pack/PlacementValidation.h"
#include "platform/CommandLine.h"

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: validate_tray TRAY.vtf [--data DIR] [--dpi D] [--meshes] "
        "[--limit SECONDS]\n",
        asked);
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    // The tray comes first; an option in its place is a wrong command line.
    if (argc < 2 || argv[1][0] == '-')
        return Usage();
    std::string dataDir;
    double dpi = 0, limit = 0;
    bool meshes = false, estimate = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc) {
            if (!traytool::ParseNumber(argv[++i], dpi, 1, 600))
                return Usage();
        } else if (std::strcmp(argv[i], "--meshes") == 0) {
            meshes = true;
        } else if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) {
            if (!traytool::ParseNumber(argv[++i], limit, 0, 1e9))
                return Usage();
            estimate = true;
        } else {
            return Usage();
        }
    }
    EngineSettings settings;
    Machine_Var machine;
    if (!traytool::Configure("validate_tray", dataDir, settings, machine))
        return 2;
    traytool::Tray tray;
    if (!traytool::ReadTray(argv[1], tray)) {
        std::fprintf(stderr, "validate_tray: %s: %s\n", tray.path.c_str(), tray.error.c_str());
        return 2;
    }
    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    ValidationOptions options;
    options.dpi = float(dpi);
    options.testMeshes = meshes;
    options.estimate = estimate;
    options.timeLimitS = float(limit);
    options.machine = machine;
    ValidationReport report;
    const int bits = PlacementValidation(app, tray.root.get(), tray.folder, options, {}, report);
    if (bits < 0 || !report.unreadable.empty()) {
        std::fprintf(stderr, "validate_tray: %s: %s\n", tray.path.c_str(),
                     app.GetErrorText().c_str());
        return 2;
    }
    for (const PlacementFinding& f : report.findings) {
        switch (f.kind) {
        case PlacementFinding::kOutside:
            std::printf("outside %s\n", f.a.c_str());
            break;
        case PlacementFinding::kCollision:
            std::printf("collision %s %s\n", f.a.c_str(), f.b.c_str());
            break;
        case PlacementFinding::kDuplicate:
            std::printf("duplicate %s\n", f.a.c_str());
            break;
        case PlacementFinding::kOpenEdges:
            std::printf("open-edges %s %u\n", f.a.c_str(), unsigned(f.count));
            break;
        case PlacementFinding::kOppositeNormals:
            std::printf("opposite-normals %s %u\n", f.a.c_str(), unsigned(f.count));
            break;
        }
    }
    bool tooLong = false;
    if (estimate) {
        std::printf("time_s=%d\n", report.estimate.timeS);
        tooLong = (bits & kValidateTimeLimit) != 0;
        if (tooLong)
            std::printf("too long\n");
    }
    return report.findings.empty() && !tooLong ? 0 : 1;
}
