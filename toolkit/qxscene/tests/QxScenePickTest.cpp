// Picking through the scene: rays against placed real models checked against
// a brute-force cast over every triangle, clip planes, hidden and locked
// nodes, and the pick mode's notifications.
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include "QxTestSupport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace qx_scene_pick_test {

namespace {

// The result of one brute-force cast. With t starting at infinity, the first triangle accepted is
// nearer than the start value, so no separate test for a first hit is needed.
struct QxPickBrute {
    bool hit = false;
    double t = INFINITY;
    double margin = 0; // the smallest barycentric weight at the hit
};

// A triangle of a shown mesh in the tray frame, with what the cast needs of
// it that does not depend on the ray: corners, face normal (not unit) and
// its squared length, and the sphere about its centroid through its
// farthest corner, widened by far more than rounding can move a point.
struct QxBruteTriangle {
    // Indexed by corner, then by axis.
    double c[3][3];
    double nrm[3];
    // The normal is the cross product of two edges, so this is the square of twice the area: legs
    // of 3 and 4 give a normal of length 12 and 144 here. It is zero for a triangle collapsed to a
    // line or a point.
    double area2;
    double centre[3];
    double reach2;
};

inline void QxSub(const double* a, const double* b, double* r) {
    for (int j = 0; j < 3; ++j)
        r[j] = a[j] - b[j];
}
inline void QxCross(const double* a, const double* b, double* r) {
    r[0] = a[1] * b[2] - a[2] * b[1], r[1] = a[2] * b[0] - a[0] * b[2],
    r[2] = a[0] * b[1] - a[1] * b[0];
}
inline double QxDot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Every triangle of every shown mesh, in tree order, placed once: the scene
// stays as it is while the rays are cast.
std::vector<QxBruteTriangle> QxBruteTriangles(const QxScene& scene) {
    std::vector<QxBruteTriangle> triangles;
    const QxNode* root = scene.GetFirstTopNode();
    for (const QxNode* n = root; n; n = n->GetNextInTree(root)) {
        const auto& mesh = n->GetPolygonList();
        if (!mesh || !n->IsShown())
            continue;
        // Points are row vectors with the translation in row 3, so the mesh's own matrix comes
        // first and the node's placement in the tray is multiplied on after it. Swapping the two
        // would turn and scale about the wrong origin.
        QxMatrix m = n->GetMeshMatrix();
        m *= n->GetTrayMatrix();
        for (const auto& tri : mesh->Triangles()) {
            QxBruteTriangle b;
            for (int k = 0; k < 3; ++k) {
                const float* v = mesh->GetVertex(tri.v[k]);
                for (int j = 0; j < 3; ++j)
                    b.c[k][j] = double(v[0]) * m.Cell(0, j) + double(v[1]) * m.Cell(1, j) +
                                double(v[2]) * m.Cell(2, j) + m.Cell(3, j);
            }
            double e1[3], e2[3];
            QxSub(b.c[1], b.c[0], e1), QxSub(b.c[2], b.c[0], e2), QxCross(e1, e2, b.nrm);
            b.area2 = QxDot(b.nrm, b.nrm);
            double far2 = 0;
            for (int j = 0; j < 3; ++j)
                b.centre[j] = (b.c[0][j] + b.c[1][j] + b.c[2][j]) / 3;
            for (int k = 0; k < 3; ++k) {
                double r[3];
                QxSub(b.c[k], b.centre, r);
                far2 = std::max(far2, QxDot(r, r));
            }
            // The slack is added to the radius before squaring, so a hit right at the farthest
            // corner is not lost to rounding in the sphere test.
            const double reach = std::sqrt(far2) + 1e-6;
            b.reach2 = reach * reach;
            triangles.push_back(b);
        }
    }
    return triangles;
}

// Every triangle: the plane's t, then the point's barycentric weights from
// sub-areas along the face normal. A point outside the triangle's sphere is
// outside the triangle: its weights are not worked out. (The test program is
// built unoptimised, so the loop's arithmetic is written out in place.)
QxPickBrute QxPickBruteForce(const std::vector<QxBruteTriangle>& triangles, const double o[3],
                             const double d[3]) {
    QxPickBrute best;
    for (const QxBruteTriangle& b : triangles) {
        // The sign is not looked at, so a triangle counts from its back as well as from its front.
        // Zero means the ray runs parallel to the plane.
        const double along = b.nrm[0] * d[0] + b.nrm[1] * d[1] + b.nrm[2] * d[2];
        // Both values are divisors further down: along for t, area2 for the weights.
        if (b.area2 == 0 || along == 0)
            continue;
        const double toA[3] = {b.c[0][0] - o[0], b.c[0][1] - o[1], b.c[0][2] - o[2]};
        // For a face at z = 10 with normal (0, 0, 100), a ray from z = 20 going straight down has
        // along = -100 and toA z = -10, so t = -1000 / -100 = 10.
        const double t = (b.nrm[0] * toA[0] + b.nrm[1] * toA[1] + b.nrm[2] * toA[2]) / along;
        // Written as a negation so that a t that is not a number is dropped too. Of two triangles
        // at the same t the earlier in the list stays.
        if (!(t > 0) || t >= best.t)
            continue;
        const double p[3] = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
        const double fromCentre[3] = {p[0] - b.centre[0], p[1] - b.centre[1], p[2] - b.centre[2]};
        if (fromCentre[0] * fromCentre[0] + fromCentre[1] * fromCentre[1] +
                fromCentre[2] * fromCentre[2] >
            b.reach2)
            continue;
        double w[3];
        for (int k = 0; k < 3; ++k) {
            double u[3], v[3], x[3];
            // The edge opposite corner k and the point span the sub-triangle whose share of the
            // whole area is that corner's weight. The three weights add up to 1, and one turns
            // negative when the point lies beyond its edge.
            QxSub(b.c[(k + 1) % 3], p, u), QxSub(b.c[(k + 2) % 3], p, v), QxCross(u, v, x);
            w[k] = QxDot(x, b.nrm) / b.area2;
        }
        const double margin = std::min({w[0], w[1], w[2]});
        // A point on a shared edge may round to just below zero in both neighbours; without this
        // tolerance the ray could slip between them.
        if (margin < -1e-12)
            continue;
        best.hit = true, best.t = t, best.margin = margin;
    }
    return best;
}

TEST(QxScenePick, TenThousandRaysAgreeWithABruteForceCastOnRealModels) {
    const char* models[] = {"/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl",
                            "/usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl",
                            "/usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl"};
    if (!std::filesystem::exists(models[0]))
        GTEST_SKIP() << "openscad-testing-data is not installed";
    QxScene scene;
    QxNode* root = scene.GetFirstTopNode();
    QxNode* group = root->InsertGroupNode(nullptr, nullptr, nullptr);
    // A turn, a scale and a shift on the parent group, so a pick agrees with the brute-force cast
    // only if the matrices above the model are applied as well as its own.
    QxMatrix turned;
    turned.Rotate(0.3f, 1, 2, 3);
    turned.Scale(1.5f, 1.5f, 1.5f);
    turned.WorldTranslate(30, -20, 5);
    group->SetPropertyMatrix(turned);
    float shift = 0;
    for (const char* path : models) {
        QxMatrix m;
        m.WorldTranslate(shift, 0, 0);
        ASSERT_NE(group->InsertFile(path, &m, nullptr, QxNode::kAfterLast), nullptr)
            << scene.GetLastError();
        // The step is in the group's frame; its scale of 1.5 makes it 60 in the tray.
        shift += 40;
    }
    QxBBox box;
    ASSERT_EQ(root->GetPropertyBoundingBox(box, 0), QxErrorNone);
    // The fixed seed repeats the same rays on each run, so a ray number in a failure message can
    // be found again.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> unit(0, 1);
    auto inBox = [&](double grow, double* p) {
        const double lo[3] = {box.minX, box.minY, box.minZ}, hi[3] = {box.maxX, box.maxY, box.maxZ};
        for (int k = 0; k < 3; ++k) {
            const double span = hi[k] - lo[k];
            // With grow 1 the range is three spans wide, with grow 0 it is the box itself: for lo
            // = 0 and a span of 10, -10 to 20 against 0 to 10.
            p[k] = lo[k] - grow * span + unit(random) * (1 + 2 * grow) * span;
        }
    };
    const std::vector<QxBruteTriangle> triangles = QxBruteTriangles(scene);
    int hits = 0, grazing = 0;
    for (int ray = 0; ray < 10000; ++ray) {
        double from[3], to[3];
        // Starts come from the enlarged box and targets from the box itself, so each ray is aimed
        // at the models' surroundings but may still miss them. Some starts fall inside the box.
        inBox(1.0, from);
        inBox(0.0, to);
        const float origin[3] = {float(from[0]), float(from[1]), float(from[2])};
        const float direction[3] = {float(to[0] - from[0]), float(to[1] - from[1]),
                                    float(to[2] - from[2])};
        const double length =
            std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                      double(direction[2]) * direction[2]);
        // Taken back from the floats handed to Pick, not from the doubles they were rounded from,
        // so both casts follow the same ray.
        const double o[3] = {origin[0], origin[1], origin[2]};
        // Pick gets the direction at its full length while the brute-force cast gets a unit one.
        // Its t is therefore a true distance, and the comparison holds only if Pick's distance
        // does not depend on the direction's length.
        const double d[3] = {direction[0] / length, direction[1] / length, direction[2] / length};
        QxPickInfo info;
        const bool ours = scene.Pick(origin, direction, info);
        const QxPickBrute brute = QxPickBruteForce(triangles, o, d);
        // A ray through an edge or a corner may count either neighbour.
        if (brute.hit && brute.margin < 1e-7) {
            ++grazing;
            continue;
        }
        ASSERT_EQ(ours, brute.hit) << "ray " << ray;
        if (!ours)
            continue;
        ++hits;
        // The tolerance is absolute up to a distance of 1 and relative beyond it: at 200 it is
        // 0.02.
        ASSERT_NEAR(info.distance, brute.t, 1e-4 * std::max(1.0, brute.t)) << "ray " << ray;
        EXPECT_NEAR(info.point[0], o[0] + brute.t * d[0], 1e-3);
        EXPECT_NEAR(info.plane.Distance(info.point[0], info.point[1], info.point[2]), 0, 1e-3);
        // The group scales by 1.5, so a normal carried through the matrices without being made
        // unit again would fail here.
        EXPECT_NEAR(std::hypot(info.normal[0], info.normal[1], info.normal[2]), 1, 1e-5);
    }
    // Guards against a run that proves little, with nearly all rays missing or too many left out
    // as grazing.
    EXPECT_GT(hits, 2000);
    EXPECT_LT(grazing, 50);
}

