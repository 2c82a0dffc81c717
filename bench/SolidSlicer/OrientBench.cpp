// The minimum-support orientation search on a model of about 200k triangles:
// an ellipsoid with radii 60, 30 and 20 mm (400 x 250 facets), placed tilted
// 33 degrees about X and 20 about Y. Its lowest orientation stands its short
// axis upright, 40 mm tall.
//
// Checked once before timing: the returned matrix is a rotation, the model it
// places is 40 mm tall and the reported height is the placed one, both
// within what the search's 0.9 mm grid allows.
//
// Memory: before the run the freed heap goes back to the system and the
// process's high-water mark is reset (/proc/self/clear_refs), so the checked
// run shows what the search needs beyond the model it is given
// (search_extra_MB); rss_peak_MB is the peak of the whole process.
#include "MatrixChecks.h"
#include "MeshFixtures.h"
#include "OrientSearch.h"
#include "SolidSlicer/Database.h"
#include "VertexTurn.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr double kRx = 60, kRy = 30, kRz = 20;
constexpr int kSlices = 400, kStacks = 250;
// Heights measured on the search's 0.9 mm grid differ from true ones by up to
// twice half a cell's diagonal.
const double kGridSlack = 0.9 * std::sqrt(3.0);

double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return -1;
}

bool ResetHighWater() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear);
}

double ProcessPeakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The start: turned 33 degrees about X, then 20 about Y, in the scene's order.
void StartMatrix(float* m) {
    const double a = 33 * M_PI / 180, b = 20 * M_PI / 180;
    const double rx[9] = {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)};
    const double ry[9] = {std::cos(b), 0, -std::sin(b), 0, 1, 0, std::sin(b), 0, std::cos(b)};
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += rx[r * 3 + k] * ry[k * 3 + c];
            m[r * 4 + c] = float(s);
        }
}

// Height of the mesh placed by a scene matrix (row vectors).
double PlacedHeight(const fixtures::Mesh& mesh, const float* m) {
    double lo = 1e300, hi = -1e300;
    for (const Vertex& v : mesh.vertices) {
        const double z = v.x * double(m[2]) + v.y * double(m[6]) + v.z * double(m[10]) + m[14];
        lo = std::min(lo, z);
        hi = std::max(hi, z);
    }
    return hi - lo;
}

const fixtures::Mesh& Model() {
    static const fixtures::Mesh mesh =
        fixtures::MakeEllipsoid(0, 0, 0, kRx, kRy, kRz, kSlices, kStacks);
    return mesh;
}

void BM_OrientMinSupport(benchmark::State& state) {
    const fixtures::Mesh& mesh = Model();
    {
        Database db(1);
        fixtures::Load(db, mesh);
        float m[16];
        StartMatrix(m);
        malloc_trim(0);
        const double before = StatusMb("VmRSS:");
        const bool reset = ResetHighWater();
        const OrientResult r = COrientSearch(0).OrientInPlace(db, m);
        const double extra = reset ? StatusMb("VmHWM:") - before : -1;
        const double height = PlacedHeight(mesh, m);
        if (r.result != 1 || OrthonormalError(m) > 2.5e-5 ||
            std::fabs(height - 2 * kRz) > kGridSlack || std::fabs(r.height - height) > kGridSlack) {
            state.SkipWithError("the oriented model is not as low as it can stand");
            return;
        }
        state.counters["height_mm"] = height;
        state.counters["search_extra_MB"] = extra;
    }
    state.counters["triangles"] = double(mesh.triangles.size());
    for (auto _ : state) {
        state.PauseTiming();
        Database db(1);
        fixtures::Load(db, mesh);
        float m[16];
        StartMatrix(m);
        state.ResumeTiming();
        benchmark::DoNotOptimize(COrientSearch(0).OrientInPlace(db, m).result);
    }
    state.counters["rss_peak_MB"] = ProcessPeakMb();
}
BENCHMARK(BM_OrientMinSupport)->Unit(benchmark::kMillisecond)->Iterations(3);

// One turn of the search's model (40 000 vertices, as many as a
// million-triangle torus keeps on the search's grid) by a 5 degree turn
// about X, as the sweeps make it, or by a general matrix with a shift;
// one, four or eight vertices at once (args: lanes, 1 for the turn about X).
// Checked once against the one-at-a-time turn: the same floats and box.
// ns_per_vertex: the time a vertex takes on one thread.
void BM_TurnVertices(benchmark::State& state) {
    const auto lanes = vertexturn::Lanes(state.range(0));
    if (!vertexturn::Runs(lanes)) {
        state.SkipWithError("the processor lacks these registers");
        return;
    }
    constexpr int32_t kVertices = 40000;
    const float c = float(std::cos(5 * M_PI / 180)), s = float(std::sin(5 * M_PI / 180));
    const double aboutX[12] = {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0};
    const double general[12] = {c, -s * c, s * s, 3.5, s, c * c, -c * s, -1.25, 0, s, c, 0.5};
    const double* m = state.range(1) ? aboutX : general;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-100, 100);
    std::vector<float> x(kVertices), y(kVertices), z(kVertices);
    for (int32_t i = 0; i < kVertices; ++i)
        x[i] = coordinate(random), y[i] = coordinate(random), z[i] = coordinate(random);
    {
        std::vector<float> ox = x, oy = y, oz = z, wx = x, wy = y, wz = z;
        vertexturn::Box one, wide;
        vertexturn::Turn(vertexturn::Lanes::kOne, ox.data(), oy.data(), oz.data(), kVertices, m,
                         0.75f, one);
        vertexturn::Turn(lanes, wx.data(), wy.data(), wz.data(), kVertices, m, 0.75f, wide);
        if (ox != wx || oy != wy || oz != wz || std::memcmp(&one, &wide, sizeof one) != 0) {
            state.SkipWithError("the wide turn differs from the one-at-a-time turn");
            return;
        }
    }
    float lower = 0;
    for (auto _ : state) {
        vertexturn::Box box;
        vertexturn::Turn(lanes, x.data(), y.data(), z.data(), kVertices, m, lower, box);
        lower = box.lo[2];
        benchmark::DoNotOptimize(box);
    }
    state.counters["ns_per_vertex"] =
        benchmark::Counter(double(state.iterations()) * kVertices,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TurnVertices)
    ->ArgsProduct({{1, 4, 8}, {0, 1}})
    ->ArgNames({"lanes", "about_x"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
