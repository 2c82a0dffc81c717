// Speed of the toolkit scene on a million triangles: building a mesh's box
// hierarchy (time and memory), rays through it on each kernel and through
// the scene's pick beside Embree's on the same rays when Embree is installed
// (a cube of fine grids and a torus; every answer checked against brute force
// over all triangles first),
// three cuts of a split, shells and reading the STL file. The cube's faces
// are fine grids (exact volume 8 000 000 mm^3), checked once before timing.
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxShells.h"
#include "qxscene/QxSplit.h"

#include "../PeakMemory.h"
#include "MeshFiles.h"
#include "ParallelTasks.h"
#include "QxBoxTree.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>

#ifdef QX_BENCH_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

// A cube of side 200 with each face an n x n grid of quads, wound outwards.
std::shared_ptr<const QxPolygonList> QxBenchGridCube(int n) {
    std::vector<float> v;
    std::vector<int32_t> polygons;
    const double side = 200;
    // face: origin, u, w with u x w the outward normal
    const double faces[6][9] = {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0},
                                {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0},
                                {0, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (const auto& f : faces) {
        const int32_t base = int32_t(v.size() / 3);
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                for (int k = 0; k < 3; ++k)
                    v.push_back(float(side * (f[k] + f[3 + k] * i / n + f[6 + k] * j / n)));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const int32_t a = base + i * (n + 1) + j;
                polygons.insert(polygons.end(), {a, a + n + 1, a + n + 2, a + 1, -1});
            }
    }
    return QxPolygonList::FromPolygons(std::move(v), polygons);
}

const std::shared_ptr<const QxPolygonList>& QxBenchMesh() {
    static const auto mesh = [] {
        auto m = QxBenchGridCube(289); // 1 002 252 triangles
        if (std::fabs(m->Volume() - 8e6) > 1) {
            std::fprintf(stderr, "the grid cube's volume is %f, not 8e6\n", m->Volume());
            std::abort();
        }
        return m;
    }();
    return mesh;
}

