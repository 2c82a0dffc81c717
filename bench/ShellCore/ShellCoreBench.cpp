// Shelling a stack of layer bitmaps: time per layer and peak memory of the
// simple shell model (3 nested shells of 0.3 mm at 600 x 600 dpi and 28 um
// layers) and of the wall shell model, on a cup with a forest of pillars.
// Layers are drawn as they are fed, so the figures are the models' own.
#include "ShellCore/ShellManager.h"
#include "ShellCore/ShellModel.h"
#include "ShellOracle.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace ShellLib;
using ShellTest::Bitmap;

namespace {

constexpr float kDpiXY = 600.0f;
constexpr float kDpiZ = 25.4f / 0.028f;

void FillSpan(uint8_t* row, int x0, int x1) {
    for (int x = x0; x <= x1; ++x)
        row[x / 8] |= uint8_t(0x80 >> (x % 8));
}

// The cup: a wall between two circles that move with the layer, and pillars
// inside it; every layer of the stack differs from its neighbours. Drawn span
// by span: pixel centres within the circles.
void DrawCup(Bitmap& b, int layer, int layers) {
    b.Clear();
    const int w = b.Width();
    const int h = b.Height();
    const double cx = w / 2.0, cy = h / 2.0;
    const double scale = std::min(w, h) / 2400.0;
    const double outer = (1100 - 1.5 * layer * 100.0 / layers) * scale;
    const double inner = (780 + 2.0 * layer * 100.0 / layers) * scale;
    const double pillar = (12 + 6 * std::sin(layer * 0.15)) * scale;
    const double pitch = 90 * scale;
    const double field = inner - 2 * pillar; // pillars stay clear of the wall
    const int rowBytes = b.RowWords() * 4;
    // Columns whose centre lies within half-width hw of centre c.
    auto span = [&](uint8_t* row, double c, double hw) {
        const int x0 = std::max(0, int(std::ceil(c - hw - 0.5)));
        const int x1 = std::min(w - 1, int(std::floor(c + hw - 0.5)));
        if (x0 <= x1)
            FillSpan(row, x0, x1);
    };
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.MutableBytes() + std::size_t(y) * rowBytes;
        const double dy = y + 0.5 - cy;
        if (std::abs(dy) <= outer) {
            const double ho = std::sqrt(outer * outer - dy * dy);
            if (std::abs(dy) >= inner) {
                span(row, cx, ho);
            } else {
                const double hi = std::sqrt(inner * inner - dy * dy);
                const int x0 = std::max(0, int(std::ceil(cx - ho - 0.5)));
                const int x1 = std::min(w - 1, int(std::ceil(cx - hi - 0.5)) - 1);
                if (x0 <= x1)
                    FillSpan(row, x0, x1);
                const int x2 = std::max(0, int(std::floor(cx + hi - 0.5)) + 1);
                const int x3 = std::min(w - 1, int(std::floor(cx + ho - 0.5)));
                if (x2 <= x3)
                    FillSpan(row, x2, x3);
            }
        }
        const double py = std::remainder(dy, pitch);
        if (std::abs(py) > pillar)
            continue;
        const double hw = std::sqrt(pillar * pillar - py * py);
        const double rowCentre = dy - py;
        for (double px = -std::floor(field / pitch) * pitch; px <= field; px += pitch)
            if (px * px + rowCentre * rowCentre <= field * field)
                span(row, cx + px, hw);
    }
}

long ReadStatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// Resets the peak resident size, so that the next peak is this run's own.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

ShellJob ThreeShells() {
    const int counts[] = {3};
    const float t[] = {0.3f, 0.3f, 0.3f};
    return ShellJob(1, counts, t);
}

WallCoatJob ThreeCoats() {
    WallCoatJob job;
    job.m_nLevelCount = 2;
    job.m_fLevelBounds[0] = 0.4f;
    job.m_fLevelBounds[1] = 0.8f;
    job.m_nCount = 3;
    for (int i = 0; i < 3; ++i) {
        WallCoatSide& side = job.m_Entries[i].m_Sides[0];
        side.m_bCheckWall = i < 2;
        side.m_Thickness = {0.3f, 0.3f, 0.3f};
        side.m_LevelThickness[0] = {0.1f, 0.1f, 0.1f};
        side.m_LevelThickness[1] = {0.2f, 0.2f, 0.2f};
    }
    return job;
}

// Feeds and shells the whole stack as the slicer does. Layers are drawn into
// a scratch bitmap when put; only the current one is kept.
template <class Job>
bool ShellStack(ShellManager& manager, const Job& job, int width, int height, int layers,
                std::vector<std::vector<Bitmap>>* keep, double* seconds = nullptr) {
    using Clock = std::chrono::steady_clock;
    Clock::duration spent{};
    auto timed = [&](auto&& call) {
        const auto start = Clock::now();
        const bool ok = call();
        spent += Clock::now() - start;
        return ok;
    };
    std::unique_ptr<ShellModel> owner;
    timed([&] {
        owner = std::make_unique<ShellModel>(&manager, job, width, height, layers, false);
        return true;
    });
    ShellModel& model = *owner;
    const int z = model.GetZLookupHeight();
    Bitmap scratch(width, height), current(width, height);
    std::vector<Bitmap> shells(3, Bitmap(width, height));
    uint32_t* out[] = {shells[0].Words(), shells[1].Words(), shells[2].Words()};
    auto put = [&](int t, Bitmap& b) {
        DrawCup(b, t, layers);
        return timed([&] { return model.PutModelSlice(t, 0, b.Words()); });
    };
    for (int s = 0; s < layers; ++s) {
        timed([&] {
            model.PrepareSlice(s);
            return true;
        });
        if (s == 0) {
            for (int t = 0; t <= std::min(layers - 1, z); ++t)
                if (!put(t, scratch))
                    return false;
        } else if (!put(s + z < layers ? s + z : s, scratch)) {
            return false;
        }
        if (!put(s, current) || !timed([&] { return model.ShellSlice(s, out); }))
            return false;
        if (keep)
            keep->push_back(shells);
        benchmark::DoNotOptimize(shells[0].Words());
    }
    if (seconds)
        *seconds = std::chrono::duration<double>(spent).count();
    return true;
}

