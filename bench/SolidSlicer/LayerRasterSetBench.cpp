// The layer raster set over a whole tray model on one core: 12 ellipsoid parts
// of 50 x 30 x 10 mm laid over a 254 x 203 mm tray at 600 x 600 dpi and 16 um
// (about 625 layers of 6016 x 4800 pixels). Every layer is cut and filled as
// the slice manager fills its current layer in full support mode: model,
// support and interface band, the support recomputed under the mode rule, and
// the fine-grid outline ring. One raster set serves every layer.
//
// Memory: the figures held for the whole run (the upper Z-buffer, the shared
// work block, the set's four bitmaps and the outline bitmap) beside the
// process peak; allocations made inside the layer loop are counted through
// the global operator new, and the largest of them shows that no layer
// bitmap is allocated per layer.
#include "LayerRasterSet.h"
#include "MeshFixtures.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "TriangleZIndex.h"
#include "ZBuffer.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/resource.h>

namespace {

std::atomic<bool> g_bCounting{false};
std::atomic<int64_t> g_nAllocations{0};
std::atomic<int64_t> g_nAllocatedBytes{0};
std::atomic<int64_t> g_nLargestAllocation{0};

void NoteAllocation(std::size_t bytes) {
    if (!g_bCounting.load(std::memory_order_relaxed))
        return;
    g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    g_nAllocatedBytes.fetch_add(int64_t(bytes), std::memory_order_relaxed);
    int64_t largest = g_nLargestAllocation.load(std::memory_order_relaxed);
    while (int64_t(bytes) > largest &&
           !g_nLargestAllocation.compare_exchange_weak(largest, int64_t(bytes)))
        ;
}

} // namespace

