// The widening passes of the height maps on the 1-million-triangle model of
// the Z-buffer benchmark (8 x 8 floating spheres of 8 mm over 146 x 146 mm)
// at 600 x 600 dpi and 28 um, one core: model thickening (general, Style 1,
// upright walls), the carpet, the insertion heights, and the whole mesh
// preparation with model thickening, carpet and insertion.
//
// Each pass is checked once against the spheres before timing. Memory: before
// the checked run the freed heap goes back to the system and the process's
// high-water mark is reset (/proc/self/clear_refs), so pass_extra_MB is what
// the pass needs beyond the memory held before it (also given in Z-buffers of
// this frame); rss_peak_MB is getrusage's peak of the whole process.
#include "SolidSlicer/Database.h"
#include "SolidSlicer/SliceProperties.h"
#include "ZBuffer.h"
#include "ZBufferBenchSetUp.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace zbench;

constexpr double kThicken = 0.3; // mm of model thickening
constexpr double kCarpet = 0.5;  // mm of carpet distance
constexpr uint16_t kCarpetLayers = 4;
constexpr double kInsertDist = 0.6; // mm
constexpr double kOutline = 0.2;    // mm

SliceProperties FrameProps(int width, int height) {
    SliceProperties p;
    p.Width = width;
    p.Height = height;
    p.PixelSizeX = p.PixelSizeY = kPixel;
    p.LayerThickness = kLayer;
    p.ModelId = 1;
    return p;
}

struct Model {
    Database db;
    std::unique_ptr<CZBuffer> z;
    std::vector<uint16_t> upperFilled;
    int layers = 0;
    int width = 0, height = 0;

    Model() {
        LoadSphereField(db);
        width = FieldWidth();
        height = FieldHeight();
        layers = LayersOf(db);
        z = std::make_unique<CZBuffer>(FrameProps(width, height));
        z->m_LayerCount = layers;
        z->ResetUpper(width, height);
        z->FillUpper(db, width, height, 0, 0, kPixel, kPixel, z->m_pUpper.get());
        upperFilled.assign(z->m_pUpper.get(), z->m_pUpper.get() + Cells());
    }

    std::size_t Cells() const { return std::size_t(width) * height; }
    double OneMapMb() const { return Cells() * 2 / (1024.0 * 1024.0); }
    void Restore() { std::copy(upperFilled.begin(), upperFilled.end(), z->m_pUpper.get()); }
    uint16_t At(const uint16_t* map, double x, double y) const {
        return map[std::size_t(y / kPixel) * width + std::size_t(x / kPixel)];
    }
};

Model& TheModel() {
    static Model model;
    return model;
}

// A point half the thickening beside a sphere's outline gets the height of
// the sphere within the thickening of it: at least the equator, at most the
// surface half the thickening (and a pixel and a half of rounding) inside the
// outline. Further out stands nothing, or the carpet.
bool ThickenedAroundTheSpheres(const Model& m, const uint16_t* upper, uint16_t outside = 0) {
    const double inset = kThicken / 2 + 1.5 * kPixel;
    const double rise = std::sqrt(2 * kRadius * inset - inset * inset);
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            const double x = SphereX(i), y = SphereX(j), equator = SphereZ(i, j) / kLayer;
            const double highest = std::ceil((SphereZ(i, j) + rise) / kLayer) + 1;
            const uint16_t beside = m.At(upper, x + kRadius + kThicken / 2, y);
            const uint16_t beyond = m.At(upper, x + kRadius + 2 * kThicken, y);
            if (beside < equator - 1 || beside > highest || beyond != outside) {
                std::fprintf(stderr, "sphere %d,%d: equator %.1f beside %d beyond %d\n", i, j,
                             equator, beside, beyond);
                return false;
            }
        }
    return true;
}

bool CarpetAroundTheSpheres(const Model& m, const uint16_t* upper, double inner, double outer) {
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            const double x = SphereX(i), y = SphereX(j);
            if (m.At(upper, x + kRadius + inner, y) != kCarpetLayers ||
                m.At(upper, x + kRadius + outer, y) != 0 ||
                m.At(upper, x, y) != m.At(m.upperFilled.data(), x, y))
                return false;
        }
    return true;
}

// Under each sphere's lowest point the underside holds 1 + its layer; the
// erosions there lower it by the kernels' full heights.
bool InsertionUnderTheSpheres(const Model& m, const CZBuffer& z) {
    const int outer = int((kInsertDist - kOutline) / kLayer + 0.5);
    const int outline = int(kOutline / kLayer + 0.5);
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            const double x = SphereX(i), y = SphereX(j);
            const int underside = 1 + int(std::ceil((SphereZ(i, j) - kRadius) / kLayer));
            const int top = m.At(z.m_pInsertTop.get(), x, y);
            const int bottom = m.At(z.m_pUnderside.get(), x, y);
            if (std::abs(top - (underside - outer)) > 1 || bottom != top - outline) {
                std::fprintf(stderr, "sphere %d,%d: underside %d top %d bottom %d\n", i, j,
                             underside, top, bottom);
                return false;
            }
        }
    return true;
}

void Report(benchmark::State& state, const Model& m, double extraMb) {
    state.counters["rss_peak_MB"] = ProcessPeakMb();
    state.counters["zbuffer_MB"] = m.OneMapMb();
    if (extraMb >= 0) {
        state.counters["pass_extra_MB"] = extraMb;
        state.counters["pass_extra_in_zbuffers"] = extraMb / m.OneMapMb();
    }
    state.counters["cells"] = double(m.Cells());
}

