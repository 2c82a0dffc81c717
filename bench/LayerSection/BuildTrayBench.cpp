// The twelve-part tray (50 x 30 x 10 mm ellipsoids, 600 x 300 dpi, 16 um)
// built to the printer simulator on loopback against its composition alone:
// layers per second on all cores and the peak memory; "build_vs_compose" is
// the build's time over the composition's. The build composes and packs the
// next layers while the printer takes the one before. "first_layer_ms" (the
// composition's preparation and its first layer) is what the build's
// "first_sent_ms" cannot go below. The "/parts" cases take a tray of twelve
// different parts (twelve files: twelve slicers to prepare and measure) in
// place of twelve copies of one. The time of a case is the build's (from its
// start to the printer's word that the job ended) or the composition's (from
// the engine's start to the last layer composed): the simulator's process
// start and end, and the engine's teardown, are no part of either.
#include "BenchFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "PeakMemory.h"
#include "TrayBuild.h"
#include "TrayFixtures.h"
#include "link/PrinterSimProcess.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using benchmemory::PeakMemoryMb;
using benchmemory::ResetPeakMemory;

constexpr float kLayer = 0.016f;

struct Tray {
    fixtures::TempDir dir;
    std::string path;
    // Seconds of the last composition of this tray alone, for the ratio.
    double composeSeconds = 0;
};

Tray& TheTray() {
    static Tray tray;
    if (tray.path.empty()) {
        tray.path = WriteEllipsoidTray(tray.dir);
    }
    return tray;
}

Tray& PartsTray() {
    static Tray tray;
    if (tray.path.empty())
        tray.path = WriteEllipsoidTray(tray.dir, true);
    return tray;
}

EngineSettings Settings() {
    EngineSettings s;
    s.record = trayfixtures::Record(kLayer);
    s.log.writeLog = s.log.writeDebugLog = 0;
    return s;
}

// One composition of the tray: false when it failed (the state says why).
// `firstLayerMs` gets the time to the first layer composed.
bool ComposeTray(benchmark::State& state, Tray& tray, int& layers, double& firstLayerMs) {
    const auto start = std::chrono::steady_clock::now();
    CLayerSectionApp app;
    app.ApplySettings(Settings());
    if (!app.PrepareTray(tray.path, false)) {
        state.SkipWithError(app.GetErrorText().c_str());
        return false;
    }
    layers = 0;
    for (int s = 0; s < app.NumberOfSlices(); ++s) {
        app.SetCurrentSlice(s);
        const int composed = app.AssemblyTray();
        layers += composed;
        if (composed == 1 && layers == 1)
            firstLayerMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
    }
    tray.composeSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

// `again`: the tray's second job in the process is timed, as a running
// station's later jobs are: the process's first job also pays for the memory
// the system makes for it the first time (in a virtual machine, the host's
// too, which can take a large part of its start).
void ComposeOnly(benchmark::State& state, Tray& tray, bool again = false) {
    int layers = 0;
    double firstLayerMs = 0;
    if (again && !ComposeTray(state, tray, layers, firstLayerMs))
        return;
    for (auto _ : state) {
        if (!ComposeTray(state, tray, layers, firstLayerMs))
            return;
        state.SetIterationTime(tray.composeSeconds);
    }
    state.counters["layers_per_s"] = benchmark::Counter(layers, benchmark::Counter::kIsRate);
    state.counters["first_layer_ms"] = firstLayerMs;
}

void BM_ComposeOnly(benchmark::State& state) {
    ComposeOnly(state, TheTray());
}

// A build's span and when its first and last layers were sent.
struct BuildTimes {
    int layers = 0;
    double seconds = 0, firstSentMs = 0, lastSentMs = 0;
};

// One build of the tray to a simulator started for it: false when it failed
// (the state says why).
bool BuildTray(benchmark::State& state, const std::vector<std::string>& simArgs, Tray& tray,
               BuildTimes& times) {
    PrinterSimProcess sim(simArgs);
    if (sim.Port() <= 0) {
        state.SkipWithError("the printer simulator did not start");
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    CLayerSectionApp app;
    app.ApplySettings(Settings());
    CTrayBuild build(app);
    TrayBuildOptions options;
    options.port = sim.Port();
    // When the first layer left and when the last layer was sent.
    std::chrono::steady_clock::time_point firstSent{}, lastSent{};
    options.progress = [&](int layer, int) {
        lastSent = std::chrono::steady_clock::now();
        if (layer == 1)
            firstSent = lastSent;
    };
    if (!build.Build(tray.path, options)) {
        state.SkipWithError(app.GetErrorText().c_str());
        return false;
    }
    times.layers = build.LayersSent();
    times.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto ms = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - start).count();
    };
    times.firstSentMs = ms(firstSent);
    times.lastSentMs = ms(lastSent);
    return true;
}

