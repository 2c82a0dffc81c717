// The box hierarchy of picking against brute force over every triangle: on
// each kernel the processor runs, for meshes of every shape the hierarchy
// meets (few triangles, a partial leaf, curved, a random soup of slivers and
// degenerate triangles, all in one plane, coincident triangles, far from the
// origin), for random rays, rays through corners and along edges, rays
// parallel to the axes, from inside, and misses. Rays on a grid of exact
// binary coordinates are checked against the distances worked out by hand.
// Through the scene: picks of two meshes against brute force.
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include "QxBoxTree.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qx_box_tree_test {

namespace {

using Mesh = std::shared_ptr<const QxPolygonList>;

// Corners as floats, three a triangle, each triangle its own corners.
Mesh QxSoupMesh(const std::vector<float>& corners) {
    std::vector<QxPolygonList::Triangle> triangles;
    for (int32_t i = 0; i + 2 < int32_t(corners.size() / 3); i += 3)
        triangles.push_back({{i, i + 1, i + 2}});
    return std::make_shared<QxPolygonList>(corners, std::move(triangles));
}

// A cube from `low` of side n * cell, each face an n x n grid of squares
// cut in two along a diagonal. With power-of-two cells every figure of an
// axis-parallel ray's test is exact.
Mesh QxGridCube(int n, float cell, float low) {
    std::vector<float> v;
    std::vector<int32_t> polygons;
    const int faces[6][9] = {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0},
                             {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0},
                             {0, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (const auto& f : faces) {
        const int32_t base = int32_t(v.size() / 3);
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                for (int k = 0; k < 3; ++k)
                    v.push_back(low + cell * float(f[k] * n + f[3 + k] * i + f[6 + k] * j));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const int32_t a = base + i * (n + 1) + j;
                polygons.insert(polygons.end(), {a, a + n + 1, a + n + 2, a + 1, -1});
            }
    }
    return QxPolygonList::FromPolygons(std::move(v), polygons);
}

// A torus about the z axis through `centre`, n x n / 2 quads.
Mesh QxTorus(int n, double major, double minor, const double centre[3]) {
    std::vector<float> v;
    std::vector<int32_t> polygons;
    const int m = n / 2;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const double a = 2 * pi * i / n, b = 2 * pi * j / m, r = major + minor * std::cos(b);
            v.insert(v.end(),
                     {float(centre[0] + r * std::cos(a)), float(centre[1] + r * std::sin(a)),
                      float(centre[2] + minor * std::sin(b))});
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            polygons.insert(polygons.end(),
                            {i * m + j, ((i + 1) % n) * m + j, ((i + 1) % n) * m + (j + 1) % m,
                             i * m + (j + 1) % m, -1});
    return QxPolygonList::FromPolygons(std::move(v), polygons);
}

struct QxBrute {
    bool hit = false;
    double t = INFINITY;
};

// The nearest hit over every triangle, one after the other.
QxBrute QxBruteForce(const QxPolygonList& mesh, const double o[3], const double d[3],
                     double limit = INFINITY,
                     const std::function<bool(int32_t)>& accept = nullptr) {
    QxBrute best;
    best.t = limit;
    const auto& triangles = mesh.Triangles();
    for (int32_t i = 0; i < int32_t(triangles.size()); ++i) {
        double t;
        const auto& tri = triangles[std::size_t(i)];
        if (QxRayTriangle(o, d, mesh.GetVertex(tri.v[0]), mesh.GetVertex(tri.v[1]),
                          mesh.GetVertex(tri.v[2]), t) &&
            t > 0 && t < best.t && (!accept || accept(i)))
            best.hit = true, best.t = t;
    }
    return best;
}

std::vector<QxBoxTree::Kernel> QxKernels() {
    std::vector<QxBoxTree::Kernel> kernels{QxBoxTree::Kernel::kSse2};
    if (QxBoxTree::HasKernel(QxBoxTree::Kernel::kAvx2))
        kernels.push_back(QxBoxTree::Kernel::kAvx2);
    return kernels;
}

const char* QxKernelName(QxBoxTree::Kernel kernel) {
    return kernel == QxBoxTree::Kernel::kAvx2 ? "avx2" : "sse2";
}

struct QxRay {
    double o[3], d[3];
    std::string kind;
};

// Rays for a mesh: random ones at its box and around it, through its
// corners and along its edges (in the plane of the triangle), parallel to
// the axes through corners, from inside its box, and away from it.
std::vector<QxRay> QxRaysFor(const QxPolygonList& mesh, std::mt19937& random) {
    const QxBBox& b = mesh.GetBBox();
    const double lo[3] = {b.minX, b.minY, b.minZ}, hi[3] = {b.maxX, b.maxY, b.maxZ};
    std::uniform_real_distribution<double> unit(0, 1);
    auto inBox = [&](double grow, double* p) {
        for (int k = 0; k < 3; ++k) {
            const double span = std::max(hi[k] - lo[k], 1e-3);
            p[k] = lo[k] - grow * span + unit(random) * (1 + 2 * grow) * span;
        }
    };
    std::vector<QxRay> rays;
    auto add = [&](const double* o, const double* d, const char* kind) {
        QxRay r{{o[0], o[1], o[2]}, {d[0], d[1], d[2]}, kind};
        rays.push_back(r);
    };
    for (int i = 0; i < 150; ++i) {
        double from[3], to[3], d[3];
        inBox(1.0, from);
        inBox(0.0, to);
        for (int k = 0; k < 3; ++k)
            d[k] = to[k] - from[k];
        add(from, d, "at the box");
    }
    for (int i = 0; i < 40; ++i) {
        double from[3], d[3];
        inBox(0.0, from);
        for (double& x : d)
            x = unit(random) - 0.5;
        add(from, d, "from inside the box");
        for (int k = 0; k < 3; ++k)
            d[k] = (from[k] - (lo[k] + hi[k]) / 2) * (1 + unit(random));
        double outside[3];
        for (int k = 0; k < 3; ++k)
            outside[k] = from[k] + 4 * d[k];
        add(outside, d, "away from the box");
    }
    const auto& triangles = mesh.Triangles();
    std::uniform_int_distribution<std::size_t> pick(0, triangles.size() - 1);
    for (int i = 0; i < 60; ++i) {
        const auto& tri = triangles[pick(random)];
        const float *a = mesh.GetVertex(tri.v[0]), *c = mesh.GetVertex(tri.v[1]);
        double from[3], d[3];
        inBox(1.0, from);
        for (int k = 0; k < 3; ++k)
            d[k] = a[k] - from[k];
        add(from, d, "through a corner");
        double before[3], along[3];
        for (int k = 0; k < 3; ++k)
            along[k] = double(c[k]) - a[k], before[k] = a[k] - along[k];
        add(before, along, "along an edge");
        double mid[3], axis[3] = {0, 0, 0};
        axis[i % 3] = i % 2 ? 1 : -1;
        for (int k = 0; k < 3; ++k)
            mid[k] = (double(a[k]) + c[k]) / 2 - 3 * axis[k] * std::max(hi[k] - lo[k], 1.0);
        add(mid, axis, "parallel to an axis through an edge");
        for (int k = 0; k < 3; ++k)
            mid[k] = a[k] - 3 * axis[k] * std::max(hi[k] - lo[k], 1.0);
        add(mid, axis, "parallel to an axis through a corner");
    }
    return rays;
}

} // namespace

