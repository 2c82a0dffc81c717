// A tray through the exported slicer: twelve 50 x 30 x 10 mm parts, one
// slicer object each, prepared and sliced at 600 x 600 dpi and 16 um into
// their bitmaps, on one thread and on all cores (models taken from a shared
// counter): slicing mode 1 makes the model bitmaps alone, mode 3 the model,
// support and third bitmaps. Reports the time and the peak memory.
#include "MeshFixtures.h"
#include "PeakMemory.h"
#include "SlicerRecord.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SolidSlicer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using benchmemory::PeakMemoryMb;
using benchmemory::ResetPeakMemory;

constexpr double kPixel = 25.4 / 600, kLayer = 0.016;

SliceProperties Record(int mode) {
    SliceProperties p = fixtures::Props(kPixel, kPixel, kLayer);
    p.SliceMode = mode;
    return p;
}

struct Tray {
    fixtures::TempDir dir;
    std::vector<fixtures::Mesh> parts;
    std::vector<std::string> paths;
};

Tray& TheTray() {
    static Tray tray;
    if (tray.parts.empty())
        for (int i = 0; i < 12; ++i) {
            const double cx = 31.75 + 63.5 * (i % 4), cy = 33.8 + 67.7 * (i / 4);
            tray.parts.push_back(fixtures::MakeEllipsoid(cx, cy, 5, 25, 15, 5, 256, 96));
            tray.paths.push_back(
                fixtures::WriteFile(tray.dir.Path("part" + std::to_string(i) + ".stl"),
                                    fixtures::BinaryStl(tray.parts.back())));
        }
    return tray;
}

// Prepares one part and slices every layer; returns the model pixels of the
// layer at `probe` mm (or -1 when the part failed).
int64_t SlicePart(const std::string& path, double probe, int mode, int& layers) {
    SliceProperties p = Record(mode);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer slicer;
    if (!slicer.Init(path.c_str(), "", m, &p, 200, false, true))
        return -1;
    int bytes = 0, width = 0, height = 0;
    slicer.GetSliceSize(bytes, width, height);
    const std::size_t layerBytes = std::size_t(bytes);
    std::vector<unsigned char> a(layerBytes), b(layerBytes), c(layerBytes);
    layers = slicer.GetNumSlices();
    const int probeLayer = int((probe - p.BottomZ) / kLayer);
    int64_t probed = 0;
    for (int n = 0; n < layers; ++n) {
        std::fill(a.begin(), a.end(), 0);
        std::fill(b.begin(), b.end(), 0);
        std::fill(c.begin(), c.end(), 0);
        unsigned char* planes[3] = {a.data(), b.data(), c.data()};
        if (slicer.GetSlice(float(p.BottomZ + (n + 0.5) * kLayer), &planes[0], &planes[1],
                            &planes[2], -1) < 0)
            break;
        if (n == probeLayer)
            for (unsigned char byte : a)
                probed += std::popcount(unsigned(byte));
    }
    return probed;
}

void BM_TrayThroughSolidSlicer(benchmark::State& state) {
    Tray& tray = TheTray();
    const int threads = int(state.range(0)), mode = int(state.range(1));
    // One part against its exact section before timing.
    int layers = 0;
    const double probe = 5.0 + 0.5 * kLayer;
    const int64_t pixels = SlicePart(tray.paths[0], probe, mode, layers);
    const double exact = fixtures::SectionArea(tray.parts[0], double(int(probe / kLayer)) * kLayer);
    if (pixels < 0 || std::fabs(double(pixels) * kPixel * kPixel - exact) > 0.01 * exact) {
        state.SkipWithError("the probe layer differs from the exact section");
        return;
    }
    int totalLayers = 0;
    ResetPeakMemory();
    for (auto _ : state) {
        std::atomic<int> next{0}, sum{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = next++; i < int(tray.paths.size()); i = next++) {
                    int n = 0;
                    SlicePart(tray.paths[std::size_t(i)], probe, mode, n);
                    sum += n;
                }
            });
        for (auto& t : pool)
            t.join();
        totalLayers = sum;
    }
    state.counters["threads"] = threads;
    state.counters["mode"] = mode;
    state.counters["layers"] = totalLayers;
    state.counters["peak_MB"] = PeakMemoryMb();
}
BENCHMARK(BM_TrayThroughSolidSlicer)
    // Twelve equal parts on 8 threads take two rounds: 6 x is the most there.
    ->ArgsProduct({{1, 2, 4, int(std::max(1u, std::thread::hardware_concurrency()))}, {1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
