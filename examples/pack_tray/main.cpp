// pack_tray IN.vtf OUT.vtf [--data DIR] [--dpi D] [--turn] [--spacing MM]
// Lays the models of a tray out automatically and writes the tray to OUT.vtf
// (in the form IN.vtf was written in). Prints
//   placed: N
//   unplaced: M       (models that fit nowhere, lined up in front of the tray)
//   time_s=SECONDS    (the estimated print time of the packed tray)
// --dpi sets the layout resolution (50.8 by default: 0.5 mm pixels), --turn
// lets models turn by quarter turns about Z, --spacing keeps that much room
// between models. With --data the records come from that data folder's
// configuration. A tray or model that cannot be read: one line and exit 2;
// another failure: one line and exit 1.
#include "TrayTool.h"
#include "pack/PackTray.h"

#include "_QxScene/QWriteVTF.h"
#include "platform/CommandLine.h"

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: pack_tray IN.vtf OUT.vtf [--data DIR] [--dpi D] [--turn] "
        "[--spacing MM]\n",
        asked);
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc < 3)
        return Usage();
    std::string dataDir;
    PackOptions options;
    for (int i = 3; i < argc; ++i) {
        double v = 0;
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc) {
            if (!traytool::ParseNumber(argv[++i], v, 1, 600))
                return Usage();
            options.dpi = float(v);
        } else if (std::strcmp(argv[i], "--spacing") == 0 && i + 1 < argc) {
            if (!traytool::ParseNumber(argv[++i], v, 0, 100))
                return Usage();
            options.spacing = float(v);
        } else if (std::strcmp(argv[i], "--turn") == 0) {
            options.mayTurn = true;
        } else {
            return Usage();
        }
    }
    EngineSettings settings;
    Machine_Var machine;
    if (!traytool::Configure("pack_tray", dataDir, settings, machine))
        return 2;
    traytool::Tray tray;
    if (!traytool::ReadTray(argv[1], tray)) {
        std::fprintf(stderr, "pack_tray: %s: %s\n", tray.path.c_str(), tray.error.c_str());
        return 2;
    }
    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    PackReport report;
    const int result = PackNodees(app, tray.root.get(), tray.folder, &tray.attributes, machine,
                                  options, {}, report);
    if (result == -1) {
        std::fprintf(stderr, "pack_tray: %s: the tray holds no model\n", tray.path.c_str());
        return 1;
    }
    if (result == -2 || (result == 0 && app.GetStatus() == kJobError)) {
        std::fprintf(stderr, "pack_tray: %s: %s\n", tray.path.c_str(), app.GetErrorText().c_str());
        return result == -2 ? 2 : 1;
    }
    QWriteVTF writer(&tray.attributes);
    if (writer.WriteFile(argv[2], tray.flags & 1u, tray.root.get()) != 0) {
        std::fprintf(stderr, "pack_tray: %s: %s\n", argv[2], writer.GetError().c_str());
        return 1;
    }
    std::printf("placed: %d\n", report.placed);
    std::printf("unplaced: %d\n", report.unplaced);
    std::printf("time_s=%.0f\n", report.timeS);
    return 0;
}