// Restores the filled upper map before every run; `check` sees the result of
// the first.
template <typename Pass, typename Check>
void RunOnUpper(benchmark::State& state, Pass pass, Check check) {
    Model& m = TheModel();
    m.Restore();
    const double extra = ExtraMemoryOfOneRun([&] { pass(m); });
    if (!check(m)) {
        state.SkipWithError("the pass disagrees with the spheres");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        m.Restore();
        state.ResumeTiming();
        pass(m);
        benchmark::ClobberMemory();
    }
    Report(state, m, extra);
}

void BM_ThickenModel(benchmark::State& state) {
    RunOnUpper(
        state,
        [](Model& m) { m.z->ThickenModel(kThicken, kThicken, 0, 0, m.z->m_pUpper.get(), 0, 0, 0); },
        [](Model& m) { return ThickenedAroundTheSpheres(m, m.z->m_pUpper.get()); });
}

void BM_ThickenModelStyle1(benchmark::State& state) {
    RunOnUpper(
        state, [](Model& m) { m.z->ThickenModelStyle1(kThicken, kThicken, 0, 0, 0.3, 0, 0.1); },
        [](Model& m) { return ThickenedAroundTheSpheres(m, m.z->m_pUpper.get()); });
}

// Upright walls thinner than 0.3 mm are found only where a sphere's outline
// turns (its silhouette's tips along rows and columns); the pass only raises
// cells, and nothing further than the allowed thickness from a sphere.
bool WidenedOnlyNearTheSpheres(const Model& m, const uint16_t* upper) {
    for (std::size_t i = 0; i < m.Cells(); ++i)
        if (upper[i] < m.upperFilled[i])
            return false;
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j) {
            const double x = SphereX(i), y = SphereX(j);
            if (m.At(upper, x + kRadius + 0.3 + 2 * kPixel, y) != 0 ||
                m.At(upper, x, y + kRadius + 0.3 + 2 * kPixel) != 0 ||
                m.At(upper, x, y) != m.At(m.upperFilled.data(), x, y))
                return false;
        }
    return true;
}

void BM_ThickenVerticalWalls(benchmark::State& state) {
    RunOnUpper(
        state, [](Model& m) { m.z->ThickenVerticalWalls(kThicken, kThicken, 0.3, 1.0); },
        [](Model& m) { return WidenedOnlyNearTheSpheres(m, m.z->m_pUpper.get()); });
}

void BM_ThickenCarpet(benchmark::State& state) {
    RunOnUpper(
        state, [](Model& m) { m.z->ThickenCarpet(kCarpet, kCarpet, kCarpetLayers); },
        [](Model& m) {
            return CarpetAroundTheSpheres(m, m.z->m_pUpper.get(), kCarpet / 2, 2 * kCarpet);
        });
}

SliceProperties InsertionProps(const Model& m) {
    SliceProperties p = FrameProps(m.width, m.height);
    p.Insertion = 1;
    p.InsertDist = float(kInsertDist);
    p.OutlineThickness = kOutline;
    p.SlopeAngle = 45;
    return p;
}

void BM_Insertion(benchmark::State& state) {
    Model& m = TheModel();
    m.Restore();
    const SliceProperties p = InsertionProps(m);
    // Arrays of an earlier run would be reused; measure from none.
    m.z->m_pUnderside.reset();
    m.z->m_pInsertTop.reset();
    const double extra = ExtraMemoryOfOneRun([&] { m.z->SetUpInsertion(m.db, p); });
    if (!m.z->m_Insertion || !InsertionUnderTheSpheres(m, *m.z)) {
        state.SkipWithError("insertion heights disagree with the spheres");
        return;
    }
    for (auto _ : state) {
        m.z->SetUpInsertion(m.db, p);
        benchmark::ClobberMemory();
    }
    Report(state, m, extra);
}

void BM_PrepareModel(benchmark::State& state) {
    Model& m = TheModel();
    m.z->m_pUnderside.reset();
    m.z->m_pInsertTop.reset();
    SliceProperties p = InsertionProps(m);
    p.ThickenModelX = p.ThickenModelY = float(kThicken);
    p.CarpetThicken = float(kCarpet + kThicken); // the carpet reaches 0.5 mm beyond the thickening
    p.CarpetLayers = kCarpetLayers - 1;
    auto prepare = [&](std::unique_ptr<CZBuffer>& z) {
        SliceProperties q = p;
        z = std::make_unique<CZBuffer>(q);
        z->PrepareModel(m.db, q, m.layers, 200);
    };
    std::unique_ptr<CZBuffer> z;
    const double extra = ExtraMemoryOfOneRun([&] { prepare(z); });
    if (!ThickenedAroundTheSpheres(m, z->m_pUpper.get(), kCarpetLayers) ||
        // Beyond the band but short of the next sphere's (2 mm away).
        !CarpetAroundTheSpheres(m, z->m_pUpper.get(), kThicken + kCarpet / 2, 1.0) ||
        !InsertionUnderTheSpheres(m, *z)) {
        state.SkipWithError("prepared height maps disagree with the spheres");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        z.reset();
        state.ResumeTiming();
        prepare(z);
        benchmark::ClobberMemory();
    }
    Report(state, m, extra);
    state.counters["triangles"] = m.db.m_nTriangles;
}

BENCHMARK(BM_ThickenModel)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ThickenModelStyle1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ThickenVerticalWalls)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ThickenCarpet)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Insertion)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PrepareModel)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
