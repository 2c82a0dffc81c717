// Poly-lines in a toolkit scene as the plug-ins use them: inserted in one
// undo step with their slots, boxes in both frames, kept exactly in saved
// trays with their numbers, and picked by a ray with a reach (a view's pixels
// as millimetres) against hand-worked geometry and a brute-force nearest
// point.
#include "qxscene/QxBatchCommands.h"
#include "qxscene/QxPolygonList.h"
#include "qxscene/QxScene.h"

#include "QxTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>

namespace qx_scene_poly_line_test {

namespace {

using qxtest::Recorder;

QxBBox BoxOf(const QxNode* node, int flag) {
    QxBBox box;
    EXPECT_EQ(node->GetPropertyBoundingBox(box, flag), QxErrorNone);
    return box;
}

void ExpectBox(const QxBBox& b, std::initializer_list<float> expected, const char* what) {
    const float* e = expected.begin();
    EXPECT_NEAR(b.minX, e[0], 1e-5) << what;
    EXPECT_NEAR(b.minY, e[1], 1e-5) << what;
    EXPECT_NEAR(b.minZ, e[2], 1e-5) << what;
    EXPECT_NEAR(b.maxX, e[3], 1e-5) << what;
    EXPECT_NEAR(b.maxY, e[4], 1e-5) << what;
    EXPECT_NEAR(b.maxZ, e[5], 1e-5) << what;
}

} // namespace

TEST(QxScenePolyLines, InsertedInOneUndoStepWithTheirBoxesInBothFrames) {
    QxScene scene;
    QxMatrix shift;
    shift.WorldTranslate(10, 0, 0);
    QxNode* group = scene.GetFirstTopNode()->InsertGroupNode(&shift, nullptr, QxNode::kAfterLast);
    ASSERT_NE(group, nullptr);
    scene.Undo().Clear();
    Recorder rec(&scene);
    // A turn of 90 degrees about z, then 5 up: (x, y, z) -> (-y, x, z + 5).
    QxMatrix place;
    place.Rotate(std::numbers::pi_v<float> / 2, 0, 0, 1);
    place.WorldTranslate(0, 0, 5);
    const float points[12] = {0, 0, 0, 2, 0, 0, 2, 3, 1, 0, 0, 0};
    QxNode* line;
    {
        QxBatchCommands batch(&scene, "Line");
        line = group->InsertPolyLine(points, 4, &place, QxNode::kAfterLast);
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetType(), QxNode::kTypePolyLine);
    EXPECT_EQ(line->GetSubType(), 0);
    EXPECT_EQ(line->GetPolygonList(), nullptr);
    ASSERT_NE(line->GetPolyLine(), nullptr);
    EXPECT_EQ(*line->GetPolyLine(), std::vector<float>(points, points + 12));
    const int number = line->GetNumber();
    const std::string parent = std::to_string(group->GetNumber());
    EXPECT_EQ(rec.Log(),
              (std::vector<std::string>{"33 Line", "17 " + parent, "18 " + std::to_string(number),
                                        "19 " + parent, "34 Line"}));
    ExpectBox(BoxOf(line, 1), {0, 0, 0, 2, 3, 1}, "own frame");
    // Turned: x in -3 .. 0, y in 0 .. 2, z 5 .. 6; the group adds 10 in x.
    const QxBBox tray = BoxOf(line, 0);
    ExpectBox(tray, {7, 0, 5, 10, 2, 6}, "tray frame");
    ExpectBox(BoxOf(group, 0), {7, 0, 5, 10, 2, 6}, "the group holds it");

    ASSERT_EQ(scene.Undo().GetPosition(), 1);
    scene.Undo().Undo();
    EXPECT_EQ(group->GetChildCount(), 0);
    EXPECT_EQ(scene.FindNode(number), nullptr);
    scene.Undo().Redo();
    ASSERT_EQ(scene.FindNode(number), line);
    EXPECT_EQ(*line->GetPolyLine(), std::vector<float>(points, points + 12));

    // A removal brings back the same node.
    {
        QxBatchCommands batch(&scene, "Remove");
        ASSERT_EQ(line->RemoveNode(), QxErrorNone);
    }
    scene.Undo().Undo();
    EXPECT_EQ(scene.FindNode(number), line);
    ExpectBox(BoxOf(line, 0), {7, 0, 5, 10, 2, 6}, "after the undone removal");

    // Refused: fewer than two points, a point that is no number, a model's
    // child; nothing changes then.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[6] = {0, 0, 0, 1, nan, 0};
    const int steps = scene.Undo().GetPosition();
    EXPECT_EQ(group->InsertPolyLine(points, 1, nullptr, nullptr), nullptr);
    EXPECT_EQ(group->InsertPolyLine(nullptr, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(group->InsertPolyLine(bad, 2, nullptr, nullptr), nullptr);
    qxtest::TempDir dir;
    qxtest::WriteBinaryStl(dir / "cube.stl", qxtest::BoxSoup(0, 0, 0, 1, 1, 1));
    QxNode* model =
        scene.GetFirstTopNode()->InsertFile((dir / "cube.stl").c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->InsertPolyLine(points, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(group->GetChildCount(), 1);
    EXPECT_EQ(scene.Undo().GetPosition(), steps + 1); // the model only
}

// Points that "%g" would round, kept exactly in both forms with the node's
// number, matrix, visibility and data, and so is a polygon list of no file
// (a sphere); a damaged line refuses the tray with the reason and keeps the
// scene that was open.
TEST(QxScenePolyLines, SavedAndOpenedExactlyWithTheirNumbers) {
    qxtest::TempDir dir;
    const float points[9] = {0.1f, -2.5f, 1e-7f, 123.456789f, 0.3f, 0, 0.1f, -2.5f, 1e-7f};
    QxMatrix m;
    m.Rotate(30, 0, 0, 1);
    m.WorldTranslate(1.25f, 2, 3);
    for (unsigned form : {0u, QxScene::kBinary}) {
        QxScene scene;
        QxNode* group =
            scene.GetFirstTopNode()->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
        QxNode* line = group->InsertPolyLine(points, 3, &m, QxNode::kAfterLast);
        ASSERT_NE(line, nullptr);
        line->SetSysData("ObjName", "outline");
        line->SetSysData("Color", "&255:0:0");
        line->SetPropertyUserData("VxType", "Draw Plane");
        line->Hide();
        const float centre[3] = {0.1f, 20.3f, -7};
        QxNode* sphere = group->InsertSphere(centre, 2.7f, nullptr, QxNode::kAfterLast);
        ASSERT_NE(sphere, nullptr);
        const std::string path = dir / (form ? "b.vtf" : "a.vtf");
        ASSERT_EQ(scene.SaveModelFile(path.c_str(), form), QxErrorNone) << scene.GetLastError();
        QxScene again;
        ASSERT_EQ(again.OpenModelFile(path.c_str()), QxErrorNone) << again.GetLastError();
        const QxNode* read = again.FindNode(line->GetNumber());
        ASSERT_NE(read, nullptr) << form;
        EXPECT_EQ(read->GetType(), QxNode::kTypePolyLine);
        EXPECT_EQ(read->GetParentNode()->GetNumber(), group->GetNumber());
        ASSERT_NE(read->GetPolyLine(), nullptr);
        ASSERT_EQ(read->GetPolyLine()->size(), 9u);
        EXPECT_EQ(std::memcmp(read->GetPolyLine()->data(), points, sizeof points), 0) << form;
        QxMatrix back;
        read->GetPropertyMatrix(back, 1);
        for (int i = 0; i < 12; ++i) // the text form keeps "%g" of the matrix
            EXPECT_NEAR(back.m_fCells[i], m.m_fCells[i], 1e-5) << form << " " << i;
        EXPECT_EQ(read->GetVisibleFlag(), 0);
        std::string v;
        read->GetNodeName(v);
        EXPECT_EQ(v, "outline");
        EXPECT_EQ(read->GetSysData("Color", v), QxErrorNone);
        EXPECT_EQ(v, "&255:0:0");
        EXPECT_EQ(read->GetPropertyUserData("VxType", v), QxErrorNone);
        EXPECT_EQ(v, "Draw Plane");
        const QxNode* ball = again.FindNode(sphere->GetNumber());
        ASSERT_NE(ball, nullptr);
        ASSERT_EQ(ball->GetType(), QxNode::kTypePolygonList);
        const QxPolygonList& a = *sphere->GetPolygonList();
        const QxPolygonList& b = *ball->GetPolygonList();
        EXPECT_EQ(a.Vertices(), b.Vertices()) << form;
        ASSERT_EQ(a.GetTriangleCount(), b.GetTriangleCount());
        EXPECT_EQ(std::memcmp(a.Triangles().data(), b.Triangles().data(),
                              a.Triangles().size() * sizeof(QxPolygonList::Triangle)),
                  0);
        EXPECT_DOUBLE_EQ(a.Volume(), b.Volume());
    }
    // A line cut to one point in the text form.
    std::string text = scenetest::ReadText(dir / "a.vtf");
    const std::size_t at = text.find("Points 3");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 8, "Points 1");
    scenetest::WriteText(dir / "bad.vtf", text);
    QxScene scene;
    ASSERT_EQ(scene.OpenModelFile((dir / "b.vtf").c_str()), QxErrorNone);
    EXPECT_EQ(scene.OpenModelFile((dir / "bad.vtf").c_str()), QxErrorFailed);
    EXPECT_NE(scene.GetLastError().find("fewer than two points"), std::string::npos)
        << scene.GetLastError();
    EXPECT_EQ(scene.GetModelFileName(), dir / "b.vtf");
}

// A 10 x 10 x 5 block with a line along its top front edge (y = 0, z = 5)
// from x = 0 to 10; rays straight down at y = 0.3.
TEST(QxScenePolyLines, APickWithAReachFindsTheLineAheadOfTheFaceItLiesOn) {
    qxtest::TempDir dir;
    qxtest::WriteBinaryStl(dir / "block.stl", qxtest::BoxSoup(0, 0, 0, 10, 10, 5));
    QxScene scene;
    QxNode* root = scene.GetFirstTopNode();
    QxNode* block = root->InsertFile((dir / "block.stl").c_str(), nullptr, nullptr, nullptr);
    QxNode* group = root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    const float edge[6] = {0, 0, 5, 10, 0, 5};
    QxNode* line = group->InsertPolyLine(edge, 2, nullptr, nullptr);
    ASSERT_TRUE(block && line);
    const float down[3] = {0, 0, -1};
    struct Row {
        const char* name;
        float x;
        double reach, perUnit;
        std::function<void()> setup;
        const QxNode* expected;
        float px; // the line's point hit
    } rows[] = {
        {"no reach: the face", 5, 0, 0, [] {}, block, 0},
        {"0.2 falls short of 0.3: the face", 5, 0.2, 0, [] {}, block, 0},
        {"0.5 reaches it: the line", 5, 0.5, 0, [] {}, line, 5},
        {"per unit 0.001 x 95 = 0.095 falls short", 5, 0, 0.001, [] {}, block, 0},
        {"per unit 0.004 x 95 = 0.38 reaches", 5, 0, 0.004, [] {}, line, 5},
        {"beyond the end, 0.5 from its end point", 10.4f, 0.6, 0, [] {}, line, 10},
        {"beyond the end, out of reach", 10.7f, 0.6, 0, [] {}, nullptr, 0},
        {"a clip plane keeping z <= 4 cuts the line away", 5, 0.5, 0,
         [&] {
             const QxPlane below(0, 0, -1, 4);
             scene.SetClipPlane("top", &below, 0);
         },
         block, 0},
        {"a line not pickable is passed", 5, 0.5, 0,
         [&] {
             scene.SetClipPlane("top", nullptr);
             line->SetSysData("LockMode", "0x1001");
         },
         block, 0},
        {"a hidden line is passed", 5, 0.5, 0,
         [&] {
             line->SetSysData("LockMode", "0");
             line->Hide();
         },
         block, 0},
    };
    for (const Row& row : rows) {
        row.setup();
        const float origin[3] = {row.x, 0.3f, 100};
        QxPickInfo info;
        const bool hit = scene.Pick(origin, down, info, row.reach, row.perUnit);
        EXPECT_EQ(hit, row.expected != nullptr) << row.name;
        EXPECT_EQ(info.node, row.expected) << row.name;
        if (info.node != line)
            continue;
        EXPECT_FLOAT_EQ(info.point[0], row.px) << row.name;
        EXPECT_FLOAT_EQ(info.point[1], 0) << row.name;
        EXPECT_FLOAT_EQ(info.point[2], 5) << row.name;
        EXPECT_FLOAT_EQ(info.distance, 95) << row.name;
        EXPECT_EQ(info.triangle, 0) << row.name;
        EXPECT_EQ(info.normal[0] == 0 && info.normal[1] == 0 && info.normal[2] == 0, true);
    }
}

// Random segments and rays: the point picked is the segment's nearest point
// to the ray, as a brute-force walk along the segment finds it. (Of several
// segments within reach the one met first along the ray is picked.)
TEST(QxScenePolyLines, ThePointPickedIsTheNearestAsABruteForceWalkFindsIt) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coord(-20, 20);
    int hits = 0;
    for (int round = 0; round < 300; ++round) {
        QxScene scene;
        float points[6];
        for (float& c : points)
            c = coord(random);
        QxMatrix m;
        m.Rotate(coord(random) * 9, 0.3f, 1, 0.2f);
        m.WorldTranslate(coord(random), coord(random), coord(random));
        QxNode* line = scene.GetFirstTopNode()->InsertPolyLine(points, 2, &m, nullptr);
        ASSERT_NE(line, nullptr);
        const float origin[3] = {coord(random) * 5, coord(random) * 5, 200};
        float direction[3] = {coord(random), coord(random), -40};
        QxPickInfo info;
        if (!scene.Pick(origin, direction, info, 1e6, 0))
            continue; // the line lies behind the ray's start
        ++hits;
        const double len =
            std::sqrt(double(direction[0]) * direction[0] + double(direction[1]) * direction[1] +
                      double(direction[2]) * direction[2]);
        const double d[3] = {direction[0] / len, direction[1] / len, direction[2] / len};
        // Distance of a point to the ray (its part ahead of the origin).
        auto toRay = [&](const double p[3]) {
            double w[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
            const double t = std::max(0.0, w[0] * d[0] + w[1] * d[1] + w[2] * d[2]);
            for (int k = 0; k < 3; ++k)
                w[k] -= t * d[k];
            return std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        };
        double best = INFINITY;
        const QxMatrix toTray = line->GetTrayMatrix();
        float a[3] = {points[0], points[1], points[2]}, b[3] = {points[3], points[4], points[5]};
        toTray.WorldTransform(a[0], a[1], a[2]);
        toTray.WorldTransform(b[0], b[1], b[2]);
        for (int i = 0; i <= 40000; ++i) {
            const double s = i / 40000.0;
            const double p[3] = {a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1]),
                                 a[2] + s * (b[2] - a[2])};
            best = std::min(best, toRay(p));
        }
        const double picked[3] = {info.point[0], info.point[1], info.point[2]};
        EXPECT_NEAR(toRay(picked), best, 2e-3 + 1e-4 * best) << round;
    }
    EXPECT_GT(hits, 250);
}

} // namespace qx_scene_poly_line_test
