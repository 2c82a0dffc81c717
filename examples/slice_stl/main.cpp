// slice_stl MODEL OUTDIR [--dpi X Y] [--layer MM]
// Cuts an STL model into one 1-bit BMP per layer, OUTDIR/layer_NNNNN.bmp from
// the bottom, and prints the layer count, the time and the peak memory.
#include "PixOffset/BitmapFile.h"
#include "StlLayerSlicer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: slice_stl MODEL OUTDIR [--dpi X Y] [--layer MM]\n");
    return 2;
}

bool ParsePositive(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && value > 0 && value < 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    const std::string model = argv[1], outDir = argv[2];
    double dpiX = 600, dpiY = 600, layerMm = 0.028;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dpi") == 0 && i + 2 < argc) {
            if (!ParsePositive(argv[i + 1], dpiX) || !ParsePositive(argv[i + 2], dpiY))
                return Usage();
            i += 2;
        } else if (std::strcmp(argv[i], "--layer") == 0 && i + 1 < argc) {
            if (!ParsePositive(argv[++i], layerMm))
                return Usage();
        } else {
            return Usage();
        }
    }

    const auto start = std::chrono::steady_clock::now();
    CStlLayerSlicer slicer;
    if (!slicer.Prepare(model, dpiX, dpiY, layerMm)) {
        std::fprintf(stderr, "slice_stl: %s: %s\n", model.c_str(), slicer.Error().c_str());
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    for (int layer = 0; layer < slicer.LayerCount(); ++layer) {
        const CRaster& raster = slicer.Layer(layer);
        char name[32];
        std::snprintf(name, sizeof(name), "/layer_%05d.bmp", layer);
        const std::string path = outDir + name;
        if (!StoreBitmap(path.c_str(), raster.Width(), raster.Height(), raster.Bits(), false,
                         nullptr)) {
            std::fprintf(stderr, "slice_stl: %s: cannot write the layer file\n", path.c_str());
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("layers: %d\n", slicer.LayerCount());
    std::printf("size: %d x %d pixels, %d facets\n", slicer.Width(), slicer.Height(),
                slicer.Model().m_nTriangles);
    std::printf("time: %.3f s\n", seconds);
    std::printf("peak memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
