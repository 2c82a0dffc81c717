// Contour assembly and offsetting, the mesh check, the mesh volumes and the
// footprint hull on large inputs, one core. Each is checked once against an
// outside figure (polygon area, Euler characteristic, signed-tetrahedron
// volume, disk area) before it is timed.
#include "ContourAssembly.h"
#include "ConvexHull.h"
#include "MeshFixtures.h"
#include "SliceSegments.h"
#include "SolidSlicer/Database.h"
#include "TriangleZIndex.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <sys/resource.h>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

// Linux reports ru_maxrss in kilobytes. It is the peak since the process started, so a benchmark's
// figure also includes the peaks of those run before it.
double PeakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// The segments of a regular n-gon of radius r, ends jittered by up to 0.7 um
// and stored in shuffled order, as a cut leaves them.
std::vector<RasterEdge> JitteredPolygon(int n, double r, unsigned seed) {
    // The caller's fixed seed gives the same jitter and order on each run, so timings compare like
    // with like.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.0005, 0.0005);
    std::vector<RasterEdge> s(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n, b = 2 * kPi * (i + 1) / n;
        // Only the end point is jittered, by up to 0.0005 on each axis, so it misses the next
        // segment's start by up to 0.0005 * sqrt(2), about 0.0007. The assembly has to close these
        // gaps.
        s[i] = {float(100 + r * std::cos(a)), float(100 + r * std::sin(a)),
                float(100 + r * std::cos(b) + jitter(rng)),
                float(100 + r * std::sin(b) + jitter(rng))};
    }
    std::shuffle(s.begin(), s.end(), rng);
    return s;
}

// The sum of n triangles from the centre, each r * r * sin(2 pi / n) / 2. For n = 4 and r = 1 this
// gives 2, the area of a square with diagonal 2.
double PolygonArea(int n, double r) {
    return n / 2.0 * r * r * std::sin(2 * kPi / n);
}

// Shoelace sum: positive for counter-clockwise contours, negative for clockwise ones and 0 for an
// empty one. The modulo adds the closing edge. The triangle (0,0), (1,0), (0,1) gives 1, twice its
// area of 0.5.
double TwiceArea(const Contour& c) {
    double sum = 0;
    for (int i = 0; i < c.m_nCount; ++i) {
        const ContourPoint& a = c.m_pPoints[i];
        const ContourPoint& b = c.m_pPoints[(i + 1) % c.m_nCount];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return sum;
}

void BM_AssembleContours(benchmark::State& state) {
    const int n = int(state.range(0));
    // Segments of at least 0.05 mm, as a cut at 600 dpi gives them.
    const double r = std::max(90.0, n * 0.05 / (2 * kPi));
    // The radius stays at 90 up to about 11,300 segments, then grows with n, to about 4,172 for
    // the largest run of 2^19.
    const std::vector<RasterEdge> source = JitteredPolygon(n, r, 1);
    {
        // AssembleContours takes the segments through a non-const pointer, so each call gets its
        // own copy and source stays as it was shuffled.
        std::vector<RasterEdge> s = source;
        ContourList contours;
        int32_t flags = 0;
        const int result = AssembleContours(s.data(), n, contours, 0.001, 0.01, flags);
        // Anything but exactly one contour counts as area 0 and so fails the comparison below. The
        // signed area also makes a clockwise result fail.
        const double area = contours.Count() == 1 ? TwiceArea(*contours.At(0)) / 2 : 0;
        if (result != 1 || std::fabs(area - PolygonArea(n, r)) > 1e-3 * PolygonArea(n, r))
            state.SkipWithError("assembly does not give the polygon");
    }
    // No return is needed after a failed check: once SkipWithError has been called, this loop runs
    // no iterations.
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<RasterEdge> s = source;
        ContourList contours;
        state.ResumeTiming();
        int32_t flags = 0;
        benchmark::DoNotOptimize(AssembleContours(s.data(), n, contours, 0.001, 0.01, flags));
    }
    // Hands n to the n log n fit requested at the registration.
    state.SetComplexityN(n);
    state.counters["segments"] = n;
    state.counters["peak_MB"] = PeakMemoryMb();
}
BENCHMARK(BM_AssembleContours)
    ->RangeMultiplier(8)
    ->Range(1 << 10, 1 << 19)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