// Every ray of every mesh on every kernel: hit or miss as brute force says,
// at the very same t (both sides run QxRayTriangle's operations), on a
// triangle that the ray hits at that t, whose corners the hit gives as the
// mesh holds them. A hierarchy that passes over a box the ray touches (a
// rounding of the boxes' test, a wrong lane, a child skipped, the nearest-hit
// cut-off taken too early) gives a farther hit or none.
TEST(QxBoxTree, NearestHitEqualsBruteForceOnEveryKernel) {
    std::mt19937 random(73);
    std::uniform_real_distribution<float> unit(0, 1);
    struct Row {
        const char* name;
        Mesh mesh;
        Mesh raysFrom = nullptr; // the mesh whose box the rays are made for: this one
    };
    std::vector<Row> rows;
    rows.push_back({"one triangle (the root is a leaf)", QxSoupMesh({0, 0, 0, 1, 0, 0, 0, 1, 0})});
    {
        std::vector<float> five;
        for (int i = 0; i < 5; ++i)
            five.insert(five.end(), {float(i), 0, 0, float(i) + 1, 0, 1, float(i), 1, 0.5f});
        rows.push_back({"five triangles (a full leaf and one of one)", QxSoupMesh(five)});
    }
    rows.push_back({"a cube of 8 x 8 grids", QxGridCube(8, 1, 0)});
    {
        const double centre[3] = {0, 0, 0};
        rows.push_back({"a torus", QxTorus(64, 10, 4, centre)});
        const double far[3] = {3e4, -2e4, 1e4};
        rows.push_back({"a small torus far from the origin", QxTorus(32, 0.5, 0.2, far)});
        // Leaves of more than a large page (2 MB): they start on a boundary
        // of one in a mapping cut to it.
        rows.push_back({"a torus of 53 824 triangles", QxTorus(232, 10, 4, centre)});
    }
    {
        // Random triangles crossing each other, many of them slivers, some
        // with two equal corners or three in a row.
        std::vector<float> soup;
        for (int i = 0; i < 400; ++i) {
            float a[3], b[3], c[3];
            for (int k = 0; k < 3; ++k) {
                a[k] = 20 * unit(random);
                b[k] = a[k] + 6 * (unit(random) - 0.5f);
                c[k] = i % 3 == 0 ? a[k] + (b[k] - a[k]) * 0.999f + 0.001f * unit(random)
                                  : a[k] + 6 * (unit(random) - 0.5f);
            }
            if (i % 50 == 0)
                std::copy(a, a + 3, b);
            if (i % 50 == 1)
                for (int k = 0; k < 3; ++k)
                    c[k] = (a[k] + b[k]) / 2;
            soup.insert(soup.end(), {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
        }
        rows.push_back({"a soup of crossing triangles and slivers", QxSoupMesh(soup)});
    }
    {
        // Every triangle in the plane z = 2: boxes of no height.
        std::vector<float> flat;
        for (int i = 0; i < 300; ++i) {
            const float x = 30 * unit(random), y = 30 * unit(random);
            flat.insert(flat.end(), {x, y, 2, x + unit(random), y, 2, x, y + unit(random), 2});
        }
        rows.push_back({"triangles in one plane", QxSoupMesh(flat)});
    }
    {
        // Forty copies of one triangle among a few others: centres that no
        // cut separates.
        std::vector<float> copies;
        for (int i = 0; i < 40; ++i)
            copies.insert(copies.end(), {0, 0, 0, 4, 0, 1, 0, 4, 1});
        for (int i = 0; i < 7; ++i)
            copies.insert(copies.end(), {float(i), 5, 0, float(i) + 1, 5, 0, float(i), 6, 1});
        rows.push_back({"coincident triangles", QxSoupMesh(copies)});
    }
    {
        // A model file's corners may be no number or infinite: such a
        // triangle is never hit, and the others are hit as ever.
        std::vector<float> odd;
        for (int i = 0; i < 30; ++i)
            odd.insert(odd.end(), {float(i), 0, 0, float(i) + 1, 0, 1, float(i), 1, 0.5f});
        odd.insert(odd.end(), {NAN, 0, 0, 1, 1, 1, 0, 1, 0});
        const Mesh finite = QxSoupMesh(odd);
        rows.push_back({"a corner of no number", finite});
        odd.insert(odd.end(), {INFINITY, 0, 0, 1, 1, 1, 0, 1, 0});
        rows.push_back({"a corner of no number and one at infinity", QxSoupMesh(odd), finite});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QxBoxTree& tree = row.mesh->BoxTree();
        const std::vector<QxRay> rays =
            QxRaysFor(*(row.raysFrom ? row.raysFrom : row.mesh), random);
        int hits = 0;
        for (std::size_t r = 0; r < rays.size(); ++r) {
            const QxRay& ray = rays[r];
            const QxBrute brute = QxBruteForce(*row.mesh, ray.o, ray.d);
            hits += brute.hit;
            for (QxBoxTree::Kernel kernel : QxKernels()) {
                SCOPED_TRACE(std::string(QxKernelName(kernel)) + ", ray " + std::to_string(r) +
                             " " + ray.kind);
                QxBoxTree::Hit hit;
                ASSERT_EQ(tree.Cast(kernel, ray.o, ray.d, hit), brute.hit);
                if (!brute.hit)
                    continue;
                ASSERT_EQ(hit.t, brute.t);
                const auto& tri = row.mesh->Triangles()[std::size_t(hit.triangle)];
                double t = -1;
                ASSERT_TRUE(QxRayTriangle(ray.o, ray.d, row.mesh->GetVertex(tri.v[0]),
                                          row.mesh->GetVertex(tri.v[1]),
                                          row.mesh->GetVertex(tri.v[2]), t));
                EXPECT_EQ(t, hit.t);
                // The corners the hit gives (the scene's normal is made of
                // them) are that triangle's as the mesh holds them.
                for (int k = 0; k < 3; ++k)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(hit.corner[k][c], row.mesh->GetVertex(tri.v[k])[c]);
            }
        }
        // The rays are not all misses (nor all hits): both sides are tried.
        EXPECT_GT(hits, int(rays.size()) / 10);
        EXPECT_LT(hits, int(rays.size()));
    }
}

// Rays on a grid of exact coordinates (a cube of side 8 from -4 of
// half-unit squares): straight at a face through its corners, edges and the
// diagonals of its squares, from outside and from the centre, and along the
// plane of a face, which hits only the edge of the face across. Every
// figure is exact, so the distances are known beforehand; a crack along an
// edge or at a corner shows as a miss or the far face.
TEST(QxBoxTree, RaysThroughGridCornersAndEdgesHitAtTheDistancesWorkedOut) {
    const Mesh cube = QxGridCube(16, 0.5f, -4);
    const QxBoxTree& tree = cube->BoxTree();
    struct Row {
        const char* name;
        double o[3], d[3];
        bool hit;
        double t;
    };
    std::vector<Row> rows = {
        {"down through a corner of four squares", {1, 1, 10}, {0, 0, -1}, true, 6},
        {"down through an edge between squares", {1.25, 1, 10}, {0, 0, -2}, true, 3},
        {"down through a diagonal", {1.25, 1.25, 10}, {0, 0, -1}, true, 6},
        {"down through the cube's corner", {4, 4, 10}, {0, 0, -1}, true, 6},
        {"down through the cube's edge", {4, 0.75, 10}, {0, 0, -1}, true, 6},
        {"down just beside the cube", {4.25, 0, 10}, {0, 0, -1}, false, 0},
        {"along x through a corner", {-12, 0.5, -0.5}, {1, 0, 0}, true, 8},
        {"along -y through an edge", {0.25, 9, 2}, {0, -1, 0}, true, 5},
        {"from the centre up", {0, 0, 0}, {0, 0, 1}, true, 4},
        {"from the centre along -x through a corner", {0, 0, 0}, {-0.5, 0, 0}, true, 8},
        {"in the plane of the top face: the side's upper edge", {-8, 1, 4}, {1, 0, 0}, true, 4},
        {"in the plane of a side face: the top's edge", {-4, 1, 8}, {0, 0, -1}, true, 4},
        {"up from above", {0, 0, 5}, {0, 0, 1}, false, 0},
        {"from a face's square outwards", {1.25, 1.25, 4}, {0, 0, 1}, false, 0},
        {"from a face's square inwards", {1.25, 1.25, 4}, {0, 0, -1}, true, 8},
        {"no direction", {0, 0, 10}, {0, 0, 0}, false, 0},
        {"a slanted miss past a corner", {5, 5, 10}, {1, 1, -1}, false, 0},
        {"a slanted ray onto a corner", {8, 8, 8}, {-1, -1, -1}, true, 4},
    };
    for (const Row& row : rows)
        for (QxBoxTree::Kernel kernel : QxKernels()) {
            SCOPED_TRACE(std::string(row.name) + ", " + QxKernelName(kernel));
            QxBoxTree::Hit hit;
            ASSERT_EQ(tree.Cast(kernel, row.o, row.d, hit), row.hit);
            if (row.hit)
                EXPECT_EQ(hit.t, row.t);
        }
}

// A cast's limit and its accept: only hits nearer than the limit count, and
// only those the accept takes, as brute force with the same rule finds.
TEST(QxBoxTree, TheLimitAndTheAcceptPassOverHitsAsBruteForceDoes) {
    const double centre[3] = {0, 0, 0};
    const Mesh torus = QxTorus(48, 10, 4, centre);
    const QxBoxTree& tree = torus->BoxTree();
    std::mt19937 random(7);
    const std::vector<QxRay> rays = QxRaysFor(*torus, random);
    const auto odd = [](int32_t triangle) { return triangle % 2 == 1; };
    int cut = 0, passed = 0;
    for (std::size_t r = 0; r < rays.size(); ++r) {
        const QxRay& ray = rays[r];
        const QxBrute nearest = QxBruteForce(*torus, ray.o, ray.d);
        if (!nearest.hit)
            continue;
        struct Case {
            const char* name;
            double limit;
            bool useAccept;
        } cases[] = {{"a limit at the nearest hit", nearest.t, false},
                     {"a limit just beyond it", std::nextafter(nearest.t, INFINITY), false},
                     {"a limit beyond it by half", nearest.t * 1.5, false},
                     {"odd triangles only", INFINITY, true},
                     {"odd triangles within twice the nearest", 2 * nearest.t, true}};
        for (const Case& c : cases) {
            const QxBrute brute =
                QxBruteForce(*torus, ray.o, ray.d, c.limit,
                             c.useAccept ? std::function<bool(int32_t)>(odd) : nullptr);
            cut += !brute.hit;
            for (QxBoxTree::Kernel kernel : QxKernels()) {
                SCOPED_TRACE(std::string(c.name) + ", " + QxKernelName(kernel) + ", ray " +
                             std::to_string(r));
                int asked = 0;
                const auto accept = [&](double t, int32_t triangle) {
                    ++asked;
                    EXPECT_LT(t, c.limit);
                    return odd(triangle);
                };
                QxBoxTree::Hit hit;
                const bool found = c.useAccept
                                       ? tree.Cast(kernel, ray.o, ray.d, hit, c.limit, accept)
                                       : tree.Cast(kernel, ray.o, ray.d, hit, c.limit);
                ASSERT_EQ(found, brute.hit);
                if (found) {
                    EXPECT_EQ(hit.t, brute.t);
                    EXPECT_TRUE(!c.useAccept || odd(hit.triangle));
                }
                passed += c.useAccept && asked > 0;
            }
        }
    }
    EXPECT_GT(cut, 50);
    EXPECT_GT(passed, 50);
}

// Through the scene: a pick of two meshes (a torus behind a grid cube, each
// its own node) finds what brute force over both finds, at the distance it
// finds, on the same node; the second mesh's cast is cut off at the first's
// hit.
TEST(QxBoxTree, ScenePicksOfTwoMeshesEqualBruteForce) {
    QxScene scene;
    const Mesh cube = QxGridCube(12, 1, 0);
    const double centre[3] = {6, 6, -20};
    const Mesh torus = QxTorus(60, 9, 3, centre);
    QxNode* root = scene.GetFirstTopNode();
    QxNode* cubeNode = root->InsertPolygonList(cube, nullptr, nullptr);
    QxNode* torusNode = root->InsertPolygonList(torus, nullptr, nullptr);
    ASSERT_NE(cubeNode, nullptr);
    ASSERT_NE(torusNode, nullptr);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> above(-10, 22), down(-0.4f, 0.4f);
    int onCube = 0, onTorus = 0;
    for (int r = 0; r < 400; ++r) {
        const float origin[3] = {above(random), above(random), 30};
        const float direction[3] = {down(random), down(random), -1};
        // The ray as the scene casts it: the direction made a unit vector in
        // double.
        const double length =
            std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                      double(direction[2]) * direction[2]);
        const double o[3] = {origin[0], origin[1], origin[2]};
        const double d[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
        const QxBrute first = QxBruteForce(*cube, o, d), second = QxBruteForce(*torus, o, d);
        SCOPED_TRACE("ray " + std::to_string(r));
        QxPickInfo info;
        ASSERT_EQ(scene.Pick(origin, direction, info), first.hit || second.hit);
        if (!first.hit && !second.hit)
            continue;
        const bool cubeNearer = first.t <= second.t;
        (cubeNearer ? onCube : onTorus)++;
        EXPECT_EQ(info.node, cubeNearer ? cubeNode : torusNode);
        EXPECT_EQ(info.distance, float(cubeNearer ? first.t : second.t));
    }
    EXPECT_GT(onCube, 50);
    EXPECT_GT(onTorus, 20);
}

} // namespace qx_box_tree_test