// Shells 0 and 1 sample every layer and column: equal to the brute force.
// Shell 2 reaches 32 layers deep and is sampled coarsely: within two pixels
// and three layers of the true ellipsoidal distance.
std::string CheckAgainstOracle() {
    const int width = 160, height = 160, layers = 72;
    ShellManager manager(kDpiXY, kDpiXY, kDpiZ);
    std::vector<std::vector<Bitmap>> got;
    if (!ShellStack(manager, ThreeShells(), width, height, layers, &got))
        return "shelling failed";
    ShellTest::Stack stack;
    for (int l = 0; l < layers; ++l) {
        Bitmap b(width, height);
        DrawCup(b, l, layers);
        stack.push_back(std::move(b));
    }
    const ShellTest::Resolution res{kDpiXY, kDpiXY, kDpiZ};
    for (int c = 0; c < layers; ++c) {
        Bitmap cumulative(width, height);
        for (int j = 0; j < 2; ++j) {
            const float t = 0.3f * float(j + 1);
            ShellTest::PassRules rules;
            rules.nearEnd = true;
            rules.borderX = rules.borderY = int(std::floor(t / 25.4f * kDpiXY + 0.5f));
            const Bitmap expected = ShellTest::ExpectedShell(
                stack, stack, c, ShellTest::ShellShape({t, t, t}, res), rules);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (expected.Get(x, y) != (got[c][j].Get(x, y) || cumulative.Get(x, y)))
                        return "shell " + std::to_string(j) + " differs at slice " +
                               std::to_string(c);
            cumulative = expected;
        }
        const float t = 0.9f;
        const int a = int(std::floor(t / (25.4f / kDpiZ) + 0.5f));
        if (c <= a || layers - c <= a)
            continue;
        const ShellTest::Thickness inner{t - 2 * res.PixX(), t - 2 * res.PixY(),
                                         t - 3 * res.PixZ()};
        const ShellTest::Thickness outer{t + 2.5f * res.PixX(), t + 2.5f * res.PixY(),
                                         t + 3.5f * res.PixZ()};
        const auto near =
            ShellTest::EllipsoidalDistances(stack, true, c, inner, res, 26, 40, stack[c]);
        const auto far =
            ShellTest::EllipsoidalDistances(stack, true, c, outer, res, 26, 40, stack[c]);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (!stack[c].Get(x, y))
                    continue;
                const std::size_t i = std::size_t(y) * cumulative.PaddedWidth() + x;
                const bool in = got[c][2].Get(x, y) || cumulative.Get(x, y);
                if ((near[i] <= 1.0 && !in) || (far[i] > 1.0 && in))
                    return "shell 2 off the ellipsoid at slice " + std::to_string(c);
            }
    }
    return "";
}

// Time of the model's own calls (layers are drawn outside it) and the peak
// resident size above what the process held before the model was made.
void Run(benchmark::State& state, bool coats) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const int layers = int(state.range(2));
    ShellManager manager(kDpiXY, kDpiXY, kDpiZ);
    long baselineKb = 0;
    double seconds = 0;
    for (auto _ : state) {
        ResetPeak();
        baselineKb = ReadStatusKb("VmRSS:");
        const bool ok =
            coats ? ShellStack(manager, ThreeCoats(), width, height, layers, nullptr, &seconds)
                  : ShellStack(manager, ThreeShells(), width, height, layers, nullptr, &seconds);
        if (!ok) {
            state.SkipWithError("shelling failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    const long peakKb = ReadStatusKb("VmHWM:");
    state.counters["ms_per_layer"] = seconds * 1000.0 / layers;
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    state.counters["above_start_MB"] = double(peakKb - baselineKb) / 1024.0;
    state.counters["layer_MB"] = double(width) * height / 8 / 1048576.0;
}

void BM_SimpleShells(benchmark::State& state) {
    static const std::string verdict = CheckAgainstOracle();
    if (!verdict.empty()) {
        state.SkipWithError(verdict.c_str());
        return;
    }
    Run(state, false);
}

void BM_WallCoats(benchmark::State& state) {
    Run(state, true);
}

} // namespace

// Memory must follow the shell depth, not the stack height: 100 and 300 layers.
BENCHMARK(BM_SimpleShells)
    ->Args({2400, 2400, 100})
    ->Args({2400, 2400, 300})
    ->Args({6000, 4800, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_WallCoats)
    ->Args({2400, 2400, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

BENCHMARK_MAIN();
