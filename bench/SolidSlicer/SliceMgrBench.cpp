// Full preparation of a million-triangle model (200 x 200 x 100 mm ellipsoid)
// at 600 x 300 dpi and 28 um layers: placement, welding, height maps, support
// thickening, mesh slicer and offsetters. Reports time and peak memory, and
// the bound the memory must stay within.
#include "MeshFixtures.h"
#include "SliceMgr.h"
#include "SlicerRecord.h"
#include "SolidSlicer/Database.h"
#include "ZBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>

namespace {

SliceProperties BenchProps() {
    SliceProperties p = fixtures::Props(25.4 / 600, 25.4 / 300, 0.028);
    p.ThickenSupportX = p.ThickenSupportY = 0.3f;
    p.InterfWidthX = 0.2f;
    p.InterfWidthZUp = p.InterfWidthZDown = 0.1f;
    p.OffsetEdge0 = 0.1f;
    p.OffsetEdge1 = 0.1f, p.OffsetEdge2 = 0.2f, p.OffsetEdge4 = 0.1f;
    return p;
}

const fixtures::Mesh& Model() {
    // 2 x 1000 x 499 triangles: just under a million.
    static const fixtures::Mesh mesh =
        fixtures::MakeEllipsoid(110, 110, 50, 100, 100, 50, 1000, 500);
    return mesh;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::unique_ptr<Database> Load() {
    auto db = std::make_unique<Database>(1);
    fixtures::Load(*db, Model());
    return db;
}

void BM_FullPreparation(benchmark::State& state) {
    const fixtures::Mesh& mesh = Model();
    const double exact = fixtures::Volume(mesh);
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    {
        // Checked once against the mesh's own volume before timing.
        CSliceMgr mgr;
        SliceProperties p = BenchProps();
        int layers = 0;
        if (mgr.PrepareModel(Load(), layers, matrix, &p, 100, 0, 0, 200, true, false, false, 0, 0,
                             0) != 1) {
            state.SkipWithError(("preparation failed: " + mgr.Reason()).c_str());
            return;
        }
        const double v = mgr.GetModelVolume();
        if (std::fabs(v - exact) > 0.005 * exact) {
            state.SkipWithError("prepared volume differs from the mesh volume");
            return;
        }
    }
    const long before = PeakRssKb();
    int64_t buffers = 0, database = 0, cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = Load();
        SliceProperties p = BenchProps();
        state.ResumeTiming();
        CSliceMgr mgr;
        int layers = 0;
        benchmark::DoNotOptimize(mgr.PrepareModel(std::move(db), layers, matrix, &p, 100, 0, 0, 200,
                                                  true, false, false, 0, 0, 0));
        buffers = mgr.GetBufferBytes();
        database = mgr.GetDatabaseBytes();
        cells = int64_t(mgr.Props().Width) * mgr.Props().Height;
    }
    const double mb = 1024.0 * 1024.0;
    // What a prepared model may hold: the float mesh it came in as (its grid
    // form is smaller), four 16-bit height maps and the distance maps during
    // the preparation, three byte images of the offsetter and the layer bitmaps.
    const double floatMesh = double(Model().triangles.size()) * (24 + 36);
    const double bound = floatMesh + 6.0 * 2 * cells + 3.0 * cells + double(buffers);
    state.counters["triangles"] = double(Model().triangles.size());
    state.counters["frame_Mcells"] = double(cells) / 1e6;
    state.counters["slicing_state_MB"] = double(buffers) / mb;
    state.counters["database_MB"] = double(database) / mb;
    state.counters["peak_rss_MB"] = double(PeakRssKb()) / 1024.0;
    state.counters["peak_rss_before_MB"] = double(before) / 1024.0;
    state.counters["memory_bound_MB"] = bound / mb;
}

} // namespace

BENCHMARK(BM_FullPreparation)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
