// compose_tray TRAY.vtf OUTDIR [--data DIR] [--layers FROM TO] [--dpi X Y]
//              [--layer MM] [--threads N] [--printer HOST[:PORT]]
// With --data the process record comes from that data folder's configuration
// (the current material and mode) and the logs go to its Log folder; without
// it the tray is composed at 600 x 300 dpi and 0.03 mm with model and support
// and no thickening. --dpi and --layer override either. With --printer the
// tray is prepared as a build for that printer prepares it: the printer's
// data of the mode (layer thickness, resolutions, head resolution) outranks
// the station's records and --dpi and --layer; the link is closed again
// before the preparation and no job starts.
// Prepares a tray as a build for the printer and writes every plane of each
// composed tray layer as OUTDIR/layer_NNNNN_plane_K.bmp (1-bit BMP; K the
// plane: 0 first model material, 1 support grid, 2 support material, 3 and 4
// the second and third model material, 5 scratch). Prints "layers: N" and
// "models: M". A tray or model that cannot be read: one line and exit 2;
// another failure of the engine: one line and exit 1.
#include "../common/TrayComposition.h"
#include "SendWait.h"
#include "platform/CommandLine.h"

#include "LayerSection/PrinterLink.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: compose_tray TRAY.vtf OUTDIR [--data DIR] [--layers FROM TO] "
        "[--dpi X Y] [--layer MM] [--threads N] [--printer HOST[:PORT]]\n",
        asked);
}

// The printer's own data of the mode becomes the tray's, as a build takes it
// before its preparation: a printer whose head steps give another Y
// resolution than the station's records scales every model otherwise, and
// the layers would not be the ones it prints. False (with one line) when the
// printer cannot be reached or gives no data.
bool TakePrinterData(CLayerSectionApp& app, const std::string& tray, const std::string& printer) {
    PrinterLinkSettings settings;
    settings.showMessage = false;
    int port = 21;
    std::string address;
    ParsePrinterAddress(printer, address, port);
    CEngineLinkEvents events(app);
    CPrinterLink link(settings, &events);
    events.SetLink(&link);
    const bool taken = app.ConnectPrinter(link, address, port) && app.ReadPrinterData(link);
    link.Drop();
    if (!taken)
        std::fprintf(stderr, "compose_tray: %s: the printer %s gave no data of the mode\n",
                     tray.c_str(), printer.c_str());
    return taken;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc < 3)
        return Usage();
    const std::string tray = argv[1], outDir = argv[2];
    tray_composition::Options options;
    std::string printer;
    for (int i = 3; i < argc;) {
        if (std::strcmp(argv[i], "--printer") == 0) {
            std::string address;
            int port = 0;
            if (i + 1 >= argc || !ParsePrinterAddress(argv[i + 1], address, port))
                return Usage();
            printer = argv[i + 1];
            i += 2;
            continue;
        }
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
    if (!printer.empty() && !TakePrinterData(app, tray, printer))
        return 1;
    return tray_composition::ComposeLayers("compose_tray", app, tray, outDir, options);
}