// Kept out of line: GCC would otherwise pair the inlined malloc and free
// with the new-expressions of the callers and warn about a mismatch.
__attribute__((noinline)) void* operator new(std::size_t bytes) {
    NoteAllocation(bytes);
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t bytes) {
    return operator new(bytes);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr double kInch = 25.4;
constexpr double kDpi = 600;
constexpr double kLayer = 0.016;
constexpr double kTrayX = 254, kTrayY = 203;
constexpr double kInterface = 0.2;   // mm, the interface band
constexpr double kFineOutline = 0.3; // mm, the fine-grid outline beyond it
constexpr double kRx = 25, kRy = 15, kRz = 5;

double PeakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

int64_t CountBits(const uint8_t* bits, std::size_t bytes) {
    int64_t n = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        n += __builtin_popcount(bits[i]);
    return n;
}

struct Tray {
    fixtures::Mesh mesh;
    Database db;
    std::unique_ptr<TriangleZIndex> index;
    std::unique_ptr<CZBuffer> zbuf;
    double pixel = kInch / kDpi;
    int width = 0, height = 0, layers = 0;

    Tray() {
        for (int i = 0; i < 12; ++i) {
            const double cx = 31.75 + 63.5 * (i % 4), cy = 33.8 + 67.7 * (i / 4);
            fixtures::Append(mesh, fixtures::MakeEllipsoid(cx, cy, kRz, kRx, kRy, kRz, 256, 96));
        }
        fixtures::Load(db, mesh);
        db.m_dOriginX = db.m_dOriginY = 0;
        db.QuantizeVertices(float(pixel / 2), float(pixel / 4), float(kLayer / 2),
                            float(kLayer / 2));
        width = int(std::lround(kTrayX / pixel));
        height = int(std::lround(kTrayY / pixel));
        layers = int(std::trunc((2 * kRz + kLayer / 8) / kLayer));
        index = std::make_unique<TriangleZIndex>(&db);
        index->Build(kLayer, 0);

        zbuf = std::make_unique<CZBuffer>();
        zbuf->m_Width = (width + 31) & ~31;
        zbuf->m_Height = height;
        zbuf->m_PixelX = zbuf->m_PixelY = pixel;
        zbuf->m_LayerT = kLayer;
        zbuf->m_LayerCount = layers;
        zbuf->ResetUpper(zbuf->m_Width, zbuf->m_Height);
        zbuf->FillUpper(db, zbuf->m_Width, height, 0, 0, pixel, pixel, zbuf->m_pUpper.get());
        // The slice manager's work block (2 W H + 64 bytes): the Z-buffer's
        // half serves the band's work map, the set's half its byte image.
        zbuf->m_pWork = std::make_unique<uint16_t[]>(std::size_t(zbuf->m_Width) * height + 32);
    }
    uint8_t* Work() const { return reinterpret_cast<uint8_t*>(zbuf->m_pWork.get()); }
    std::size_t LayerBytes() const { return std::size_t(zbuf->m_Width) / 8 * height; }
};

// Fills layer `layer` the way the manager fills its current layer in mode 3.
void FillLayer(Tray& tray, LayerRasterSet& set, uint8_t* outline, int layer) {
    SliceSegments segs;
    const float z = float(std::max(layer, 1) * kLayer);
    tray.index->Advance(z);
    segs.ReserveSegments(tray.index->GetActiveCount());
    tray.db.CutLayer(z, tray.index->GetActiveCount(), tray.index->GetActive(), &segs);
    set.Init(tray.width, tray.height, tray.pixel, tray.pixel, 0, 0, layer, kInterface, 0, 1, 0, 1);
    set.RasterizeLayer(segs, *tray.zbuf, 3, 1);
    set.DiscardSupport();
    set.GetSupport(segs, *tray.zbuf, 3);
    std::memset(outline, 0, tray.LayerBytes());
    set.AddOutlineSupport(tray.pixel, tray.pixel, 0, 0, 1, segs, outline,
                          float(kFineOutline + kInterface));
}

// The model against the exact section, and everything under the parts'
// footprints that is not model (support, band and outline ring) against the
// ellipses' area less the section.
bool CheckLayer(Tray& tray, LayerRasterSet& set, uint8_t* outline, int layer) {
    tray.index->Reset();
    FillLayer(tray, set, outline, layer);
    const double pixelArea = tray.pixel * tray.pixel;
    const double section =
        fixtures::SectionArea(tray.mesh, std::max(layer, 1) * kLayer - 0.25 * tray.db.m_dGridStepZ);
    const double model = double(CountBits(set.ModelBits(), set.Size())) * pixelArea;
    int64_t around = 0;
    for (int32_t i = 0; i < set.Size(); ++i)
        around += __builtin_popcount(set.Support()[i] | set.SecondBits()[i] | outline[i]);
    const double footprint = 12 * std::acos(-1.0) * kRx * kRy;
    const double perimeter = 12 * 2 * std::acos(-1.0) * std::sqrt((kRx * kRx + kRy * kRy) / 2);
    tray.index->Reset();
    return std::fabs(model - section) < 0.01 * section &&
           std::fabs(double(around) * pixelArea - (footprint - section)) <
               2 * perimeter * tray.pixel;
}

void BM_TrayLayerRasterSet(benchmark::State& state) {
    static Tray tray;
    LayerRasterSet set(tray.Work());
    std::unique_ptr<uint8_t[]> outline(new uint8_t[tray.LayerBytes()]);
    if (!CheckLayer(tray, set, outline.get(), tray.layers / 3)) {
        state.SkipWithError("layer differs from the sections and footprints of the parts");
        return;
    }
    double seconds = 0;
    int64_t quarterSupport = 0;
    for (auto _ : state) {
        tray.index->Reset();
        g_nAllocations = 0;
        g_nAllocatedBytes = 0;
        g_nLargestAllocation = 0;
        const auto start = std::chrono::steady_clock::now();
        g_bCounting = true;
        for (int layer = 0; layer < tray.layers; ++layer) {
            FillLayer(tray, set, outline.get(), layer);
            benchmark::DoNotOptimize(set.ModelBits());
            if (layer == tray.layers / 4)
                quarterSupport = CountBits(set.Support(), set.Size());
        }
        g_bCounting = false;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double layerMb = double(tray.LayerBytes()) / 1e6;
    const double cells = double(tray.zbuf->m_Width) * tray.height;
    state.counters["layers"] = tray.layers;
    state.counters["ms_per_layer"] = 1e3 * seconds / double(state.iterations()) / tray.layers;
    state.counters["layer_MB"] = layerMb;
    // Held for the run: upper Z-buffer, work block, four set bitmaps, outline.
    state.counters["held_MB"] = (2 * cells + 2 * cells + 5 * double(tray.LayerBytes())) / 1e6;
    state.counters["peak_MB"] = PeakMemoryMb();
    state.counters["allocs_per_layer"] =
        double(g_nAllocations) / double(state.iterations()) / tray.layers;
    state.counters["alloc_KB_per_layer"] =
        double(g_nAllocatedBytes) / 1e3 / double(state.iterations()) / tray.layers;
    state.counters["largest_alloc_KB"] = double(g_nLargestAllocation) / 1e3;
    state.counters["quarter_layer_support_px"] = double(quarterSupport);
}
BENCHMARK(BM_TrayLayerRasterSet)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