std::string QxBenchStlFile() {
    static const std::string path = [] {
        const std::string p = std::filesystem::temp_directory_path() / "qxscene_bench.stl";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        char header[80] = {};
        const auto& mesh = *QxBenchMesh();
        const uint32_t count = uint32_t(mesh.GetTriangleCount());
        std::fwrite(header, 1, 80, f);
        std::fwrite(&count, 4, 1, f);
        for (const auto& t : mesh.Triangles()) {
            float record[12] = {};
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    record[3 + 3 * k + c] = mesh.GetVertex(t.v[k])[c];
            const uint16_t attribute = 0;
            std::fwrite(record, sizeof record, 1, f);
            std::fwrite(&attribute, 2, 1, f);
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

// A torus of n x n / 2 quads about the z axis (radii 60 and 25, centred at
// (100, 100, 100)): a curved surface, every box of its hierarchy slanted.
std::shared_ptr<const QxPolygonList> QxBenchTorus(int n) {
    std::vector<float> v;
    std::vector<int32_t> polygons;
    const int m = n / 2;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const double a = 2 * pi * i / n, b = 2 * pi * j / m;
            const double r = 60 + 25 * std::cos(b);
            v.insert(v.end(), {float(100 + r * std::cos(a)), float(100 + r * std::sin(a)),
                               float(100 + 25 * std::sin(b))});
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const int32_t a = i * m + j, b = ((i + 1) % n) * m + j;
            const int32_t c = ((i + 1) % n) * m + (j + 1) % m, d = i * m + (j + 1) % m;
            polygons.insert(polygons.end(), {a, b, c, d, -1});
        }
    return QxPolygonList::FromPolygons(std::move(v), polygons);
}

// The meshes the rays are cast at: 0 the grid cube, 1 the torus.
const std::shared_ptr<const QxPolygonList>& QxBenchRayMeshHeld(int which) {
    static const auto torus = [] {
        auto t = QxBenchTorus(1000); // 1 000 000 triangles
        // The inscribed polyhedron holds a little less than the torus's
        // 2 pi^2 R r^2.
        const double full = 2 * std::acos(-1.0) * std::acos(-1.0) * 60 * 25 * 25;
        if (!(t->Volume() < full && t->Volume() > 0.999 * full)) {
            std::fprintf(stderr, "the torus's volume is %f, not about %f\n", t->Volume(), full);
            std::abort();
        }
        return t;
    }();
    return which == 0 ? QxBenchMesh() : torus;
}

const QxPolygonList& QxBenchRayMesh(int which) {
    return *QxBenchRayMeshHeld(which);
}

// RSS in MB now.
double QxBenchRssMb() {
    return std::max(benchmemory::StatusMb("VmRSS:"), 0.0);
}

// The build's time, and its memory: what the hierarchy keeps and the peak
// while building, both beyond the mesh, beside the mesh's own size.
void QxBenchHierarchy(benchmark::State& state) {
    const auto& mesh = *QxBenchMesh();
    double kept = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = QxBenchRssMb();
        benchmemory::ResetPeakMemory();
        state.ResumeTiming();
        auto tree = std::make_unique<QxBoxTree>(mesh);
        state.PauseTiming();
        kept = QxBenchRssMb() - before;
        peak = benchmemory::PeakMemoryMb() - before;
        benchmark::DoNotOptimize(tree->NodeCount());
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = mesh.GetTriangleCount();
    state.counters["kept_MB"] = kept;
    state.counters["peak_MB"] = peak;
    state.counters["mesh_MB"] =
        double(mesh.Vertices().size() * 4 + mesh.Triangles().size() * 12) / (1 << 20);
}
BENCHMARK(QxBenchHierarchy)->Unit(benchmark::kMillisecond);

// 1024 rays at each mesh, about half of them hitting. The cube: from above,
// slanted every way. The torus: from points around it towards points in its
// box, so that rays cross it, pass through its hole or miss it.
const std::vector<std::array<double, 6>>& QxBenchRays(int which) {
    static const auto cube = [] {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> in(1, 199);
        std::vector<std::array<double, 6>> r(1024);
        for (auto& ray : r)
            ray = {in(random), in(random), 400, in(random)-100, in(random)-100, -400};
        return r;
    }();
    static const auto torus = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> around(-200, 400), in(15, 185), height(75, 125);
        std::vector<std::array<double, 6>> r(1024);
        for (auto& ray : r) {
            const double from[3] = {around(random), around(random), around(random)};
            const double to[3] = {in(random), in(random), height(random)};
            ray = {from[0], from[1], from[2], to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        }
        return r;
    }();
    return which == 0 ? cube : torus;
}

// The rays as the scene is asked to pick along them (in float), and as it
// casts them (the direction made a unit vector in double).
struct QxBenchFloatRay {
    float origin[3], direction[3];
    double o[6];
};
const std::vector<QxBenchFloatRay>& QxBenchFloatRays(int which) {
    static std::vector<QxBenchFloatRay> rays[2];
    static std::once_flag once[2];
    std::call_once(once[which], [which] {
        for (const auto& r : QxBenchRays(which)) {
            QxBenchFloatRay f;
            for (int k = 0; k < 3; ++k)
                f.origin[k] = float(r[std::size_t(k)]),
                f.direction[k] = float(r[std::size_t(k) + 3]);
            const double length = std::sqrt(double(f.direction[0]) * f.direction[0] +
                                            double(f.direction[1]) * f.direction[1] +
                                            double(f.direction[2]) * f.direction[2]);
            for (int k = 0; k < 3; ++k)
                f.o[k] = f.origin[k], f.o[k + 3] = f.direction[k] / length;
            rays[which].push_back(f);
        }
    });
    return rays[which];
}

// Each ray's answer by brute force over every triangle, once a mesh: the
// hierarchy's answers and Embree's are checked against it before timing.
struct QxBenchTruth {
    std::vector<double> t; // INFINITY: a miss
    int hits = 0;
};
QxBenchTruth QxBenchBruteForceOf(const QxPolygonList& mesh, std::size_t count,
                                 const std::function<const double*(std::size_t)>& ray) {
    QxBenchTruth out;
    out.t.assign(count, INFINITY);
    qxscene::ParallelTasks(count, [&](std::size_t r) {
        const double* o = ray(r);
        for (const auto& tri : mesh.Triangles()) {
            double t;
            if (QxRayTriangle(o, o + 3, mesh.GetVertex(tri.v[0]), mesh.GetVertex(tri.v[1]),
                              mesh.GetVertex(tri.v[2]), t) &&
                t > 0 && t < out.t[r])
                out.t[r] = t;
        }
    });
    for (double t : out.t)
        out.hits += t < INFINITY;
    return out;
}
// `scene`: for the rays as the scene casts them.
const QxBenchTruth& QxBenchBruteForce(int which, bool scene = false) {
    static QxBenchTruth truth[2][2];
    static std::once_flag once[2][2];
    std::call_once(once[which][scene], [which, scene] {
        const QxPolygonList& mesh = QxBenchRayMesh(which);
        truth[which][scene] =
            scene ? QxBenchBruteForceOf(
                        mesh, QxBenchFloatRays(which).size(),
                        [which](std::size_t r) { return QxBenchFloatRays(which)[r].o; })
                  : QxBenchBruteForceOf(mesh, QxBenchRays(which).size(), [which](std::size_t r) {
                        return QxBenchRays(which)[r].data();
                    });
    });
    return truth[which][scene];
}

const char* const kQxBenchMeshNames[] = {"cube", "torus"};

// Ours on one mesh (argument 0) and kernel (argument 1: 0 SSE2, 1 AVX2): one
// round casts the 1024 rays; "per_ray" is the time of one ray, "hits" how
// many of the 1024 hit (the same as Embree's below).
void QxBenchRay(benchmark::State& state) {
    const int which = int(state.range(0));
    const auto kernel = state.range(1) ? QxBoxTree::Kernel::kAvx2 : QxBoxTree::Kernel::kSse2;
    state.SetLabel(std::string(kQxBenchMeshNames[which]) + (state.range(1) ? " avx2" : " sse2"));
    if (!QxBoxTree::HasKernel(kernel)) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    const QxBoxTree& tree = QxBenchRayMesh(which).BoxTree();
    const auto& rays = QxBenchRays(which);
    const QxBenchTruth& truth = QxBenchBruteForce(which);
    for (std::size_t r = 0; r < rays.size(); ++r) {
        QxBoxTree::Hit hit;
        const bool found = tree.Cast(kernel, rays[r].data(), rays[r].data() + 3, hit);
        if (found != (truth.t[r] < INFINITY) || (found && hit.t != truth.t[r])) {
            state.SkipWithError("the hierarchy and brute force disagree on a ray");
            return;
        }
    }
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& r : rays) {
            QxBoxTree::Hit hit;
            hits += tree.Cast(kernel, r.data(), r.data() + 3, hit);
        }
    }
    state.counters["hits"] = hits;
    state.counters["per_ray"] =
        benchmark::Counter(double(rays.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(QxBenchRay)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The road of the views: QxScene::Pick on a scene holding the mesh, along
// the same rays in float, each checked first against brute force along the
// ray the scene casts: hit or miss, at the same distance.
void QxBenchScenePick(benchmark::State& state) {
    const int which = int(state.range(0));
    state.SetLabel(std::string(kQxBenchMeshNames[which]) + " scene");
    QxScene scene;
    scene.GetFirstTopNode()->InsertPolygonList(QxBenchRayMeshHeld(which), nullptr, nullptr);
    const auto& rays = QxBenchFloatRays(which);
    const QxBenchTruth& truth = QxBenchBruteForce(which, true);
    for (std::size_t r = 0; r < rays.size(); ++r) {
        QxPickInfo info;
        const bool found = scene.Pick(rays[r].origin, rays[r].direction, info);
        if (found != (truth.t[r] < INFINITY) || (found && info.distance != float(truth.t[r]))) {
            state.SkipWithError("the scene's pick and brute force disagree on a ray");
            return;
        }
    }
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& r : rays) {
            QxPickInfo info;
            hits += scene.Pick(r.origin, r.direction, info);
        }
    }
    state.counters["hits"] = hits;
    state.counters["per_ray"] =
        benchmark::Counter(double(rays.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(QxBenchScenePick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef QX_BENCH_EMBREE
// Embree 3 on the same triangles and rays, checked like ours before timing:
// the same rays hit, at the same distance (to float's rounding).
struct QxBenchEmbreeScene {
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = nullptr;
    explicit QxBenchEmbreeScene(const QxPolygonList& mesh) {
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                              RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                              std::size_t(mesh.GetVertexCount())));
        std::copy(mesh.Vertices().begin(), mesh.Vertices().end(), v);
        auto* t = static_cast<uint32_t*>(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                    3 * sizeof(uint32_t), std::size_t(mesh.GetTriangleCount())));
        for (const auto& tri : mesh.Triangles())
            for (int k = 0; k < 3; ++k)
                *t++ = uint32_t(tri.v[k]);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
    }
    ~QxBenchEmbreeScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    bool Cast(const std::array<double, 6>& r, double& t, RTCIntersectContext& context) const {
        RTCRayHit rh{};
        rh.ray.org_x = float(r[0]), rh.ray.org_y = float(r[1]), rh.ray.org_z = float(r[2]);
        rh.ray.dir_x = float(r[3]), rh.ray.dir_y = float(r[4]), rh.ray.dir_z = float(r[5]);
        rh.ray.tnear = 0;
        rh.ray.tfar = INFINITY;
        rh.ray.mask = ~0u;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        t = rh.ray.tfar;
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
};

void QxBenchEmbreeRay(benchmark::State& state) {
    const int which = int(state.range(0));
    state.SetLabel(std::string(kQxBenchMeshNames[which]) + " embree");
    static const QxBenchEmbreeScene cube(QxBenchRayMesh(0)), torus(QxBenchRayMesh(1));
    const QxBenchEmbreeScene& embree = which == 0 ? cube : torus;
    const auto& rays = QxBenchRays(which);
    const QxBenchTruth& truth = QxBenchBruteForce(which);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (std::size_t r = 0; r < rays.size(); ++r) {
        double t = 0;
        const bool found = embree.Cast(rays[r], t, context);
        if (found != (truth.t[r] < INFINITY) ||
            (found && std::fabs(truth.t[r] - t) > 1e-5 * (1 + t))) {
            state.SkipWithError("Embree and brute force disagree on a ray");
            return;
        }
    }
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& r : rays) {
            double t;
            hits += embree.Cast(r, t, context);
        }
    }
    state.counters["hits"] = hits;
    state.counters["per_ray"] =
        benchmark::Counter(double(rays.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(QxBenchEmbreeRay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif

void QxBenchSplit(benchmark::State& state) {
    QxScene scene;
    QxNode* node = scene.GetFirstTopNode()->InsertPolygonList(QxBenchMesh(), nullptr, nullptr);
    for (auto _ : state) {
        QxSplit split;
        split.AddPlane(QxPlane(1, 0, 0, -70.5f));
        split.AddPlane(QxPlane(0, 1, 0, -100.5f));
        split.AddPlane(QxPlane(0, 0, 1, -130.5f));
        if (split.Split(node, nullptr) != QxErrorNone || split.GetPartCount() != 8)
            state.SkipWithError("the split did not give 8 parts");
    }
}
BENCHMARK(QxBenchSplit)->Unit(benchmark::kMillisecond)->Iterations(3);

void QxBenchShells(benchmark::State& state) {
    const auto& mesh = *QxBenchMesh();
    for (auto _ : state) {
        auto shells = QxShells::Separate(mesh, QxShells::kKeepInside, 0.0001);
        if (shells.size() != 1)
            state.SkipWithError("the cube is not one shell");
    }
}
BENCHMARK(QxBenchShells)->Unit(benchmark::kMillisecond)->Iterations(3);

void QxBenchStlRead(benchmark::State& state) {
    const std::string path = QxBenchStlFile();
    for (auto _ : state) {
        std::string error;
        // The file's mesh is dropped at the end of each round, so the cache
        // has none to answer with: each round reads and parses the file.
        auto mesh = qxscene::ReadMeshFile(path, error);
        if (!mesh || mesh->GetTriangleCount() != QxBenchMesh()->GetTriangleCount())
            state.SkipWithError("the STL file read wrong");
    }
}
BENCHMARK(QxBenchStlRead)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
