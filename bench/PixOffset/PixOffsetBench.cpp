// Time per layer of the digital offset and the random vacancies on a tray
// layer at print size: 6000 x 4800 pixels at 600 dpi (6016 wide, rounded up to
// whole 32-pixel words), parts with holes, ribs and brackets, and support beside
// them; once with ribbed parts (thin walls with support between them, whose
// many short runs nearly all border support: ribs=1) and once without (ribs=0).
// The passes are the slicer's: the model pass (options 15), the air-gap pass
// (options 7) and the vacancy pass of a run of consecutive slices; BM_Layer runs
// the three in a row. Before any timing, each pass is checked once against the
// per-pixel reference of the tests.
#include "OffsetOracle.h"
#include "TestLayer.h"
#include "VacancyOracle.h"

#include "PixOffset/PixOffsetModel.h"
#include "PixOffset/VacancyModel.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace PixOffset;
using namespace pixtest;

constexpr int kWidth = 6016;
constexpr int kHeight = 4800;
constexpr float kDpi = 600.0f;

// A millimetre curve converted the way the slicer does.
PixOffLut Converted(std::vector<float> extents, std::vector<float> offsets) {
    int table[kMaxLutSize];
    std::string message;
    const int n = PixOffsetModel::ConvertLut(int(extents.size()), extents.data(), offsets.data(),
                                             kDpi, kMaxLutSize, table, 4, 1, message);
    return PixOffLut(n, table);
}

struct Scene {
    TrayLayer tray;
    TrayLayer afterModelPass; // model and support after the model pass
    PixOffJob modelJob;
    PixOffJob airGapJob;
    PixOffJob allEndsJob; // glossy tables too: every run end is trimmed
    VacancyJob vacancyJob;
    std::string error; // of the one-time check; empty when it passed
};

VacancyJob MakeVacancyJob() {
    double dist[20] = {0.5, 5.0, 20.0};
    double size[20] = {0.05, 0.2, 0.3};
    // 0.5 mm deep at 28 um layers; cells of 2 x 2 pixels below 50 um pixels.
    return VacancyJob(kWidth, kHeight, 3, dist, size, 25.4 / kDpi, 18, 2, 2);
}

std::string CheckOffset(const char* pass, const Layer& src, const Layer& other,
                        const PixOffJob& job, bool supportOut, TrayLayer* result) {
    Layer s = src;
    Layer o = other;
    PixOffsetModel model(job);
    if (!model.ProcessSlice(s.Data(), o.Data(), s.Data(), supportOut ? o.Data() : nullptr))
        return std::string(pass) + ": refused";
    const OracleResult ref = OracleOffset(src, &other, job);
    if (!(s == ref.offset))
        return std::string(pass) + ": offset differs from the per-pixel reference";
    if (supportOut && !(o == Or(ref.removed, other)))
        return std::string(pass) + ": support differs from the per-pixel reference";
    if (result != nullptr)
        *result = TrayLayer{s, o};
    return "";
}

std::string CheckVacancy(const Scene& sc) {
    const int z = sc.vacancyJob.z_range;
    VacancyModel model(sc.vacancyJob, nullptr);
    model.PrepareSlice(z);
    for (int k = 0; k <= 2 * z; ++k)
        model.PutModelSlice(k, sc.afterModelPass.model.Data());
    Layer out(kWidth, kHeight);
    Layer src = sc.afterModelPass.model;
    if (!model.ProcessSlice(src.Data(), sc.afterModelPass.support.Data(), out.Data()))
        return "vacancy: refused";
    const VacancyReport rep = CheckVacancies(sc.vacancyJob, {sc.afterModelPass.model}, src,
                                             &sc.afterModelPass.support, out);
    if (!rep.error.empty())
        return "vacancy: " + rep.error;
    if (rep.cut == 0)
        return "vacancy: no gap was cut";
    return "";
}

Scene BuildScene(bool withRibs) {
    Scene sc{MakeTrayLayer(kWidth, kHeight, 2024, withRibs), {}, {}, {}, {}, MakeVacancyJob(), {}};
    const PixOffLut offsetX = Converted({0.2f, 2.0f}, {0.04f, 0.3f});
    const PixOffLut offsetY = Converted({0.2f, 1.5f}, {0.035f, 0.2f});
    const PixOffLut airGapX = Converted({0.3f, 1.5f}, {0.03f, 0.1f});
    const PixOffLut airGapY = Converted({0.3f, 1.5f}, {0.03f, 0.08f});
    sc.modelJob = PixOffJob(kWidth, kHeight, 15, offsetX, offsetY, LutEmpty, LutEmpty);
    sc.airGapJob = PixOffJob(kWidth, kHeight, 7, airGapX, airGapY, LutEmpty, LutEmpty);
    sc.allEndsJob = PixOffJob(kWidth, kHeight, 15, offsetX, offsetY, Lut3459, Lut3459);

    sc.error = CheckOffset("model pass", sc.tray.model, sc.tray.support, sc.modelJob, true,
                           &sc.afterModelPass);
    if (sc.error.empty())
        sc.error = CheckOffset("air-gap pass", sc.afterModelPass.support, sc.afterModelPass.model,
                               sc.airGapJob, false, nullptr);
    if (sc.error.empty())
        sc.error = CheckOffset("all-ends pass", sc.tray.model, sc.tray.support, sc.allEndsJob, true,
                               nullptr);
    if (sc.error.empty())
        sc.error = CheckVacancy(sc);
    return sc;
}

