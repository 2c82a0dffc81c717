// Speed of the toolkit scene on a million triangles: building a mesh's box
// hierarchy, one ray through it, three cuts of a split, shells and reading
// the STL file, and Embree's ray beside ours when it is installed. The mesh is a cube whose faces
// are fine grids (exact volume 8 000 000 mm^3), checked once before timing.
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"
#include "qxscene/QxShells.h"
#include "qxscene/QxSplit.h"

#include "MeshFiles.h"
#include "QxBoxTree.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

void QxBenchHierarchy(benchmark::State& state) {
    const auto& mesh = *QxBenchMesh();
    for (auto _ : state) {
        QxBoxTree tree(mesh);
        benchmark::DoNotOptimize(tree.NodeCount());
    }
    state.counters["triangles"] = mesh.GetTriangleCount();
}
BENCHMARK(QxBenchHierarchy)->Unit(benchmark::kMillisecond);

// Rays from above the cube, slanted every way; about half hit its top.
const std::vector<std::array<double, 6>>& QxBenchRays() {
    static const auto rays = [] {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> in(1, 199);
        std::vector<std::array<double, 6>> r(1024);
        for (auto& ray : r)
            ray = {in(random), in(random), 400, in(random)-100, in(random)-100, -400};
        return r;
    }();
    return rays;
}

void QxBenchRay(benchmark::State& state) {
    const auto& mesh = *QxBenchMesh();
    const QxBoxTree& tree = mesh.BoxTree();
    const auto& rays = QxBenchRays();
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto& r = rays[i++ % rays.size()];
        QxBoxTree::Hit hit;
        hits += tree.Cast(r.data(), r.data() + 3, hit, {});
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(QxBenchRay)->Unit(benchmark::kMicrosecond);

#ifdef QX_BENCH_EMBREE
// Embree 3 on the same triangles and rays. Before timing, every ray's answer
// is checked against ours: the same rays hit, at the same distance.
struct QxBenchEmbreeScene {
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = nullptr;
    QxBenchEmbreeScene() {
        const auto& mesh = *QxBenchMesh();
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
    static const QxBenchEmbreeScene embree;
    const auto& rays = QxBenchRays();
    const QxBoxTree& tree = QxBenchMesh()->BoxTree();
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (const auto& r : rays) {
        QxBoxTree::Hit ours;
        double t = 0;
        const bool a = tree.Cast(r.data(), r.data() + 3, ours, {});
        const bool b = embree.Cast(r, t, context);
        if (a != b || (a && std::fabs(ours.t - t) > 1e-5 * (1 + t))) {
            state.SkipWithError("Embree and our picking disagree on a ray");
            return;
        }
    }
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        double t;
        hits += embree.Cast(rays[i++ % rays.size()], t, context);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(QxBenchEmbreeRay)->Unit(benchmark::kMicrosecond);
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
