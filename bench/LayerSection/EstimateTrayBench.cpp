// The estimate of the twelve-part tray (the slicer's 50 x 30 x 10 mm
// ellipsoids laid out on a tray scene file, 600 x 300 dpi, 16 um), on one
// core: it runs whenever a user changes the tray. BM_EstimateTray is the
// whole estimate; BM_PassBands, BM_Volumes and BM_PassTimes take its three
// parts apart (the content bands of every check height, the models' volumes
// and the pass and travel times), so the report says where the time goes.
// BM_BuildEstimate is the estimate a build makes between the tray's
// preparation and its first layer, on all cores, of twelve copies of one
// part (/copies) and of twelve different parts (/parts: twelve slicers to
// measure); its CPU column counts every thread.
#include "BenchFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"
#include "TrayScan.h"
#include "estimate/AssemblyOverlap.h"
#include "estimate/BuildEstimate.h"
#include "estimate/JobEstimate.h"
#include "estimate/LayerTimes.h"

#include "_QxScene/QWriteVTF.h"
#include "_QxScene/QxNode_.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace {

constexpr float kLayer = 0.016f;

// The benchmarks' head with the fixture configuration's maintenance and
// material figures.
Machine_Var Machine() {
    Machine_Var m = FixtureHead();
    m.longPurgePeriod = 1800;
    m.longPurgeDuration = 21;
    m.fireAllPeriod = 1200;
    m.fireAllDuration = 2.5f;
    m.EstimHeatingTime = 540;
    m.Materl_Estim_Add_Factor = 5;
    m.Materl_Estim_Div_Factor = 8000;
    m.Materl_Estim_Spprt_Ratio = 0.973;
    m.MYSTERY_FACTOR = 1;
    m.MODEL_EVAP_FACTOR = 1.05f;
    m.SUPPORT_EVAP_FACTOR = 1.025f;
    m.CONDENCE_PARAM = 1.2f;
    return m;
}

struct Tray;
void CheckAgainstTheEllipsoids(Tray& tray);

struct Tray {
    fixtures::TempDir dir;
    CLayerSectionApp app;
    Machine_Var machine = Machine();
    std::unique_ptr<CEngineEstimateModels> models;
    bool ready = false;
};

Tray& TheTray() {
    static Tray tray;
    if (!tray.ready) {
        const std::string path = WriteEllipsoidTray(tray.dir);
        EngineSettings s;
        s.record = trayfixtures::Record(kLayer);
        s.threads = 1;
        s.log.folder = tray.dir.Root();
        s.log.writeLog = s.log.writeDebugLog = 0;
        tray.app.SetNoShowMessages(1);
        tray.app.ApplySettings(s);
        tray.ready = tray.app.PrepareTray(path, false) == 1;
        tray.models = std::make_unique<CEngineEstimateModels>(tray.app);
        if (tray.ready)
            CheckAgainstTheEllipsoids(tray);
    }
    return tray;
}

std::unique_ptr<CJobEstimate> MakeEstimate(Tray& tray) {
    auto e = std::make_unique<CJobEstimate>(tray.machine, tray.app.Settings().record,
                                            EngineEstimateSettings(tray.app, tray.machine));
    e->trayWidth = tray.app.Planes().Width();
    e->trayLines = tray.app.Planes().Height();
    e->numberOfSlices = tray.app.NumberOfSlices();
    return e;
}

// Once before timing: the models' volumes against the ellipsoids' (4/3 pi a b
// c each; with the support column under the lower half, 5/3 pi a b c).
void CheckAgainstTheEllipsoids(Tray& tray) {
    double model = 0, all = 0;
    for (IEstimateModel* m : tray.models->Models()) {
        float channels[kMaxModelChannels] = {}, grid = 0, support = 0;
        m->Volumes(0, 0, channels, 1, grid, support);
        model += channels[0];
        all += channels[0] + grid + support;
    }
    const double abc = std::numbers::pi * 25 * 15 * 5;
    std::printf("model %.0f mm^3 (ellipsoids %.0f), with support %.0f mm^3 (%.0f)\n", model,
                12 * 4.0 / 3 * abc, all, 12 * 5.0 / 3 * abc);
    if (std::fabs(model / (12 * 4.0 / 3 * abc) - 1) > 0.03 ||
        std::fabs(all / (12 * 5.0 / 3 * abc) - 1) > 0.05)
        std::printf("WARNING: the volumes are off the ellipsoids'\n");
}

void BM_EstimateTray(benchmark::State& state) {
    Tray& tray = TheTray();
    if (!tray.ready) {
        state.SkipWithError("the tray could not be prepared");
        return;
    }
    for (auto _ : state) {
        // Fresh views: a set of views measures each slicer once.
        const CEngineEstimateModels views(tray.app);
        auto e = MakeEstimate(tray);
        const JobEstimateResult& r = e->Run(views.Models());
        benchmark::DoNotOptimize(r.timeS);
        state.counters["time_s"] = r.timeS;
        state.counters["check_points"] = r.checkPoints;
    }
}
BENCHMARK(BM_EstimateTray)->Unit(benchmark::kMillisecond);

