// Layer production of one prepared model walked from the bottom to the top,
// the way the job build engine asks for it: a 40 x 40 x 20 mm ellipsoid at
// 600 x 300 dpi and 28 um layers with an interface band, look-ups in Z and a
// support grid. Reports the time per layer and the peak memory.
#include "MeshFixtures.h"
#include "SliceMgr.h"
#include "SlicerRecord.h"
#include "SolidSlicer/Database.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr double kPx = 25.4 / 600, kPy = 25.4 / 300, kT = 0.028;

SliceProperties BenchProps() {
    SliceProperties p = fixtures::Props(kPx, kPy, kT);
    p.InterfWidthX = 0.2f;
    p.InterfWidthZUp = p.InterfWidthZDown = 0.1f;
    p.GridType = 1;
    p.GridSpaceX = p.GridSpaceY = 0.4;
    p.GridWidthX = p.GridWidthY = 0.2;
    p.GridWidthZ = kT;
    return p;
}

const fixtures::Mesh& Model() {
    static const fixtures::Mesh mesh = fixtures::MakeEllipsoid(22, 22, 11, 20, 20, 10, 256, 128);
    return mesh;
}

std::unique_ptr<CSliceMgr> Prepared() {
    auto db = std::make_unique<Database>(1);
    fixtures::Load(*db, Model());
    auto mgr = std::make_unique<CSliceMgr>();
    SliceProperties p = BenchProps();
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int layers = 0;
    if (mgr->PrepareModel(std::move(db), layers, matrix, &p, 100, 0, 0, 200, true, false, false, 0,
                          0, 0) != 1)
        return nullptr;
    return mgr;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_WalkUp(benchmark::State& state) {
    std::unique_ptr<CSliceMgr> mgr = Prepared();
    if (!mgr) {
        state.SkipWithError("the model could not be prepared");
        return;
    }
    int bytes = 0, w = 0, h = 0;
    mgr->GetBufferSize(bytes, w, h);
    const std::size_t size = static_cast<std::size_t>(bytes);
    std::vector<uint8_t> model(size), support(size), third(size);
    const int n = mgr->GetNumSlices();
    // Once before timing: the middle layer's model against the exact section.
    const double mid = 11.0;
    mgr->MakeSlice(float(mid), model.data(), support.data(), third.data(), -1);
    int64_t pixels = 0;
    for (uint8_t v : model)
        pixels += std::popcount(v);
    const double area = double(pixels) * kPx * kPy;
    const double exact = fixtures::SectionArea(Model(), std::round(mid / kT) * kT);
    if (std::fabs(area - exact) > 0.01 * exact) {
        state.SkipWithError("the middle layer does not match the section");
        return;
    }
    for (auto _ : state) {
        for (int k = 0; k < n; ++k) {
            mgr->MakeSlice(float(k * kT), model.data(), support.data(), third.data(), -1);
            benchmark::DoNotOptimize(model.data());
        }
    }
    state.counters["layers"] = n;
    state.counters["per layer ms"] = benchmark::Counter(
        double(n) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["peak MB"] = double(PeakRssKb()) / 1024.0;
}
BENCHMARK(BM_WalkUp)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
