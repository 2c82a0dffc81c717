// Tray layer composition against slicing alone: the slicer's twelve-part
// tray case (50 x 30 x 10 mm ellipsoids) laid out on a tray scene file, at
// 600 x 300 dpi and 16 um. BM_SliceOnly prepares and slices the twelve
// models straight through the slicer (the models taken from a shared
// counter); BM_ComposeTray prepares the tray through the engine and composes
// every tray layer, on request or with each model rendering 1 to 16 layers
// ahead. Both run on 1 thread and on all cores and report layers per second,
// the CPU time of all threads and the peak memory; the composed run also
// reports how long the preparation took (inside the timed run, as the
// slicers' Init is in BM_SliceOnly), the CPU time of the composing thread
// after it (placing the models' layers into the tray planes, settling the
// planes) and how much the composition adds to slicing on as many threads.
// BM_PrepareTray times the preparation alone and BM_InitOnly the slicers'
// own preparation of the same models (BM_SliceOnly without the slicing).
// Both repeat: after the first round the heap holds the blocks they ask
// for, while the composed run's single preparation faults its pages in.
// BM_SliceOnlyTall and BM_ComposeTallTray do the same with every model
// twice as tall (20 mm): their peak memory is read against the normal tray's.
#include "ComposeSliceProperties.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "PeakMemory.h"
#include "TrayFixtures.h"

#include "SolidSlicer/SolidSlicer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr float kLayer = 0.016f;

using benchmemory::PeakMemoryMb;
using benchmemory::ResetPeakMemory;

// CPU seconds of every thread of the process so far: on a shared machine the
// wall time follows the load, the CPU time much less.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of the calling thread so far.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Tray {
    fixtures::TempDir dir;
    std::string path;
    std::vector<trayfixtures::Node> nodes;
};

// The tray; `tall`: the same tray with every model twice as tall (as many
// triangles, twice the layers), to show what the height costs in memory.
Tray& TheTray(bool tall = false) {
    static Tray trays[2];
    Tray& tray = trays[tall ? 1 : 0];
    if (tray.nodes.empty()) {
        // Twelve files of one part: twelve slicers, as twelve different parts
        // would need (copies of one file would share one slicer).
        const double rz = tall ? 10 : 5;
        const std::string part =
            fixtures::BinaryStl(fixtures::MakeEllipsoid(25, 15, rz, 25, 15, rz, 256, 96));
        for (int i = 0; i < 12; ++i) {
            const std::string name = "part" + std::to_string(i) + ".stl";
            fixtures::WriteFile(tray.dir.Path(name), part);
            trayfixtures::Node n(name.c_str());
            trayfixtures::Translate(n, float(31.75 + 63.5 * (i % 4) - 25),
                                    float(33.8 + 67.7 * (i / 4) - 15), 0);
            tray.nodes.push_back(n);
        }
        tray.path = tray.dir.Path("tray.vtf");
        trayfixtures::WriteTray(tray.path, tray.nodes);
    }
    return tray;
}

int Threads(int arg) {
    return arg > 0 ? arg : int(std::max(1u, std::thread::hardware_concurrency()));
}

// Seconds of BM_SliceOnly per tray (normal, tall) and thread count, for the
// ratio.
std::map<std::pair<bool, int>, double>& SliceSeconds() {
    static std::map<std::pair<bool, int>, double> seconds;
    return seconds;
}

int SliceModel(const std::string& path, const float* matrix, bool slice = true) {
    const MainFrame_Var r = trayfixtures::Record(kLayer);
    SliceProperties props;
    ComposeSliceProperties(props, r, 0, 0, false, 0, 0, 0, SliceComposeSettings{});
    float m[16];
    std::copy(matrix, matrix + 16, m);
    CSolidSlicer slicer;
    if (!slicer.Init(path.c_str(), "", m, &props, 200, false, true))
        return -1;
    if (!slice)
        return slicer.GetNumSlices();
    int bytes = 0, width = 0, rows = 0;
    slicer.GetSliceSize(bytes, width, rows);
    const std::size_t size = std::size_t(bytes);
    std::vector<unsigned char> a(size), b(size), c(size);
    const int layers = slicer.GetNumSlices();
    for (int n = 0; n < layers; ++n) {
        std::fill(a.begin(), a.end(), 0);
        std::fill(b.begin(), b.end(), 0);
        std::fill(c.begin(), c.end(), 0);
        unsigned char* p[3] = {a.data(), b.data(), c.data()};
        if (slicer.GetSlice((float(n) + 0.5f) * kLayer, &p[0], &p[1], &p[2], -1) < 0)
            break;
    }
    return layers;
}

