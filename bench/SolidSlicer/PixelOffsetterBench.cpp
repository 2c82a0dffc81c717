// The pixel offsetter's three passes over one full layer of 6000 x 4800
// pixels at 600 x 300 dpi: 15 x 16 tiles, each a support block holding two
// model blocks 6 pixels apart and a thin wall, all fed as contours. Before
// anything is timed, two tiles of the result are checked against the
// row-and-column references of the tests.
#include "PixelOffsetter.h"
#include "PixelOffsetterReference.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

using namespace pixref;

constexpr int kWidth = 6000, kHeight = 4800;
// Both sizes divide the layer exactly (6000 / 400 = 15, 4800 / 300 = 16). With a remainder, the
// integer divisions in TheBench would leave the last columns or rows empty.
constexpr int kTileX = 400, kTileY = 300;
// Pixels are twice as tall as wide, so one length spans half as many rows as columns: the 0.17 mm
// band is about 4 pixels in x but 2 in y.
constexpr double kPx = 25.4 / 600, kPy = 25.4 / 300;

double PeakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB. It is a high-water mark for the whole process and never
    // falls, so a later benchmark also shows the peaks of earlier ones.
    return usage.ru_maxrss / 1024.0;
}

// Lengths are in mm. The offsetter and the references both take their parameters from here, so
// they cannot drift apart; fields not set here keep the defaults of InitArgs.
InitArgs Args() {
    InitArgs s;
    s.width = kWidth;
    s.height = kHeight;
    s.px = kPx;
    s.py = kPy;
    s.band = 0.17;
    s.airGap = 0.1;
    s.minRemainSupport = 0.1;
    s.vacancy = {{0.5, 0.2}, {1.0, 0.3}, {2.0, 0}};
    s.borderDist = 0.05;
    return s;
}

// One tile, relative to its lower left corner: air margin, support block, two
// blocks 6 pixels apart (the air gap is shared between them), a wall of 27
// pixels (1.14 mm, vacancies of 0.3 mm).
std::vector<Fill> Tile(int x, int y) {
    // x1 and y1 are exclusive, as the fill loops in TheBench read them.
    auto at = [&](int x0, int y0, int x1, int y1) { return Rect{x + x0, y + y0, x + x1, y + y1}; };
    // The support block must come first: later fills overwrite earlier ones, which is how the
    // model blocks are cut out of it.
    return {{'s', at(40, 30, 360, 270)},
            {'#', at(100, 60, 220, 140)},
            {'#', at(226, 60, 251, 140)},
            {'#', at(290, 60, 317, 240)}};
}

struct Bench {
    Layer layer;
    std::vector<Contour> contours;
    std::vector<uint8_t> model, support, third;
    PixelOffsetter offsetter;
};

Bench& TheBench() {
    // Built on first use and never freed. The check and the pass benchmarks share this one
    // offsetter and its source bitmaps, so callers must leave the bitmaps unchanged.
    static Bench* bench = [] {
        auto* b = new Bench;
        std::vector<Fill> fills;
        for (int ty = 0; ty < kHeight / kTileY; ++ty)
            for (int tx = 0; tx < kWidth / kTileX; ++tx)
                for (const Fill& f : Tile(tx * kTileX, ty * kTileY))
                    fills.push_back(f);
        b->layer = Layer(kWidth, kHeight);
        for (const Fill& f : fills)
            for (int y = f.r.y0; y < f.r.y1; ++y)
                for (int x = f.r.x0; x < f.r.x1; ++x) {
                    // Both grids are written for each pixel, so the last fill wins and no pixel is
                    // model and support at once.
                    b->layer.model.At(x, y) = f.c == '#';
                    b->layer.support.At(x, y) = f.c == 's';
                }
        // Contours come from the model grid alone; the support block reaches the passes only as
        // bits.
        b->contours = RectangleContours(b->layer.model, kPx, kPy);
        b->model = ToBits(b->layer.model);
        b->support = ToBits(b->layer.support);
        b->third = ToBits(b->layer.merged);
        if (Init(b->offsetter, Args()) != 1) {
            std::fprintf(stderr, "Init failed: %s\n", b->offsetter.Reason().c_str());
            std::exit(1);
        }
        return b;
    }();
    return *bench;
}

// A tile can be judged without its neighbours because its model stays at least 83 pixels (3.5 mm)
// from the tile edge, well beyond the 0.17 mm band.
Layer Crop(const Layer& l, int x0, int y0) {
    Layer c(kTileX, kTileY);
    for (int y = 0; y < kTileY; ++y)
        for (int x = 0; x < kTileX; ++x) {
            c.model.At(x, y) = l.model.At(x0 + x, y0 + y);
            c.support.At(x, y) = l.support.At(x0 + x, y0 + y);
            c.merged.At(x, y) = l.merged.At(x0 + x, y0 + y);
        }
    return c;
}

Grid CropGrid(const Grid& g, int x0, int y0) {
    Grid c(kTileX, kTileY);
    for (int y = 0; y < kTileY; ++y)
        for (int x = 0; x < kTileX; ++x)
            c.At(x, y) = g.At(x0 + x, y0 + y);
    return c;
}