// The layer of a benchmark: argument 1 with ribbed parts, 0 without.
const Scene& GetScene(const benchmark::State& state) {
    static const Scene ribbed = BuildScene(true);
    if (state.range(0) != 0)
        return ribbed;
    static const Scene plain = BuildScene(false);
    return plain;
}

bool Ready(benchmark::State& state) {
    const Scene& sc = GetScene(state);
    if (!sc.error.empty()) {
        state.SkipWithError(sc.error.c_str());
        return false;
    }
    return true;
}

// Runs along the rows and along the columns: the offset's cost follows them.
std::pair<long, long> CountRuns(const Layer& l) {
    long rows = 0;
    long columns = 0;
    for (int y = 0; y < l.height; ++y) {
        for (int x = 0; x < l.width; ++x) {
            if (!l.Get(x, y))
                continue;
            rows += x == 0 || !l.Get(x - 1, y);
            columns += y == 0 || !l.Get(x, y - 1);
        }
    }
    return {rows, columns};
}

void SetLayerCounters(benchmark::State& state, const Layer& model) {
    state.counters["fill_percent"] = 100.0 * double(model.Count()) / (double(kWidth) * kHeight);
    const auto [rows, columns] = CountRuns(model);
    state.counters["row_runs"] = double(rows);
    state.counters["column_runs"] = double(columns);
}

void OffsetPass(benchmark::State& state, const PixOffJob& job, const Layer& src, const Layer& other,
                bool supportOut) {
    Layer s = src;
    Layer o = other;
    PixOffsetModel model(job);
    long removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s = src;
        o = other;
        state.ResumeTiming();
        model.SetJob_(job);
        model.ProcessSlice(s.Data(), o.Data(), s.Data(), supportOut ? o.Data() : nullptr);
        benchmark::DoNotOptimize(s.bits.data());
    }
    removed = src.Count() - s.Count();
    state.counters["removed_pixels"] = double(removed);
    SetLayerCounters(state, src);
}

void BM_ModelPass(benchmark::State& state) {
    if (!Ready(state))
        return;
    const Scene& sc = GetScene(state);
    OffsetPass(state, sc.modelJob, sc.tray.model, sc.tray.support, true);
}

void BM_AirGapPass(benchmark::State& state) {
    if (!Ready(state))
        return;
    const Scene& sc = GetScene(state);
    OffsetPass(state, sc.airGapJob, sc.afterModelPass.support, sc.afterModelPass.model, false);
}

void BM_ModelPassAllEnds(benchmark::State& state) {
    if (!Ready(state))
        return;
    const Scene& sc = GetScene(state);
    OffsetPass(state, sc.allEndsJob, sc.tray.model, sc.tray.support, true);
}

// One slice of a run of consecutive slices: prepare, put the new top slice, cut.
void BM_VacancyPass(benchmark::State& state) {
    if (!Ready(state))
        return;
    const Scene& sc = GetScene(state);
    const int z = sc.vacancyJob.z_range;
    const Layer& model = sc.afterModelPass.model;
    VacancyModel vacancy(sc.vacancyJob, nullptr);
    vacancy.PrepareSlice(z);
    for (int k = 0; k <= 2 * z; ++k)
        vacancy.PutModelSlice(k, model.Data());
    Layer src = model;
    vacancy.ProcessSlice(src.Data(), sc.afterModelPass.support.Data(), nullptr);
    int slice = z;
    for (auto _ : state) {
        state.PauseTiming();
        src = model;
        ++slice;
        state.ResumeTiming();
        vacancy.PrepareSlice(slice);
        vacancy.PutModelSlice(slice + z, model.Data());
        vacancy.ProcessSlice(src.Data(), sc.afterModelPass.support.Data(), nullptr);
        benchmark::DoNotOptimize(src.bits.data());
    }
    state.counters["cut_pixels"] = double(model.Count() - src.Count());
    SetLayerCounters(state, model);
}

// The whole layer as the slicer runs it: model pass, air-gap pass, vacancies.
void BM_Layer(benchmark::State& state) {
    if (!Ready(state))
        return;
    const Scene& sc = GetScene(state);
    const int z = sc.vacancyJob.z_range;
    PixOffsetModel offset(sc.modelJob);
    VacancyModel vacancy(sc.vacancyJob, nullptr);
    vacancy.PrepareSlice(z);
    for (int k = 0; k <= 2 * z; ++k)
        vacancy.PutModelSlice(k, sc.tray.model.Data());
    Layer warm = sc.tray.model;
    vacancy.ProcessSlice(warm.Data(), sc.tray.support.Data(), nullptr);
    Layer model = sc.tray.model;
    Layer support = sc.tray.support;
    int slice = z;
    for (auto _ : state) {
        state.PauseTiming();
        model = sc.tray.model;
        support = sc.tray.support;
        ++slice;
        state.ResumeTiming();
        offset.SetJob_(sc.modelJob);
        offset.ProcessSlice(model.Data(), support.Data(), model.Data(), support.Data());
        offset.SetJob_(sc.airGapJob);
        offset.ProcessSlice(support.Data(), model.Data(), support.Data(), nullptr);
        vacancy.PrepareSlice(slice);
        vacancy.PutModelSlice(slice + z, sc.tray.model.Data());
        vacancy.ProcessSlice(model.Data(), support.Data(), nullptr);
        benchmark::DoNotOptimize(model.bits.data());
    }
    SetLayerCounters(state, sc.tray.model);
}

BENCHMARK(BM_ModelPass)->ArgName("ribs")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AirGapPass)->ArgName("ribs")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelPassAllEnds)->ArgName("ribs")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VacancyPass)->ArgName("ribs")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layer)->ArgName("ribs")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