class QxScenePickCube : public ::testing::Test {
protected:
    void SetUp() override {
        qxtest::WriteBinaryStl(dir / "cube.stl", qxtest::BoxSoup(0, 0, 0, 10, 10, 10));
        cube = scene.GetFirstTopNode()->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr,
                                                   nullptr);
        ASSERT_NE(cube, nullptr);
    }
    qxtest::TempDir dir;
    QxScene scene;
    QxNode* cube = nullptr;
};

TEST_F(QxScenePickCube, ClipPlanesHiddenAndUnpickableNodesAreSeenThrough) {
    // The direction has length 2, so a distance counted in direction lengths would come out as 5
    // for the top face instead of 10.
    const float origin[3] = {5, 5, 20}, down[3] = {0, 0, -2};
    // The rows run in order on one scene and each setup builds on the state the earlier ones left,
    // so they cannot be reordered or run alone. z and nz are read only where a hit is expected.
    struct {
        const char* name;
        std::function<void()> setup;
        bool hit;
        float z, nz;
    } rows[] = {
        {"the top face from above", [] {}, true, 10, 1},
        {"a plane keeping z <= 5 shows the bottom face from inside",
         [&] {
             // A point is kept where the plane's distance, here 5 - z, is not negative: the top at
             // z = 10 gives -5 and is cut, the bottom at z = 0 gives 5 and stays. The expected
             // normal is still the face's outward one, pointing the same way as the ray.
             const QxPlane below(0, 0, -1, 5);
             scene.SetClipPlane("top", &below, 0);
         },
         true, 0, -1},
        {"a second plane keeping z >= 2 cuts the bottom too",
         [&] {
             // The distance is z - 2, which gives -2 for the bottom. The side faces run parallel
             // to the ray, so nothing is left to hit.
             const QxPlane above(0, 0, 1, -2);
             scene.SetClipPlane("bottom", &above, 1);
         },
         false, 0, 0},
        {"planes removed by name",
         [&] {
             scene.SetClipPlane("top", nullptr);
             scene.SetClipPlane("bottom", nullptr);
         },
         true, 10, 1},
        {"hidden", [&] { cube->Hide(); }, false, 0, 0},
        {"shown but not pickable",
         [&] {
             // Shown again first, so that the miss can only come from the lock.
             cube->Show();
             cube->SetSysData("LockMode", "0x1");
         },
         false, 0, 0},
        {"pickable again", [&] { cube->SetSysData("LockMode", "0x1000"); }, true, 10, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.setup();
        QxPickInfo info;
        ASSERT_EQ(scene.Pick(origin, down, info), row.hit);
        if (!row.hit)
            continue;
        EXPECT_EQ(info.node, cube);
        EXPECT_FLOAT_EQ(info.point[2], row.z);
        EXPECT_FLOAT_EQ(info.normal[2], row.nz);
        EXPECT_FLOAT_EQ(info.distance, 20 - row.z);
    }
}

// Writes each notification as a line of text, a slot number followed by the mode or the picked
// node's number, so a test can compare both order and content in one go.
class QxPickRecorder : public QxEvents {
public:
    explicit QxPickRecorder(QxScene* scene) : QxEvents(scene, 1, 0) {}
    void OnPickModeStart(int mode) override { log.push_back("41 " + std::to_string(mode)); }
    void OnPickModeMove(const QxPickInfo& p) override { log.push_back(Text("42", p)); }
    void OnPickModeEnd(const QxPickInfo& p) override { log.push_back(Text("43", p)); }
    void OnPickPoint(const QxPickInfo& p) override { log.push_back(Text("47", p)); }
    void OnPickedChanged(const QxPickInfo& p) override { log.push_back(Text("6", p)); }
    std::vector<std::string> log;

private:
    static std::string Text(const char* slot, const QxPickInfo& p) {
        char text[32];
        // A move over empty space arrives without a node and is logged as a dash.
        if (p.node)
            std::snprintf(text, sizeof text, "%s %d", slot, p.node->GetNumber());
        else
            std::snprintf(text, sizeof text, "%s -", slot);
        return text;
    }
};

TEST_F(QxScenePickCube, ThePickModeTellsStartMovesAndTheEnd) {
    QxPickRecorder sink(&scene);
    const float hitFrom[3] = {5, 5, 20}, missFrom[3] = {50, 5, 20}, down[3] = {0, 0, -1};
    scene.StartPickMode(QxScene::kPickPoint);
    scene.PickModeMove(missFrom, down);
    scene.PickModeMove(hitFrom, down);
    scene.PickModeEnd(hitFrom, down);
    // The move that misses is still told, without a node. Ending on the cube, node 2, tells the
    // end, then the point, then the changed pick, and the mode falls back to 0.
    EXPECT_EQ(sink.log, (std::vector<std::string>{"41 16", "42 -", "42 2", "43 2", "47 2", "6 2"}));
    EXPECT_EQ(scene.GetPickMode(), 0);
}

// Clicks inside a lasting mode tell each hit and keep the mode; a miss tells
// nothing.
TEST_F(QxScenePickCube, ClicksKeepThePickMode) {
    QxPickRecorder sink(&scene);
    const float hitFrom[3] = {5, 5, 20}, missFrom[3] = {50, 5, 20}, down[3] = {0, 0, -1};
    scene.StartPickMode(QxScene::kPickPoint);
    scene.PickModeClick(hitFrom, down);
    scene.PickModeClick(missFrom, down);
    scene.PickModeClick(hitFrom, down);
    // No 43 appears, as the mode has not ended, and the second hit on the same cube tells slot 6
    // again although the node is unchanged.
    EXPECT_EQ(sink.log, (std::vector<std::string>{"41 16", "47 2", "6 2", "47 2", "6 2"}));
    EXPECT_EQ(scene.GetPickMode(), QxScene::kPickPoint);
}

} // namespace

} // namespace qx_scene_pick_test
