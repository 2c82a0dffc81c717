// Cutting whole models into layer bitmaps on one core: the tray case (12
// parts over a 254 x 203 mm tray at 600 x 600 dpi and 16 um, about 625 layers
// of 6000 x 4800 pixels) and a finely tessellated sphere. Every layer is cut
// and filled; only one layer is held at a time.
#include "MeshFixtures.h"
#include "Raster.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "TriangleZIndex.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr double kInch = 25.4;

double PeakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct Job {
    fixtures::Mesh mesh;
    Database db;
    std::unique_ptr<TriangleZIndex> index;
    double pixelX = 0, pixelY = 0, layer = 0, originX = 0, originY = 0;
    int width = 0, height = 0, layers = 0;
};

// Prepares a model as the slicer does: grid of half a pixel in x, a quarter
// in y and half a layer in z over a frame of the given size.
void Prepare(Job& job, double dpi, double layer, double frameX, double frameY) {
    fixtures::Load(job.db, job.mesh);
    job.pixelX = job.pixelY = kInch / dpi;
    job.layer = layer;
    double minX, maxX, minY, maxY, minZ, maxZ;
    job.db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
    job.db.m_dOriginX = job.originX = 0;
    job.db.m_dOriginY = job.originY = 0;
    job.db.QuantizeVertices(float(job.pixelX / 2), float(job.pixelY / 4), float(layer / 2),
                            float(layer / 2));
    job.width = int(std::lround(frameX / job.pixelX));
    job.height = int(std::lround(frameY / job.pixelY));
    job.layers = int(std::trunc((maxZ + layer / 8) / layer)) + 1;
    job.index = std::make_unique<TriangleZIndex>(&job.db);
    job.index->Build(layer, 0);
}

std::unique_ptr<CRaster> CutLayer(Job& job, int layer, SliceSegments& segments) {
    const float height = float(std::max(layer, 1) * job.layer);
    job.index->Advance(height);
    segments.ReserveSegments(job.index->GetActiveCount());
    segments = SliceSegments();
    segments.ReserveSegments(job.index->GetActiveCount());
    job.db.CutLayer(height, job.index->GetActiveCount(), job.index->GetActive(), &segments);
    auto raster = std::make_unique<CRaster>();
    raster->Init(job.width, job.height, job.pixelX, job.pixelY, job.originX, job.originY, 1, 0);
    raster->Rasterize(segments.Segments(), segments.SegmentCount());
    return raster;
}

int64_t CountPixels(const CRaster& r) {
    int64_t n = 0;
    const std::size_t bytes = r.RowBytes() * r.Height();
    for (std::size_t i = 0; i < bytes; ++i)
        n += __builtin_popcount(r.Bits()[i]);
    return n;
}

// Checks one layer against the exact section before anything is timed.
void CheckAgainstSection(benchmark::State& state, Job& job, int layer) {
    job.index->Reset();
    SliceSegments segments;
    auto raster = CutLayer(job, layer, segments);
    const double exact = fixtures::SectionArea(job.mesh, std::max(layer, 1) * job.layer -
                                                             0.25 * job.db.m_dGridStepZ);
    const double got = CountPixels(*raster) * job.pixelX * job.pixelY;
    if (std::fabs(got - exact) > 0.01 * exact)
        state.SkipWithError("layer area differs from the exact section");
    job.index->Reset();
}

void RunAllLayers(benchmark::State& state, Job& job) {
    int64_t pixels = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        job.index->Reset();
        SliceSegments segments;
        for (int layer = 0; layer < job.layers; ++layer) {
            auto raster = CutLayer(job, layer, segments);
            benchmark::DoNotOptimize(raster->Bits());
            if (layer == job.layers / 2)
                pixels = CountPixels(*raster);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["layers"] = job.layers;
    state.counters["triangles"] = double(job.db.m_nTriangles);
    state.counters["ms_per_layer"] = 1e3 * seconds / double(state.iterations()) / job.layers;
    state.counters["layer_MB"] = double(job.width / 8 + 4) * job.height / 1e6;
    state.counters["mid_layer_pixels"] = double(pixels);
    state.counters["peak_MB"] = PeakMemoryMb();
}

// Twelve 50 x 30 x 10 mm parts laid 4 x 3 over a 254 x 203 mm tray.
void BM_TrayOfTwelveParts(benchmark::State& state) {
    static Job job;
    if (job.layers == 0) {
        for (int i = 0; i < 12; ++i) {
            const double cx = 31.75 + 63.5 * (i % 4), cy = 33.8 + 67.7 * (i / 4);
            fixtures::Append(job.mesh, fixtures::MakeEllipsoid(cx, cy, 5, 25, 15, 5, 256, 96));
        }
        Prepare(job, 600, 0.016, 254, 203);
    }
    CheckAgainstSection(state, job, job.layers / 3);
    RunAllLayers(state, job);
}
BENCHMARK(BM_TrayOfTwelveParts)->Unit(benchmark::kMillisecond)->Iterations(1);

// A 50 mm sphere of about a million triangles at 600 x 600 dpi and 28 um.
void BM_MillionTriangleSphere(benchmark::State& state) {
    static Job job;
    if (job.layers == 0) {
        job.mesh = fixtures::MakeSphere(25, 25, 25, 25, 1000, 500);
        Prepare(job, 600, 0.028, 51, 51);
    }
    CheckAgainstSection(state, job, job.layers / 2);
    RunAllLayers(state, job);
}
BENCHMARK(BM_MillionTriangleSphere)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