void BM_OffsetContours(benchmark::State& state) {
    const int n = int(state.range(0));
    const double r = 90, d = 0.05;
    ContourList in;
    // The points run counter-clockwise around the origin, and the check expects the positive
    // distance d to enlarge the polygon.
    Contour* c = in.AppendContour();
    for (int i = 0; i < n; ++i)
        c->Append(float(r * std::cos(2 * kPi * i / n)), float(r * std::sin(2 * kPi * i / n)));
    {
        ContourList out;
        SliceSegments::OffsetContours(&in, &out, d);
        // Miter corners: A + P d + d^2 n tan(pi / n).
        const double expected =
            PolygonArea(n, r) + 2 * n * r * std::sin(kPi / n) * d + d * d * n * std::tan(kPi / n);
        // The tolerance has to stay well below the effect measured: the offset adds about 2 pi *
        // 90 * 0.05 = 28.3 to an area of about 25,447, or 0.11 %, so an outline left unchanged
        // fails the 0.01 % limit.
        if (out.Count() != 1 || std::fabs(TwiceArea(*out.At(0)) / 2 - expected) > 1e-4 * expected)
            state.SkipWithError("offset area differs from the corner formula");
    }
    for (auto _ : state) {
        ContourList out;
        benchmark::DoNotOptimize(SliceSegments::OffsetContours(&in, &out, d));
    }
    state.counters["points"] = n;
}
BENCHMARK(BM_OffsetContours)->Arg(1 << 16)->Unit(benchmark::kMillisecond);

// A sphere of about a million triangles, welded on a 2 um grid.
struct Sphere {
    // Kept beside the database because BM_VolumeBetween takes its reference volume from this mesh.
    fixtures::Mesh mesh;
    Database db;
    Sphere() {
        mesh = fixtures::MakeSphere(25, 25, 25, 25, 1000, 500);
        fixtures::Load(db, mesh);
        db.m_dOriginX = db.m_dOriginY = 0;
        db.QuantizeVertices(0.002f, 0.002f, 0.002f, 0.002f);
    }
};

// One sphere serves both benchmarks, built on first use and outside their timed loops. Whatever
// one of them changes in its database stays for the other.
Sphere& MillionTriangleSphere() {
    static Sphere sphere;
    return sphere;
}

void BM_CheckConnectivity(benchmark::State& state) {
    Sphere& s = MillionTriangleSphere();
    int32_t bad = 0, orientation = 0, reserved = 0;
    {
        // Storing the smaller index first makes an edge the same from both of its triangles, so
        // the set counts it once. This relies on welded vertices: with separate corners per
        // triangle no edge would be shared.
        std::set<std::pair<int32_t, int32_t>> edges;
        for (int32_t i = 0; i < s.db.m_nTriangles; ++i) {
            const Triangle& t = s.db.m_pTriangles[i];
            for (auto [a, b] :
                 {std::pair{t.i0, t.i1}, std::pair{t.i1, t.i2}, std::pair{t.i2, t.i0}})
                edges.insert({std::min(a, b), std::max(a, b)});
        }
        // Vertices - edges + triangles is 2 for a closed surface without handles; a tetrahedron
        // gives 4 - 6 + 4 = 2. The set's size is cast to a signed type because vertices minus
        // edges is negative here.
        const int64_t euler = int64_t(s.db.m_nVertices) - int64_t(edges.size()) + s.db.m_nTriangles;
        if (euler != 2 || s.db.CheckConnectivity(bad, orientation, reserved) != 1)
            state.SkipWithError("the closed sphere does not pass");
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.db.CheckConnectivity(bad, orientation, reserved));
    state.counters["triangles"] = s.db.m_nTriangles;
    state.counters["peak_MB"] = PeakMemoryMb();
}
BENCHMARK(BM_CheckConnectivity)->Unit(benchmark::kMillisecond);

