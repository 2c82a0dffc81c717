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
#include "EngineProperties.h"
#include "LayerSectionApp.h"
#include "TrayScan.h"

#include "PixOffset/BitmapFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: compose_tray TRAY.vtf OUTDIR [--data DIR] [--layers FROM TO] "
                         "[--dpi X Y] [--layer MM] [--threads N]\n");
    return 2;
}

bool ParseNumber(const char* text, double& value, double low, double high) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= low && value <= high;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string tray = argv[1], outDir = argv[2];
    double dpiX = 600, dpiY = 300, layerMm = 0.03, threads = 0, from = 0, to = 1e9;
    bool dpiGiven = false, layerGiven = false;
    std::string dataDir;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (std::strcmp(argv[i], "--layers") == 0 && i + 2 < argc) {
            if (!ParseNumber(argv[i + 1], from, 0, 1e9) || !ParseNumber(argv[i + 2], to, 0, 1e9))
                return Usage();
            i += 2;
        } else if (std::strcmp(argv[i], "--dpi") == 0 && i + 2 < argc) {
            if (!ParseNumber(argv[i + 1], dpiX, 1, 1e5) || !ParseNumber(argv[i + 2], dpiY, 1, 1e5))
                return Usage();
            dpiGiven = true;
            i += 2;
        } else if (std::strcmp(argv[i], "--layer") == 0 && i + 1 < argc) {
            if (!ParseNumber(argv[++i], layerMm, 1e-4, 10))
                return Usage();
            layerGiven = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            if (!ParseNumber(argv[++i], threads, 0, 1024))
                return Usage();
        } else {
            return Usage();
        }
    }
    EngineSettings settings;
    settings.threads = int(threads);
    settings.materials = TrayMaterialNames(tray);
    MainFrame_Var& r = settings.record;
    if (!dataDir.empty()) {
        // The configuration of that data folder: the current material's
        // process record and the station's log settings.
        setenv("VARNO_DATA_DIR", dataDir.c_str(), 1);
        settings = LoadEngineSettings(settings);
        if (!(r.ResolutionX > 0) || !(r.ResolutionY > 0) || !(r.ResolutionZ > 0)) {
            std::fprintf(stderr, "compose_tray: %s: the configuration has no resolution\n",
                         dataDir.c_str());
            return 2;
        }
    } else {
        // No configuration: a plain record of model and support.
        r.Scale_FactorX = r.Scale_FactorY = r.Scale_FactorZ = 1;
        r.Type_support = 2;
        settings.log.writeLog = settings.log.writeDebugLog = 0;
        dpiGiven = layerGiven = true;
    }
    if (dpiGiven) {
        r.ResolutionX = float(25.4 / dpiX);
        r.ResolutionY = float(25.4 / dpiY);
        r.BuildResX = float(dpiX);
        r.BuildResY = float(dpiY);
    }
    if (layerGiven)
        r.ResolutionZ = float(layerMm);

    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    if (!app.PrepareTray(tray, false)) {
        const int code = app.GetErrorCode();
        std::fprintf(stderr, "compose_tray: %s: %s\n", tray.c_str(), app.GetErrorText().c_str());
        return code == kErrPreparationFailed || code == kErrModelNotPrepared ? 2 : 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    int written = 0;
    const int last = std::min(int(to), app.NumberOfSlices() - 1);
    for (int s = int(from); s <= last; ++s) {
        app.SetCurrentSlice(s);
        if (app.AssemblyTray() != 1) {
            if (app.GetStatus() == kJobError) {
                std::fprintf(stderr, "compose_tray: %s: %s\n", tray.c_str(),
                             app.GetErrorText().c_str());
                return 1;
            }
            continue;
        }
        const CLayerPlanes& planes = app.Planes();
        for (int k = 0; k < planes.Count(); ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "/layer_%05d_plane_%d.bmp", s, k);
            if (!StoreBitmap((outDir + name).c_str(), planes.Width(), planes.Height(),
                             planes.Plane(k), false, nullptr)) {
                std::fprintf(stderr, "compose_tray: %s%s: cannot write the layer file\n",
                             outDir.c_str(), name);
                return 1;
            }
        }
        ++written;
    }
    std::printf("layers: %d\nmodels: %d\n", written, int(app.Models().size()));
    app.FreeTrayResources();
    return 0;
}