// The content bands of the heights an estimate looks at (one a step of 100
// layers and ten in each step).
void BM_PassBands(benchmark::State& state) {
    Tray& tray = TheTray();
    if (!tray.ready) {
        state.SkipWithError("the tray could not be prepared");
        return;
    }
    auto e = MakeEstimate(tray);
    e->Run(tray.models->Models(), -1, 0, 1, true);
    for (auto _ : state) {
        const CEngineEstimateModels views(tray.app);
        for (float h = 0.008f; h < 10; h += 0.16f)
            benchmark::DoNotOptimize(e->GetPassRects(views.Models(), h, 1));
    }
}
BENCHMARK(BM_PassBands)->Unit(benchmark::kMillisecond);

void BM_Volumes(benchmark::State& state) {
    Tray& tray = TheTray();
    if (!tray.ready) {
        state.SkipWithError("the tray could not be prepared");
        return;
    }
    auto e = MakeEstimate(tray);
    for (auto _ : state) {
        const CEngineEstimateModels views(tray.app);
        benchmark::DoNotOptimize(e->MaterialsBetween(views.Models(), 0.008f, 0));
    }
}
BENCHMARK(BM_Volumes)->Unit(benchmark::kMillisecond);

// The times of the estimate without the materials.
void BM_PassTimes(benchmark::State& state) {
    Tray& tray = TheTray();
    if (!tray.ready) {
        state.SkipWithError("the tray could not be prepared");
        return;
    }
    for (auto _ : state) {
        const CEngineEstimateModels views(tray.app);
        auto e = MakeEstimate(tray);
        benchmark::DoNotOptimize(e->Run(views.Models(), -1, 0, 1, true).timeS);
    }
}
BENCHMARK(BM_PassTimes)->Unit(benchmark::kMillisecond);

// The tray time of a packing candidate: the twelve parts placed by their
// content at each whole millimetre.
void BM_TrayTimeOfACandidate(benchmark::State& state) {
    Tray& tray = TheTray();
    if (!tray.ready) {
        state.SkipWithError("the tray could not be prepared");
        return;
    }
    std::vector<std::vector<PixelRect>> heights(tray.models->Models().size());
    std::vector<PackedModelLayers> placed(heights.size());
    float top = 0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        IEstimateModel* m = tray.models->Models()[i];
        top = std::max(top, m->Top());
        for (int mm = 0; mm < int(m->Top()); ++mm) {
            PixelRect bands[kMaxBands];
            const int n = m->Bands(mm == 0 ? 0.0001f : float(mm), 0, bands, kMaxBands);
            PixelRect all;
            for (int b = 0; b < n; ++b)
                all = all.IsEmpty() ? bands[b] : all.Union(bands[b]);
            heights[i].push_back(all);
        }
        placed[i].heights = &heights[i];
    }
    const MainFrame_Var& record = tray.app.Settings().record;
    const PixelRect trayRect{0, 0, tray.app.Planes().Width(), tray.app.Planes().Height()};
    for (auto _ : state) {
        CHeadModel head(tray.machine, record);
        head.multiHead = true;
        head.ResetScatter();
        int passes = 0;
        benchmark::DoNotOptimize(EstimateTrayTime(head, placed, trayRect, top, 1, true, &passes));
        state.counters["passes"] = passes;
    }
}
BENCHMARK(BM_TrayTimeOfACandidate)->Unit(benchmark::kMillisecond);

// A tray prepared as a build prepares it: the engine's workers on all cores.
struct BuildTray {
    fixtures::TempDir dir;
    CLayerSectionApp app;
    bool ready = false;
};

BuildTray& TheBuildTray(bool distinct) {
    static BuildTray trays[2];
    BuildTray& tray = trays[distinct ? 1 : 0];
    if (!tray.ready) {
        const std::string path = WriteEllipsoidTray(tray.dir, distinct);
        EngineSettings s;
        s.record = trayfixtures::Record(kLayer);
        s.log.folder = tray.dir.Root();
        s.log.writeLog = s.log.writeDebugLog = 0;
        tray.app.SetNoShowMessages(1);
        tray.app.ApplySettings(s);
        tray.ready = tray.app.PrepareTray(path, false) == 1;
    }
    return tray;
}