void BM_VolumeBetween(benchmark::State& state) {
    Sphere& s = MillionTriangleSphere();
    // The projected areas and the index are prepared once, so the loop times only the volume
    // query.
    s.db.ComputeProjectedAreas();
    TriangleZIndex index(&s.db);
    index.Build(0.028, 0);
    const double whole = fixtures::Volume(s.mesh);
    // The slab from 0 to 50 is compared with the whole mesh, so it has to span the sphere's full
    // height. Both volume methods must agree with the reference within 0.05 %.
    if (std::fabs(s.db.GetVolumeBetween(index, 0, 50, false) - whole) > 5e-4 * whole ||
        std::fabs(s.db.GetVolume(0) - whole) > 5e-4 * whole)
        state.SkipWithError("volumes differ from the signed tetrahedra");
    // A thin slab near the top visits few triangles; the whole model all.
    const double from = state.range(0) ? 49 : 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.db.GetVolumeBetween(index, from, 50, false));
    state.counters["triangles"] = s.db.m_nTriangles;
}
// Argument 0 measures the range from 0 to 50, argument 1 only the slab from 49 to 50.
BENCHMARK(BM_VolumeBetween)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FootprintHull(benchmark::State& state) {
    const int n = 1000000;
    const double r = 80;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-r, r);
    std::vector<FootprintPoint> source;
    // Draws from the square and keeps the points inside the disk, which spreads them evenly. About
    // pi / 4 of the draws are kept, so a million points take about 1.27 million draws.
    while (int(source.size()) < n) {
        const double x = u(rng), y = u(rng);
        if (x * x + y * y <= r * r)
            source.push_back({float(100 + x), float(100 + y)});
    }
    {
        std::vector<FootprintPoint> p = source;
        ConvexHull hull;
        hull.quickHull(p, 0.0106f);
        // Lower chain runs left to right (counter-clockwise), upper chain too
        // (clockwise): their difference is the area.
        double lower = 0, upper = 0;
        // The upper chain starts at the first later edge that leaves from the same point as edge
        // 0. The comparison is exact, so both chains must store that point with identical
        // coordinates. The hull must have an edge, as front() is read unchecked.
        bool inUpper = false;
        const HullEdge& first = hull.Edges().front();
        for (std::size_t i = 0; i < hull.Edges().size(); ++i) {
            const HullEdge& e = hull.Edges()[i];
            if (i > 0 && e.x0 == first.x0 && e.y0 == first.y0)
                inUpper = true;
            (inUpper ? upper : lower) += double(e.x0) * e.y1 - double(e.x1) * e.y0;
        }
        // Both chains join the same two end points, so their difference is the shoelace sum of the
        // closed outline. For a unit square, the lower chain (0,0), (1,0), (1,1) sums to 1 and the
        // upper chain (0,0), (0,1), (1,1) to -1, giving an area of 1.
        const double area = (lower - upper) / 2;
        // The hull of points inside the disk is slightly smaller than the disk, hence a tolerance
        // of 0.1 %, about 20 of 20,106.
        if (std::fabs(area - kPi * r * r) > 1e-3 * kPi * r * r)
            state.SkipWithError("hull area differs from the disk");
        state.counters["hull_edges"] = double(hull.Edges().size());
    }
    for (auto _ : state) {
        // quickHull takes a non-const vector, so every iteration gets a fresh copy, made while the
        // clock is stopped.
        state.PauseTiming();
        std::vector<FootprintPoint> p = source;
        state.ResumeTiming();
        ConvexHull hull;
        benchmark::DoNotOptimize(hull.quickHull(p, 0.0106f));
    }
    state.counters["points"] = n;
    state.counters["peak_MB"] = PeakMemoryMb();
}
BENCHMARK(BM_FootprintHull)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
