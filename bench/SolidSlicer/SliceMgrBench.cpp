// Full preparation of a million-triangle model (200 x 200 x 100 mm ellipsoid)
// at 600 x 300 dpi and 28 um layers: placement, welding, height maps, support
// thickening, mesh slicer and offsetters. Reports time and peak memory, and
// the bound the memory must stay within.
//
// Also the footprint a placement makes of a million-triangle torus whose mesh
// the application holds, as the tray application's insert makes it (the
// file's mesh taken from the scene, a coarse frame, the footprint alone): the
// held mesh put straight onto the slicing grid (held), beside a copy of it
// prepared step by step (copied), on every processor the process may use.
#include "GeomFixtures.h"
#include "MeshFixtures.h"
#include "SliceMgr.h"
#include "SlicerRecord.h"
#include "SolidSlicer/Database.h"
#include "SolidSlicer/HeldMeshes.h"
#include "ZBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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

// The torus of the insert benchmark (1 000 x 500 quads), its file, and the
// application's hold on its mesh.
struct HeldTorus {
    fixtures::Mesh mesh = geomtest::MakeTorus(60, 60, 15, 40, 15, 1000, 500);
    std::vector<float> points;
    std::vector<int32_t> corners;
    std::shared_ptr<int> hold = std::make_shared<int>(0);
    std::string path = "/tmp/SliceMgrBench_torus_" + std::to_string(getpid()) + ".stl";

    HeldTorus() {
        fixtures::WriteFile(path, fixtures::BinaryStl(mesh));
        for (const Vertex& v : mesh.vertices)
            points.insert(points.end(), {v.x, v.y, v.z});
        for (const auto& t : mesh.triangles)
            corners.insert(corners.end(), t.begin(), t.end());
        SetHeldMeshSource([this](const std::string& asked, HeldMesh& held) {
            if (asked != path)
                return false;
            held.vertices = points.data();
            held.vertexCount = int32_t(mesh.vertices.size());
            held.corners = corners.data();
            held.facetCount = int32_t(mesh.triangles.size());
            held.keep = hold;
            return true;
        });
    }
    ~HeldTorus() { std::remove(path.c_str()); }
};

HeldTorus& Torus() {
    static HeldTorus torus;
    return torus;
}

struct Footprint {
    int result = 0;
    std::vector<float> transform;
    std::vector<uint16_t> upper;
};

// A placement's footprint of the held torus, turned a quarter about z and
// moved as an insert places it.
Footprint PlaceTorus(bool copied) {
    const float matrix[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 20, 30, 0, 1};
    SliceProperties p = fixtures::Props(0.5, 0.5, 0.03);
    CSliceMgr mgr;
    mgr.SetFootprintOnly(true);
    int layers = 0;
    Footprint f;
    if (copied) {
        auto db = std::make_unique<Database>(1);
        if (db->ReadModelMesh(Torus().path.c_str()) != Database::kRead)
            return f;
        f.result = mgr.PrepareModel(std::move(db), layers, matrix, &p, 100, 0, 0, 200, true, false,
                                    false, 0, 0, 0);
    } else {
        f.result = mgr.LoadMeshModel(Torus().path.c_str(), layers, matrix, &p, true, 200);
    }
    f.transform.assign(mgr.GetTansformMatrix(), mgr.GetTansformMatrix() + 16);
    if (const CZBuffer* z = mgr.GetZBuf(); f.result == 1 && z && z->m_pUpper)
        f.upper.assign(z->m_pUpper.get(),
                       z->m_pUpper.get() + std::size_t(z->m_Width) * std::size_t(z->m_Height));
    return f;
}

void BM_HeldMeshFootprint(benchmark::State& state) {
    const bool copied = state.range(0) == 1;
    state.SetLabel(copied ? "copied" : "held");
    const Footprint held = PlaceTorus(false), copy = PlaceTorus(true);
    if (held.result != 1 || copy.result != 1 || held.transform != copy.transform ||
        held.upper != copy.upper) {
        state.SkipWithError("the held mesh and its copy give different footprints");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PlaceTorus(copied).result);
    state.counters["triangles"] = double(Torus().mesh.triangles.size());
    state.counters["frame_cells"] = double(held.upper.size());
}

} // namespace

BENCHMARK(BM_FullPreparation)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HeldMeshFootprint)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

BENCHMARK_MAIN();
