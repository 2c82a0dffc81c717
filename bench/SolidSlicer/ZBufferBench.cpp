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
#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"
#include "ZBuffer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr double kPixel = 25.4 / 600;
constexpr double kLayer = 0.028;
constexpr int kGrid = 8;           // spheres per row and column
constexpr double kSpacing = 18.0;  // mm between sphere centres
constexpr double kRadius = 8.0;    // mm
constexpr double kMargin = 1.0;    // mm of frame around the field
constexpr double kThicken = 0.3;   // mm of support thickening
constexpr double kSteepAngle = 45; // degrees of the vertical fill

double ProcessPeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The high-water mark of this process since the last reset, or -1 when the
// kernel does not say.
double HighWaterMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

double CurrentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

bool ResetHighWater() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear);
}

double SphereZ(int i, int j) {
    return kRadius + 2 + 3.0 * ((i * 3 + j * 5) % 7);
}
double SphereX(int i) {
    return kMargin + kRadius + 1 + kSpacing * i;
}

struct Model {
    Database db;
    std::unique_ptr<CZBuffer> z;
    std::vector<uint16_t> lowerFilled; // the lower map as filled, before thickening
    int layers = 0;

    Model() {
        fixtures::Mesh field;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j)
                fixtures::Append(field, fixtures::MakeSphere(SphereX(i), SphereX(j), SphereZ(i, j),
                                                             kRadius, 128, 64));
        fixtures::Load(db, field);
        db.m_dOriginX = db.m_dOriginY = 0;
        db.QuantizeVertices(float(kPixel / 2), float(kPixel / 4), float(kLayer / 2),
                            float(kLayer / 2));
        const double extent = 2 * kMargin + kSpacing * kGrid;
        z = std::make_unique<CZBuffer>();
        z->m_Width = (int(std::ceil(extent / kPixel)) + 31) & ~31;
        z->m_Height = int(std::ceil(extent / kPixel));
        z->m_PixelX = z->m_PixelY = kPixel;
        z->m_LayerT = kLayer;
        double minX, maxX, minY, maxY, minZ, maxZ;
        db.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
        layers = int(maxZ / kLayer + 1.49);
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

// Frees what the heap holds, resets the high-water mark and runs the pass
// once; returns the memory the pass needed beyond what was held before it, or
// -1 when the kernel cannot say.
template <typename Pass> double ExtraMemoryOfOneRun(Model& m, Pass pass) {
    malloc_trim(0);
    const double before = CurrentMb();
    const bool reset = ResetHighWater();
    pass(m);
    return reset ? HighWaterMb() - before : -1;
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
    const double extra = ExtraMemoryOfOneRun(m, pass);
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
    const double extra = ExtraMemoryOfOneRun(m, pass);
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