// The three passes on the full layer, two tiles compared with the references.
bool CheckAgainstReference() {
    Bench& b = TheBench();
    const InitArgs s = Args();
    // Each pass is given the source layer, not the result of the pass before, so the expected
    // grids below all start from the same crop.
    const Result outline = RunOnLayer(b.offsetter, Pass::Outline, b.layer, b.contours);
    const Result vacancy = RunOnLayer(b.offsetter, Pass::Vacancy, b.layer, b.contours);
    const Result trim = RunOnLayer(b.offsetter, Pass::Trim, b.layer, b.contours);
    // One tile in the layer's corner and one inside it, at pixel (2800, 2400), where a wrong row
    // stride or contour position would show.
    const int tiles[2][2] = {{0, 0}, {7 * kTileX, 8 * kTileY}};
    for (const auto& t : tiles) {
        const Layer crop = Crop(b.layer, t[0], t[1]);
        const Grid moved = ReferenceOutlineMoved(
            crop, {kPx, kPy, s.band, s.depthLow, s.depthHigh, s.supportLow, s.supportHigh});
        const Grid vac = ReferenceVacancies(crop, {kPx, kPy, s.vacancy, s.borderDist, 0});
        const Grid cleared = ReferenceGapCleared(crop, {kPx, kPy, s.airGap, s.minRemainSupport});
        Grid model = crop.model, receiving = crop.support, vacModel = crop.model,
             gapSupport = crop.support;
        for (std::size_t i = 0; i < model.cells.size(); ++i) {
            // The outline pass turns model pixels into support, so both bitmaps change; a vacancy
            // only removes model and the air gap only removes support.
            model.cells[i] = crop.model.cells[i] && !moved.cells[i];
            receiving.cells[i] = crop.support.cells[i] || moved.cells[i];
            vacModel.cells[i] = crop.model.cells[i] && !vac.cells[i];
            gapSupport.cells[i] = crop.support.cells[i] && !cleared.cells[i];
        }
        // An empty reference counts as a failure, since a pass that did nothing would otherwise
        // match it.
        if (moved.Count() == 0 || vac.Count() == 0 || cleared.Count() == 0 ||
            CropGrid(outline.model, t[0], t[1]) != model ||
            CropGrid(outline.receiving, t[0], t[1]) != receiving ||
            CropGrid(vacancy.model, t[0], t[1]) != vacModel ||
            CropGrid(trim.receiving, t[0], t[1]) != gapSupport) {
            std::fprintf(stderr, "tile at (%d, %d) differs from the reference\n", t[0], t[1]);
            return false;
        }
    }
    return true;
}

void RunTimedPass(benchmark::State& state, Pass pass) {
    Bench& b = TheBench();
    std::vector<uint8_t> m, r, g;
    for (auto _ : state) {
        state.PauseTiming();
        // The passes work in place, so each iteration needs fresh copies; otherwise the second
        // would time an already processed layer. The copying stays outside the timing.
        m = b.model;
        r = b.support;
        g = b.third;
        state.ResumeTiming();
        RunPass(b.offsetter, pass, b.contours, m.data(), r.data(), g.data());
        benchmark::DoNotOptimize(m.data());
    }
    state.counters["contours"] = double(b.contours.size());
    // Counts three images of one byte per pixel, in units of 10^6 bytes, whereas peak_MB is in
    // units of 2^20.
    state.counters["image_MB"] = 3.0 * double(b.offsetter.PixelCount()) / 1e6;
    state.counters["peak_MB"] = PeakMemoryMb();
}

void BM_OutlinePass(benchmark::State& state) {
    RunTimedPass(state, Pass::Outline);
}
void BM_VacancyPass(benchmark::State& state) {
    RunTimedPass(state, Pass::Vacancy);
}
void BM_AirGapPass(benchmark::State& state) {
    RunTimedPass(state, Pass::Trim);
}

// The per-layer initialisation with unchanged parameters (tables kept).
void BM_RepeatedInit(benchmark::State& state) {
    // TheBench has already run Init with the same arguments, so even the first iteration measures
    // the unchanged case. Building Args() is part of the time.
    Bench& b = TheBench();
    for (auto _ : state)
        benchmark::DoNotOptimize(Init(b.offsetter, Args()));
}

// A first initialisation: tables and byte images.
void BM_FirstInit(benchmark::State& state) {
    // A new offsetter per iteration keeps tables from carrying over; its destruction is timed too.
    for (auto _ : state) {
        PixelOffsetter o;
        benchmark::DoNotOptimize(Init(o, Args()));
    }
}

BENCHMARK(BM_OutlinePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VacancyPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AirGapPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedInit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstInit)->Unit(benchmark::kMillisecond);

} // namespace

// A main of its own lets the check run before any benchmark and end the process with status 1 on a
// mismatch, whichever benchmarks the command line selects.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!CheckAgainstReference())
        return 1;
    const PixelOffsetter& o = TheBench().offsetter;
    std::printf("layer %d x %d, byte images %.1f MB (3 x %zu + slack), work lists of %d "
                "pixels, peak %.1f MB after the check\n",
                o.Width(), o.Height(), 3.0 * double(o.PixelCount()) / 1e6, o.PixelCount(),
                o.ListCapacity(), PeakMemoryMb());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