void SliceTray(benchmark::State& state, bool slice, bool tall = false) {
    Tray& tray = TheTray(tall);
    const int threads = Threads(int(state.range(0)));
    int layers = 0;
    double cpu = 0;
    ResetPeakMemory();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        std::atomic<int> next{0}, most{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                for (int i = next++; i < int(tray.nodes.size()); i = next++) {
                    const int n =
                        SliceModel(tray.dir.Path(tray.nodes[i].file), tray.nodes[i].matrix, slice);
                    int seen = most;
                    while (n > seen && !most.compare_exchange_weak(seen, n)) {
                    }
                }
            });
        for (auto& t : pool)
            t.join();
        layers = most;
        cpu = ProcessCpuSeconds() - cpuStart;
        if (slice)
            SliceSeconds()[{tall, threads}] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["threads"] = threads;
    state.counters["tray_layers"] = layers;
    state.counters["cpu_ms"] = cpu * 1000;
    if (slice)
        state.counters["layers_per_s"] = benchmark::Counter(layers, benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMemoryMb();
}

void BM_SliceOnly(benchmark::State& state) {
    SliceTray(state, true);
}

// The slicers' preparation alone (what BM_SliceOnly does before slicing),
// against which BM_PrepareTray's engine preparation is read.
void BM_InitOnly(benchmark::State& state) {
    SliceTray(state, false);
}

void ComposeTray(benchmark::State& state, bool tall) {
    Tray& tray = TheTray(tall);
    const int threads = Threads(int(state.range(0)));
    EngineSettings settings;
    settings.record = trayfixtures::Record(kLayer);
    settings.threads = threads;
    settings.log.writeLog = settings.log.writeDebugLog = 0;
    // Second argument: how many layers each model renders ahead of the one
    // the caller has (0: every layer composed on request).
    settings.composeAhead = state.range(1) != 0;
    settings.aheadLayers = std::max(1, int(state.range(1)));
    int composed = 0;
    double prepared = 0, cpu = 0, own = 0;
    ResetPeakMemory();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        CLayerSectionApp app;
        app.ApplySettings(settings);
        if (!app.PrepareTray(tray.path, false)) {
            state.SkipWithError(app.GetErrorText().c_str());
            return;
        }
        prepared = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        composed = 0;
        const double ownStart = ThreadCpuSeconds();
        for (int s = 0; s < app.NumberOfSlices(); ++s) {
            app.SetCurrentSlice(s);
            composed += app.AssemblyTray();
        }
        own = ThreadCpuSeconds() - ownStart;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = ProcessCpuSeconds() - cpuStart;
        auto slice = SliceSeconds().find({tall, threads});
        if (slice != SliceSeconds().end() && slice->second > 0)
            state.counters["added_pct"] = 100.0 * (seconds - slice->second) / slice->second;
    }
    state.counters["threads"] = threads;
    state.counters["tray_layers"] = composed;
    state.counters["prepare_ms"] = prepared * 1000;
    state.counters["cpu_ms"] = cpu * 1000;
    state.counters["composer_cpu_ms"] = own * 1000;
    state.counters["layers_per_s"] = benchmark::Counter(composed, benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMemoryMb();
}

void BM_ComposeTray(benchmark::State& state) {
    ComposeTray(state, false);
}

// The tray with its models twice as tall: the peak memory stays that of the
// normal tray (the models' slicing windows and one set of planes), whatever
// the height.
void BM_SliceOnlyTall(benchmark::State& state) {
    SliceTray(state, true, true);
}

void BM_ComposeTallTray(benchmark::State& state) {
    ComposeTray(state, true);
}

// The tray's preparation alone (scan, models' slicers, planes).
void BM_PrepareTray(benchmark::State& state) {
    Tray& tray = TheTray();
    EngineSettings settings;
    settings.record = trayfixtures::Record(kLayer);
    settings.threads = Threads(int(state.range(0)));
    settings.log.writeLog = settings.log.writeDebugLog = 0;
    double cpu = 0;
    ResetPeakMemory();
    for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds();
        CLayerSectionApp app;
        app.ApplySettings(settings);
        if (!app.PrepareTray(tray.path, false)) {
            state.SkipWithError(app.GetErrorText().c_str());
            return;
        }
        cpu = ProcessCpuSeconds() - cpuStart;
    }
    state.counters["cpu_ms"] = cpu * 1000;
    state.counters["peak_MB"] = PeakMemoryMb();
}

BENCHMARK(BM_PrepareTray)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InitOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SliceOnly)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ComposeTray)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Args({1, 6})
    ->Args({1, 8})
    ->Args({1, 12})
    ->Args({1, 16})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 6})
    ->Args({0, 8})
    ->Args({0, 12})
    ->Args({0, 16})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_SliceOnlyTall)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ComposeTallTray)
    ->Args({1, 4})
    ->Args({1, 8})
    ->Args({1, 16})
    ->Args({0, 4})
    ->Args({0, 8})
    ->Args({0, 16})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