// The printer decoding every packet before it asks for the next (as the
// tests' simulator does), or taking the layers as fast as they come
// ("fast_printer": the host's own pace, composition overlapped with sending).
// `again` as for ComposeOnly.
void BuildToSimulator(benchmark::State& state, const std::vector<std::string>& simArgs,
                      Tray& tray, bool again = false) {
    BuildTimes times;
    if (again && !BuildTray(state, simArgs, tray, times))
        return;
    ResetPeakMemory();
    for (auto _ : state) {
        if (!BuildTray(state, simArgs, tray, times))
            return;
        state.SetIterationTime(times.seconds);
        if (tray.composeSeconds > 0)
            state.counters["build_vs_compose"] = times.seconds / tray.composeSeconds;
        state.counters["first_sent_ms"] = times.firstSentMs;
        state.counters["last_sent_ms"] = times.lastSentMs;
    }
    state.counters["layers_per_s"] = benchmark::Counter(times.layers, benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMemoryMb();
    state.counters["threads"] = std::thread::hardware_concurrency();
}

void BM_BuildToSimulator(benchmark::State& state, std::vector<std::string> simArgs) {
    BuildToSimulator(state, simArgs, TheTray());
}

BENCHMARK(BM_ComposeOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(BM_BuildToSimulator, decoding_printer, std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_BuildToSimulator, fast_printer, std::vector<std::string>{"--no-decode"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// Layers of the twelve-part tray composed in order (as a build composes
// them), every 40th taken away with its planes.
std::vector<CLayerPlanes>& PartsLayers() {
    static std::vector<CLayerPlanes> layers;
    if (!layers.empty())
        return layers;
    CLayerSectionApp app;
    app.ApplySettings(Settings());
    if (!app.PrepareTray(PartsTray().path, false))
        throw std::runtime_error(app.GetErrorText());
    for (int s = 0; s < app.NumberOfSlices(); ++s) {
        app.SetCurrentSlice(s);
        if (app.AssemblyTray() != 1)
            throw std::runtime_error("layer not composed: " + app.GetErrorText());
        if (s % 40 != 20)
            continue;
        layers.emplace_back();
        if (!app.TakePlanes(layers.back()))
            throw std::runtime_error("no planes");
    }
    return layers;
}

// Packing the tray's layers in turn on one thread, as each of a build's
// packers does, each plane read only where the composition put pixels
// (bounds:1) or over all the layer's rows that hold any (bounds:0). One
// iteration packs one layer: its CPU time is the packing's per layer.
void PackComposed(benchmark::State& state) {
    std::vector<CLayerPlanes>& layers = PartsLayers();
    const bool bounded = state.range(0) != 0;
    std::vector<SliceLayer> views;
    for (const CLayerPlanes& planes : layers) {
        views.push_back(LayerToPack(planes, 3));
        if (!bounded)
            for (SlicePlaneBound& bound : views.back().bounds)
                bound.known = false;
    }
    SlicePacketOptions options;
    options.parallelPlanes = false;
    CSlicePacker packer, check;
    std::vector<std::uint8_t> frame, whole;
    // Read within the bounds, each layer packs to the frame of a read of
    // every row.
    for (std::size_t k = 0; k < views.size(); ++k) {
        SliceLayer all = views[k];
        all.rowRuns.clear();
        for (SlicePlaneBound& bound : all.bounds)
            bound.known = false;
        if (!packer.Create(views[k], options, kLayer, int(k), false, frame) ||
            !check.Create(all, options, kLayer, int(k), false, whole) || frame != whole) {
            state.SkipWithError("a layer packs to another frame within its bounds");
            return;
        }
    }
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(packer.Create(views[k], options, kLayer, int(k), false, frame));
        k = (k + 1) % views.size();
    }
    state.counters["layers"] = double(views.size());
}

// The tray of different parts, its composition first (the ratio's base).
const bool g_PartsRegistered = [] {
    benchmark::RegisterBenchmark("BM_ComposeOnly/parts",
                                 [](benchmark::State& s) { ComposeOnly(s, PartsTray()); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        "BM_BuildToSimulator/fast_printer/parts",
        [](benchmark::State& s) { BuildToSimulator(s, {"--no-decode"}, PartsTray()); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    // The same two as a running station's second job.
    benchmark::RegisterBenchmark("BM_ComposeOnly/parts/again",
                                 [](benchmark::State& s) { ComposeOnly(s, PartsTray(), true); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        "BM_BuildToSimulator/fast_printer/parts/again",
        [](benchmark::State& s) { BuildToSimulator(s, {"--no-decode"}, PartsTray(), true); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_PackComposed/parts", PackComposed)
        ->ArgName("bounds")
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