// Once before timing: the build's estimate against one made on the calling
// thread alone from fresh views; every figure must be the same.
bool SameAsOnOneThread(BuildTray& tray, const JobEstimateResult& built, const Machine_Var& m) {
    const CEngineEstimateModels views(tray.app);
    EstimateSettings settings = EngineEstimateSettings(tray.app, m);
    settings.trayMinLayerTime = GetLayerDelay(tray.app);
    CJobEstimate e(m, tray.app.Settings().record, std::move(settings));
    e.trayWidth = tray.app.Planes().Width();
    e.trayLines = tray.app.Planes().Height();
    e.numberOfSlices = tray.app.NumberOfSlices();
    const JobEstimateResult& r = e.Run(views.Models());
    return r.timeS == built.timeS && r.passes == built.passes && r.skipped == built.skipped &&
           r.optimised == built.optimised && r.timeTable == built.timeTable &&
           r.checkPoints == built.checkPoints && r.travelTime == built.travelTime &&
           r.materials.model == built.materials.model &&
           r.materials.support == built.materials.support && r.modelVolumes == built.modelVolumes;
}

void BM_BuildEstimate(benchmark::State& state, bool distinct) {
    BuildTray& tray = TheBuildTray(distinct);
    if (!tray.ready) {
        state.SkipWithError("the tray could not be prepared");
        return;
    }
    const Machine_Var machine = Machine();
    {
        CBuildEstimate first(tray.app, machine);
        if (!SameAsOnOneThread(tray, first.Run(), machine))
            std::printf("WARNING: the build's estimate differs from one made on one thread\n");
    }
    for (auto _ : state) {
        CBuildEstimate estimate(tray.app, machine);
        const JobEstimateResult& r = estimate.Run();
        benchmark::DoNotOptimize(r.timeS);
        state.counters["time_s"] = r.timeS;
        state.counters["check_points"] = r.checkPoints;
    }
}
BENCHMARK_CAPTURE(BM_BuildEstimate, copies, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_BuildEstimate, parts, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

// The shrink compensation a tray's preparation makes before its models are:
// the twelve parts' boxes read from their file, the tray's layer time and
// the records compensated.
void BM_LayerTimeScale(benchmark::State& state) {
    Tray& tray = TheTray();
    TrayScan scan;
    if (!tray.ready || !ScanTrayFile(tray.dir.Path("tray.vtf"), scan)) {
        state.SkipWithError("the tray could not be prepared");
        return;
    }
    EngineSettings s = tray.app.Settings();
    s.machine = tray.machine;
    s.record.fScaleFactorCnst = 1.003f;
    s.record.fScaleFactorLnr = 0.5f;
    s.record.factorY = 1;
    CLayerSectionApp app;
    app.ApplySettings(s);
    for (auto _ : state)
        benchmark::DoNotOptimize(app.CompensateLayerTime(scan.models, scan.assemblies));
    state.counters["scale_x"] = app.Settings().record.Scale_FactorX;
}
BENCHMARK(BM_LayerTimeScale)->Unit(benchmark::kMillisecond);

// What the parts of an assembly share: the twelve parts in one assembly, as
// six pairs each overlapping by a fifth of a part's length, measured once
// for an estimate (a slicer per part, a pass every 0.25 mm).
void BM_AssemblyOverlaps(benchmark::State& state) {
    Tray& tray = TheTray();
    if (!tray.ready) {
        state.SkipWithError("the tray could not be prepared");
        return;
    }
    static fixtures::TempDir dir;
    static CLayerSectionApp app;
    static bool ready = false;
    if (!ready) {
        auto root = std::make_unique<QxNode_>();
        const std::string path = dir.Path("assembly.vtf");
        root->SetPropertyFileName(path.c_str());
        QxNode_* group = root->InsertGroupNode(nullptr, nullptr, QxNode_::kAfterLast);
        group->SetPropertyUserData("VxAssembly", "1");
        for (int i = 0; i < 12; ++i) {
            QxMatrix m;
            m.m_fCells[12] = float(10 + 100 * (i / 2 % 2) + 40 * (i % 2));
            m.m_fCells[13] = float(10 + 60 * (i / 4));
            group->InsertFile(tray.dir.Path("part.stl").c_str(), &m, nullptr, QxNode_::kAfterLast);
        }
        QWriteVTF writer(nullptr);
        writer.WriteFile(path.c_str(), 0, root.get());
        app.SetNoShowMessages(1);
        app.ApplySettings(tray.app.Settings());
        ready = app.PrepareTray(path, false) == 1;
    }
    if (!ready) {
        state.SkipWithError("the assembly could not be prepared");
        return;
    }
    double lost = 0;
    for (auto _ : state) {
        const CAssemblyOverlaps overlaps(app);
        lost = 0;
        for (std::size_t i = 0; i < app.Models().size(); ++i)
            lost += overlaps.Lost(i, 0, 0).model;
        benchmark::DoNotOptimize(lost);
    }
    state.counters["lost_mm3"] = lost;
}
BENCHMARK(BM_AssemblyOverlaps)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
