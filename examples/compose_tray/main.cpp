// compose_tray TRAY.vtf OUTDIR [--data DIR] [--layers FROM TO] [--dpi X Y]
//              [--layer MM] [--threads N]
// With --data the process record comes from that data folder's configuration
// (the current material and mode) and the logs go to its Log folder; without
// it the tray is composed at 600 x 300 dpi and 0.03 mm with model and support
// and no thickening. --dpi and --layer override either.
// Prepares a tray as a build for the printer and writes every plane of each
// composed tray layer as OUTDIR/layer_NNNNN_plane_K.bmp (1-bit BMP; K the
// plane: 0 first model material, 1 support grid, 2 support material, 3 and 4
// the second and third model material, 5 scratch). Prints "layers: N" and
// "models: M". A tray or model that cannot be read: one line and exit 2;
// another failure of the engine: one line and exit 1.
#include "../common/TrayComposition.h"
#include "platform/CommandLine.h"

#include <cstdio>
#include <string>

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: compose_tray TRAY.vtf OUTDIR [--data DIR] [--layers FROM TO] "
        "[--dpi X Y] [--layer MM] [--threads N]\n",
        asked);
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc < 3)
        return Usage();
    const std::string tray = argv[1], outDir = argv[2];
    tray_composition::Options options;
    for (int i = 3; i < argc;) {
        const int taken = tray_composition::ParseOption(argc, argv, i, options);
        if (taken <= 0)
            return Usage();
        i += taken;
    }
    EngineSettings settings;
    if (!tray_composition::MakeSettings("compose_tray", tray, options, settings))
        return 2;
    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    return tray_composition::ComposeLayers("compose_tray", app, tray, outDir, options);
}
