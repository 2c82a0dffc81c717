// The grid engines on one 6000 x 4800 layer (600 dpi, 254 x 203 mm), one
// core: the support grid, a composite grid with phase and taper, the two
// stripe patterns and the compound split. Before timing, each operation runs
// once on the full layer and its first rows (a crop of several grid periods)
// are checked against the per-pixel oracle of the tests.
#include "GridPattern.h"
#include "GridReference.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4800;
constexpr int kCropRows = 96;
constexpr double kPixel = 25.4 / 600;

SliceProperties BenchRecord() {
    SliceProperties p;
    p.PixelSizeX = kPixel;
    p.PixelSizeY = kPixel;
    p.LayerThickness = 0.016;
    p.GridType = 3;
    p.GridSpaceX = 0.5, p.GridSpaceY = 0.42, p.GridSpaceZ = 0.048;
    p.GridWidthX = 0.3, p.GridWidthY = 0.21, p.GridWidthZ = 0.08;
    CompositeGrid a{};
    a.Material1 = 0;
    a.Material2 = 2;
    a.SpaceX = 0.6, a.SpaceY = 0.5, a.SpaceZ = 0.032;
    a.WidthX = 0.4, a.WidthY = 0.3, a.WidthZ = 0.064;
    a.PhaseZ = 0.8f;
    a.OffsetX = 0.13f;
    a.OffsetY = 0.27f;
    a.AddOffsetCycle = 4;
    a.AddOffsetX = 0.05f;
    a.TaperLayers = 6;
    a.MaxWidthX = 0.7;
    a.MaxWidthY = 0.2;
    CompositeGrid b = a;
    b.Material1 = 2;
    b.Material2 = 0;
    b.PhaseZ = 0.48f;
    p.CompositeA = a;
    p.CompositeB = b;
    p.SplitPattern = 1;
    return p;
}

using Operation =
    std::function<bool(CGridPattern&, const SliceProperties&, uint8_t*, uint8_t*, int layer)>;
using Oracle =
    std::function<void(const SliceProperties&, gridref::Bitmap&, gridref::Bitmap&, int layer)>;

// Runs the operation on the full layer and the oracle on the first rows;
// false (with a message) when they differ.
bool CheckCrop(const Operation& op, const Oracle& oracle, int layer) {
    const SliceProperties p = BenchRecord();
    gridref::Bitmap src = gridref::Noise(kWidth, kHeight, 11, 70);
    gridref::Bitmap dst = gridref::Noise(kWidth, kHeight, 12, 10);
    gridref::Bitmap cropSrc(kWidth, kCropRows), cropDst(kWidth, kCropRows);
    const std::size_t cropBytes = cropSrc.bytes.size();
    std::copy(src.bytes.begin(), src.bytes.begin() + cropBytes, cropSrc.bytes.begin());
    std::copy(dst.bytes.begin(), dst.bytes.begin() + cropBytes, cropDst.bytes.begin());
    CGridPattern grid(kWidth, kHeight);
    if (!op(grid, p, src.data(), dst.data(), layer)) {
        std::fprintf(stderr, "refused: %s\n", grid.Reason().c_str());
        return false;
    }
    oracle(p, cropSrc, cropDst, layer);
    const bool same = std::equal(cropSrc.bytes.begin(), cropSrc.bytes.end(), src.bytes.begin()) &&
                      std::equal(cropDst.bytes.begin(), cropDst.bytes.end(), dst.bytes.begin());
    if (!same)
        std::fprintf(stderr, "the layer differs from the pixel rule in its first rows\n");
    return same;
}

void Run(benchmark::State& state, const Operation& op, const Oracle& oracle) {
    const int layer = int(state.range(0));
    if (!CheckCrop(op, oracle, layer)) {
        state.SkipWithError("result differs from the oracle");
        return;
    }
    const SliceProperties p = BenchRecord();
    gridref::Bitmap src = gridref::Noise(kWidth, kHeight, 21, 70);
    gridref::Bitmap dst(kWidth, kHeight);
    CGridPattern grid(kWidth, kHeight);
    // The work does not depend on the pixels, so the bitmaps are not reset.
    for (auto _ : state) {
        op(grid, p, src.data(), dst.data(), layer);
        benchmark::DoNotOptimize(src.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(grid.LayerBytes()) * 2);
    state.counters["pixels_per_s"] =
        benchmark::Counter(double(kWidth) * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SupportGrid(benchmark::State& state) {
    Run(
        state,
        [](CGridPattern& g, const SliceProperties& p, uint8_t* s, uint8_t* d, int layer) {
            return g.ApplyGridPattern(p, s, d, layer, -1, -1);
        },
        [](const SliceProperties& p, gridref::Bitmap& s, gridref::Bitmap& d, int layer) {
            gridref::Engine(p, s, d, layer, -1, -1);
        });
}

void BM_CompositeGrid(benchmark::State& state) {
    Run(
        state,
        [](CGridPattern& g, const SliceProperties& p, uint8_t* s, uint8_t* d, int layer) {
            return g.ApplyGridPattern(p, s, d, layer, 12, 3);
        },
        [](const SliceProperties& p, gridref::Bitmap& s, gridref::Bitmap& d, int layer) {
            gridref::Engine(p, s, d, layer, 12, 3);
        });
}

void BM_StripeGridA(benchmark::State& state) {
    Run(
        state,
        [](CGridPattern& g, const SliceProperties& p, uint8_t* s, uint8_t* d, int layer) {
            return g.ApplyStripeGridA(p, s, d, layer, 7, -1);
        },
        [](const SliceProperties& p, gridref::Bitmap& s, gridref::Bitmap& d, int layer) {
            gridref::StripeA(p, s, d, layer, 7, -1);
        });
}

void BM_StripeGridB(benchmark::State& state) {
    Run(
        state,
        [](CGridPattern& g, const SliceProperties& p, uint8_t* s, uint8_t* d, int layer) {
            return g.ApplyStripeGridB(p, s, d, layer, 7, -1);
        },
        [](const SliceProperties& p, gridref::Bitmap& s, gridref::Bitmap& d, int layer) {
            gridref::StripeB(p, s, d, layer, 7);
        });
}

// The split moves the model into the third bitmap (dst); support is unused.
void BM_SplitCompound(benchmark::State& state) {
    Run(
        state,
        [](CGridPattern& g, const SliceProperties& p, uint8_t* s, uint8_t* d, int layer) {
            return g.SplitCompound(p, int(g.LayerBytes()), layer, s, nullptr, d);
        },
        [](const SliceProperties& p, gridref::Bitmap& s, gridref::Bitmap& d, int layer) {
            gridref::Split(p, layer, s, nullptr, &d);
        });
}

// Layers: a bar layer and a layer between the bars (pattern B: first and
// second part of the cycle).
BENCHMARK(BM_SupportGrid)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeGrid)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripeGridA)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripeGridB)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitCompound)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
