// Height maps of a 1-million-triangle model at 600 x 600 dpi and 28 um: the
// upper, lower and vertical fills and the support thickening (plain and
// thin-support), one core. The model is a field of 8 x 8 floating spheres
// over 144 x 144 mm, each an overhang whose underside needs support.
//
// Memory: before each benchmark the freed heap goes back to the system and the
// process's high-water mark is reset (/proc/self/clear_refs); the first, checked
// run of the pass then shows what the pass needs beyond the memory held before
// it (pass_extra_MB, and that in Z-buffers), and getrusage gives the peak of the
// whole process over the benchmark (rss_peak_MB: the mesh, the three Z-buffers
// and the pass).
#include "SolidSlicer/Database.h"
#include "ZBuffer.h"
#include "ZBufferBenchSetUp.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zbench;

constexpr double kThicken = 0.3;   // mm of support thickening
constexpr double kSteepAngle = 45; // degrees of the vertical fill

struct Model {
    Database db;
    std::unique_ptr<CZBuffer> z;
    std::vector<uint16_t> lowerFilled; // the lower map as filled, before thickening
    int layers = 0;

    Model() {
        LoadSphereField(db);
        z = std::make_unique<CZBuffer>();
        z->m_Width = FieldWidth();
        z->m_Height = FieldHeight();
        z->m_PixelX = z->m_PixelY = kPixel;
        z->m_LayerT = kLayer;
        layers = LayersOf(db);
        z->m_LayerCount = layers;
        z->ResetUpper(z->m_Width, z->m_Height);
        z->m_pLowerOwned = std::make_unique<uint16_t[]>(Cells());
        z->m_pLower = z->m_pLowerOwned.get();
        z->m_pVertical = std::make_unique<uint16_t[]>(Cells());
    }

    std::size_t Cells() const { return std::size_t(z->m_Width) * z->m_Height; }
    double ZBuffersMb() const { return 3.0 * Cells() * 2 / (1024.0 * 1024.0); }
    uint16_t At(const uint16_t* map, double x, double y) const {
        return map[std::size_t(y / kPixel) * z->m_Width + std::size_t(x / kPixel)];
    }

    void FillUpper() {
        std::fill_n(z->m_pUpper.get(), Cells(), uint16_t(0));
        z->FillUpper(db, z->m_Width, z->m_Height, 0, 0, kPixel, kPixel, z->m_pUpper.get());
    }
    void FillLower() {
        std::fill_n(z->m_pLower, Cells(), uint16_t(0));
        z->FillLower(db, z->m_Width, z->m_Height, 0, 0, kPixel, kPixel, z->m_pLower, 0);
    }
    void FillVertical() {
        std::fill_n(z->m_pVertical.get(), Cells(), uint16_t(0));
        z->FillVertical(db, z->m_Width, z->m_Height, 0, 0, kPixel, kPixel, z->m_pVertical.get(),
                        kSteepAngle, 0);
    }
};

Model& TheModel() {
    static Model model;
    static bool filled = false;
    if (!filled) {
        model.FillUpper();
        model.FillLower();
        model.lowerFilled.assign(model.z->m_pLower, model.z->m_pLower + model.Cells());
        filled = true;
    }
    return model;
}

// Analytic checks of the fills at every sphere's centre, within a layer of the
// exact heights.
bool FillsMatchTheSpheres(Model& m) {
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            const double x = SphereX(i), y = SphereX(j), cz = SphereZ(i, j);
            const double top = std::ceil((cz + kRadius) / kLayer);
            const double bottom = std::ceil((cz - kRadius) / kLayer);
            if (std::fabs(m.At(m.z->m_pUpper.get(), x, y) - top) > 1 ||
                std::fabs(m.At(m.z->m_pLower, x, y) - bottom) > 1 ||
                std::fabs(m.At(m.z->m_pVertical.get(), x, y) - bottom) > 1)
                return false;
        }
    return true;
}

// After thickening, support stands just beside every sphere (inside the
// thickening distance) at the height of the underside's outermost pixels,
// which lie up to sqrt(2 r pixel) = 0.82 mm (30 layers) below the equator;
// nothing stands further out.
bool SupportSurroundsTheSpheres(Model& m) {
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            const double x = SphereX(i), y = SphereX(j), cz = SphereZ(i, j);
            const double equator = cz / kLayer;
            const uint16_t beside = m.At(m.z->m_pLower, x + kRadius + kThicken / 2, y);
            const uint16_t beyond = m.At(m.z->m_pLower, x + kRadius + 2 * kThicken, y);
            if (beside > equator + 1 || beside < equator - 31 || beyond != 0) {
                std::fprintf(stderr, "sphere %d,%d: equator %.1f beside %d beyond %d\n", i, j,
                             equator, beside, beyond);
                return false;
            }
        }
    return true;
}

void Report(benchmark::State& state, Model& m, double extraMb) {
    const double oneMap = m.ZBuffersMb() / 3;
    state.counters["zbuffers_MB"] = m.ZBuffersMb();
    state.counters["rss_peak_MB"] = ProcessPeakMb();
    if (extraMb >= 0) {
        state.counters["pass_extra_MB"] = extraMb;
        state.counters["pass_extra_in_zbuffers"] = extraMb / oneMap;
    }
    state.counters["triangles"] = m.db.m_nTriangles;
}

template <typename Pass> void RunFill(benchmark::State& state, Pass pass) {
    Model& m = TheModel();
    m.FillVertical();
    const double extra = ExtraMemoryOfOneRun([&] { pass(m); });
    if (!FillsMatchTheSpheres(m)) {
        state.SkipWithError("height maps disagree with the spheres");
        return;
    }
    for (auto _ : state) {
        pass(m);
        benchmark::ClobberMemory();
    }
    Report(state, m, extra);
}

void BM_FillUpper(benchmark::State& state) {
    RunFill(state, [](Model& m) { m.FillUpper(); });
}
void BM_FillLower(benchmark::State& state) {
    RunFill(state, [](Model& m) { m.FillLower(); });
}
void BM_FillVertical(benchmark::State& state) {
    RunFill(state, [](Model& m) { m.FillVertical(); });
}

template <typename Pass> void RunThickening(benchmark::State& state, Pass pass) {
    Model& m = TheModel();
    std::copy(m.lowerFilled.begin(), m.lowerFilled.end(), m.z->m_pLower);
    const double extra = ExtraMemoryOfOneRun([&] { pass(m); });
    if (!SupportSurroundsTheSpheres(m)) {
        state.SkipWithError("support does not surround the spheres");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(m.lowerFilled.begin(), m.lowerFilled.end(), m.z->m_pLower);
        state.ResumeTiming();
        pass(m);
        benchmark::ClobberMemory();
    }
    Report(state, m, extra);
}

void BM_ThickenSupport(benchmark::State& state) {
    RunThickening(state, [](Model& m) { m.z->ThickenSupport(kThicken, kThicken, false); });
}

void BM_ThickenThinSupport(benchmark::State& state) {
    RunThickening(state, [](Model& m) { m.z->ThickenThinSupport(kThicken, 0.4, 0.8, 1.0, 200.0); });
}

BENCHMARK(BM_FillUpper)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FillLower)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FillVertical)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ThickenSupport)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ThickenThinSupport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
