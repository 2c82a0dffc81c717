// The twelve-part tray (50 x 30 x 10 mm ellipsoids, 600 x 300 dpi, 16 um)
// built to the printer simulator on loopback against its composition alone:
// layers per second on all cores and the peak memory; "build_vs_compose" is
// the build's time over the composition's. The build composes and packs the
// next layers while the printer takes the one before. "first_layer_ms" (the
// composition's preparation and its first layer) is what the build's
// "first_sent_ms" cannot go below.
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
#include <thread>

namespace {

using benchmemory::PeakMemoryMb;
using benchmemory::ResetPeakMemory;

constexpr float kLayer = 0.016f;
double g_ComposeSeconds = 0;

struct Tray {
    fixtures::TempDir dir;
    std::string path;
};

Tray& TheTray() {
    static Tray tray;
    if (tray.path.empty()) {
        tray.path = WriteEllipsoidTray(tray.dir);
    }
    return tray;
}

EngineSettings Settings() {
    EngineSettings s;
    s.record = trayfixtures::Record(kLayer);
    s.log.writeLog = s.log.writeDebugLog = 0;
    return s;
}

void BM_ComposeOnly(benchmark::State& state) {
    int layers = 0;
    double firstLayerMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CLayerSectionApp app;
        app.ApplySettings(Settings());
        if (!app.PrepareTray(TheTray().path, false)) {
            state.SkipWithError(app.GetErrorText().c_str());
            return;
        }
        layers = 0;
        for (int s = 0; s < app.NumberOfSlices(); ++s) {
            app.SetCurrentSlice(s);
            layers += app.AssemblyTray();
            if (layers == 1 && firstLayerMs == 0)
                firstLayerMs = std::chrono::duration<double, std::milli>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
        }
        g_ComposeSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["layers_per_s"] = benchmark::Counter(layers, benchmark::Counter::kIsRate);
    state.counters["first_layer_ms"] = firstLayerMs;
}

// The printer decoding every packet before it asks for the next (as the
// tests' simulator does), or taking the layers as fast as they come
// ("fast_printer": the host's own pace, composition overlapped with sending).
void BM_BuildToSimulator(benchmark::State& state, std::vector<std::string> simArgs) {
    int layers = 0;
    ResetPeakMemory();
    for (auto _ : state) {
        PrinterSimProcess sim(simArgs);
        if (sim.Port() <= 0) {
            state.SkipWithError("the printer simulator did not start");
            return;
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
        if (!build.Build(TheTray().path, options)) {
            state.SkipWithError(app.GetErrorText().c_str());
            return;
        }
        layers = build.LayersSent();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (g_ComposeSeconds > 0)
            state.counters["build_vs_compose"] = seconds / g_ComposeSeconds;
        auto ms = [&](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double, std::milli>(t - start).count();
        };
        state.counters["first_sent_ms"] = ms(firstSent);
        state.counters["last_sent_ms"] = ms(lastSent);
    }
    state.counters["layers_per_s"] = benchmark::Counter(layers, benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMemoryMb();
    state.counters["threads"] = std::thread::hardware_concurrency();
}

BENCHMARK(BM_ComposeOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_BuildToSimulator, decoding_printer, std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_BuildToSimulator, fast_printer, std::vector<std::string>{"--no-decode"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
