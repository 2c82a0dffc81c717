// What the programs that compose a tray into layer files share: the options
// (--data DIR, --layers FROM TO, --dpi X Y, --layer MM, --threads N), the
// engine settings they give, and the loop that writes every plane of each
// composed layer as OUTDIR/layer_NNNNN_plane_K.bmp (1-bit BMP; K the plane:
// 0 first model material, 1 support grid, 2 support material, 3 and 4 the
// second and third model material, 5 scratch), then "layers: N" and
// "models: M".
#pragma once

#include "BuiltInGrid.h"
#include "EngineProperties.h"
#include "LayerSectionApp.h"
#include "TrayScan.h"

#include "BuildCommandLine.h"

#include "PixOffset/BitmapFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace tray_composition {

struct Options {
    std::string dataDir; // empty: no station configuration
    double dpiX = 600, dpiY = 300, layerMm = 0.03, threads = 0, from = 0, to = 1e9;
    bool dpiGiven = false, layerGiven = false;
};

inline bool ParseNumber(const char* text, double& value, double low, double high) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value >= low && value <= high;
}

// The option at argv[i] with its values: the words it takes (1 + values), 0
// when argv[i] is none of them, -1 when its values are missing or wrong.
inline int ParseOption(int argc, char** argv, int i, Options& o) {
    const char* word = argv[i];
    if (std::strcmp(word, "--data") == 0) {
        if (i + 1 >= argc)
            return -1;
        o.dataDir = argv[i + 1];
        return 2;
    }
    if (std::strcmp(word, "--layers") == 0)
        return i + 2 < argc && ParseNumber(argv[i + 1], o.from, 0, 1e9) &&
                       ParseNumber(argv[i + 2], o.to, 0, 1e9)
                   ? 3
                   : -1;
    if (std::strcmp(word, "--dpi") == 0) {
        o.dpiGiven = true;
        return i + 2 < argc && ParseNumber(argv[i + 1], o.dpiX, 1, 1e5) &&
                       ParseNumber(argv[i + 2], o.dpiY, 1, 1e5)
                   ? 3
                   : -1;
    }
    if (std::strcmp(word, "--layer") == 0) {
        o.layerGiven = true;
        return i + 1 < argc && ParseNumber(argv[i + 1], o.layerMm, 1e-4, 10) ? 2 : -1;
    }
    if (std::strcmp(word, "--threads") == 0)
        return i + 1 < argc && ParseNumber(argv[i + 1], o.threads, 0, 1024) ? 2 : -1;
    return 0;
}

// With a data folder the process record comes from its configuration (the
// current material and mode) and the logs go to its Log folder; without it
// the tray is composed at 600 x 300 dpi and 0.03 mm with model and support
// and no thickening. --dpi and --layer override either. False (with one line
// on stderr) when the configuration has no resolution.
inline bool MakeSettings(const char* program, const std::string& tray, Options o,
                         EngineSettings& settings) {
    settings = EngineSettings{};
    settings.threads = int(o.threads);
    settings.materials = TrayMaterialNames(tray);
    MainFrame_Var& r = settings.record;
    if (!o.dataDir.empty()) {
        setenv("VARNO_DATA_DIR", o.dataDir.c_str(), 1);
        settings = LoadEngineSettings(settings);
        if (!(r.ResolutionX > 0) || !(r.ResolutionY > 0) || !(r.ResolutionZ > 0)) {
            std::fprintf(stderr, "%s: %s: the configuration has no resolution\n", program,
                         o.dataDir.c_str());
            return false;
        }
    } else {
        r.Scale_FactorX = r.Scale_FactorY = r.Scale_FactorZ = 1;
        r.Type_support = 2;
        UseBuiltInSupportGrid(r);
        settings.log.writeLog = settings.log.writeDebugLog = 0;
        o.dpiGiven = o.layerGiven = true;
    }
    if (o.dpiGiven) {
        r.ResolutionX = float(25.4 / o.dpiX);
        r.ResolutionY = float(25.4 / o.dpiY);
        r.BuildResX = float(o.dpiX);
        r.BuildResY = float(o.dpiY);
    }
    if (o.layerGiven)
        r.ResolutionZ = float(o.layerMm);
    return true;
}

// Prepares the tray with the engine as `app` is set up and writes the layers
// FROM to TO. Exit code: 0 done; 2 a tray or model that cannot be read; 1
// another failure of the engine (one line on stderr each).
inline int ComposeLayers(const char* program, CLayerSectionApp& app, const std::string& tray,
                         const std::string& outDir, const Options& o) {
    if (!app.PrepareTray(tray, false)) {
        const int code = app.GetErrorCode();
        std::fprintf(stderr, "%s: %s: %s\n", program, tray.c_str(), app.GetErrorText().c_str());
        return code == kErrPreparationFailed || code == kErrModelNotPrepared ? 2 : 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    int written = 0;
    const int last = std::min(int(o.to), app.NumberOfSlices() - 1);
    // Hundreds of layers of full-tray planes take a while and fill the disk:
    // a terminal sees how far it got.
    const CProgressLine progress(true);
    for (int s = int(o.from); s <= last; ++s) {
        progress.Callback()(s - int(o.from) + 1, last - int(o.from) + 1);
        app.SetCurrentSlice(s);
        if (app.AssemblyTray() != 1) {
            if (app.GetStatus() == kJobError) {
                std::fprintf(stderr, "%s: %s: %s\n", program, tray.c_str(),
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
                std::fprintf(stderr, "%s: %s%s: cannot write the layer file\n", program,
                             outDir.c_str(), name);
                return 1;
            }
        }
        ++written;
    }
    progress.Finish();
    std::printf("layers: %d\nmodels: %d\n", written, int(app.Models().size()));
    app.FreeTrayResources();
    return 0;
}

} // namespace tray_composition
