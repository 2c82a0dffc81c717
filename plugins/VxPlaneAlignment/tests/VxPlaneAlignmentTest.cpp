// Plane alignment on models built here, picked the way the view picks (a ray
// in plane pick mode): the aligned face's normal against the target, the
// face found again by an independent ray from the target's side, the floor,
// and the 180 degree turns worked out by hand.
#include "QxTestSupport.h"

#include "VxPlaneAlignment/VxPlaneAlignment.h"

#include "VxGen/VxBoxes.h"
#include "VxGen/VxNodes.h"

#include "qxscene/QxDocument.h"
#include "qxscene/QxScene.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace vx_plane_alignment_test {

// Triangles of a convex solid wound outwards (away from `centre`).
qxtest::Soup Outwards(const std::vector<std::array<float, 9>>& triangles, const float centre[3]) {
    qxtest::Soup soup;
    for (auto t : triangles) {
        const float u[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
        const float v[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                            u[0] * v[1] - u[1] * v[0]};
        float out = 0;
        for (int k = 0; k < 3; ++k)
            out += n[k] * ((t[k] + t[3 + k] + t[6 + k]) / 3 - centre[k]);
        if (out < 0)
            for (int k = 0; k < 3; ++k)
                std::swap(t[3 + k], t[6 + k]);
        soup.insert(soup.end(), t.begin(), t.end());
    }
    return soup;
}

// A wedge 10 long (x), 6 deep (y), 5 high at x = 0: its slope from (10, y,
// 0) up to (0, y, 5) has the normal (1, 0, 2) / sqrt 5.
qxtest::Soup Wedge() {
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 0, 5};
    auto at = [](const float p[3], float y) { return std::array<float, 3>{p[0], y, p[2]}; };
    std::vector<std::array<float, 9>> t;
    auto tri = [&](std::array<float, 3> p, std::array<float, 3> q, std::array<float, 3> r) {
        t.push_back({p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2]});
    };
    auto quad = [&](const float* p, const float* q) {
        tri(at(p, 0), at(q, 0), at(q, 6));
        tri(at(p, 0), at(q, 6), at(p, 6));
    };
    tri(at(a, 0), at(b, 0), at(c, 0));
    tri(at(a, 6), at(b, 6), at(c, 6));
    quad(a, b);
    quad(b, c);
    quad(c, a);
    const float centre[3] = {10.f / 3, 3, 5.f / 3};
    return Outwards(t, centre);
}

class Tray {
public:
    Tray() {
        VxCreatePlaneAlignEvents(&doc);
        doc.OnNewDocument();
        root = Scene().GetFirstTopNode();
    }
    QxScene& Scene() { return doc.GetScene(); }
    QxNode* Add(const char* name, const qxtest::Soup& soup, float dx = 0, float dy = 0,
                float dz = 0) {
        const std::string path = dir / (std::string(name) + ".stl");
        qxtest::WriteBinaryStl(path, soup);
        QxMatrix m;
        m.Translate(dx, dy, dz);
        return root->InsertFile(path.c_str(), &m, nullptr, QxNode::kAfterLast);
    }
    // Plane mode on and a click along the ray.
    void Pick(float x, float y, float z, float dx, float dy, float dz) {
        VxSetPlaneAlignmentMode(&doc, 1);
        const float o[3] = {x, y, z}, d[3] = {dx, dy, dz};
        Scene().PickModeClick(o, d);
    }
    // The face normal a fresh ray finds, or zeros for a miss.
    std::array<float, 3> NormalAlong(const float from[3], const float d[3]) {
        QxPickInfo hit;
        if (!Scene().Pick(from, d, hit))
            return {0, 0, 0};
        QxPlane p = hit.plane;
        p.Normalize();
        return {p.a, p.b, p.c};
    }

    qxtest::TempDir dir;
    QxDocument doc;
    QxNode* root = nullptr;
};

QxBBox Box(const QxNode* node) {
    QxBBox b;
    node->GetPropertyBoundingBox(b, 0);
    return b;
}

TEST(VxPlaneAlignment, TheSlopeTurnsOntoEachTargetAndRestsOnTheFloor) {
    const float targets[6][3] = {{0, 0, 1},  {0, 0, -1}, {0, 1, 0},
                                 {0, -1, 0}, {1, 0, 0},  {-1, 0, 0}};
    for (int target = 0; target < 6; ++target) {
        SCOPED_TRACE(target);
        Tray t;
        QxNode* wedge = t.Add("wedge", Wedge(), 20, 30, 4);
        // Straight down onto the slope at x = 25 (z = 4 + 2.5).
        t.Pick(25, 33, 50, 0, 0, -1);
        ASSERT_EQ(VxCanAlignToPlane(&t.doc), 1);
        float n[3];
        ASSERT_TRUE(VxGetPickedPlaneNormal(&t.doc, n));
        EXPECT_NEAR(n[0], 1 / std::sqrt(5.f), 1e-5);
        EXPECT_NEAR(n[2], 2 / std::sqrt(5.f), 1e-5);
        ASSERT_EQ(VxAlignToPlane(&t.doc, target), 1);
        // The carried plane faces the target ...
        ASSERT_TRUE(VxGetPickedPlaneNormal(&t.doc, n));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(n[k], targets[target][k], 1e-5) << k;
        // ... and a ray from the target's side to the carried point finds
        // a face of that normal.
        float point[3];
        ASSERT_TRUE(VxGetPickedPlanePoint(&t.doc, point));
        const float from[3] = {point[0] + 40 * targets[target][0],
                               point[1] + 40 * targets[target][1],
                               point[2] + 40 * targets[target][2]};
        const float back[3] = {-targets[target][0], -targets[target][1], -targets[target][2]};
        const auto found = t.NormalAlong(from, back);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(found[k], targets[target][k], 1e-4) << k;
        // On the floor of the tray (z 0).
        EXPECT_NEAR(Box(wedge).minZ, 0, 1e-4);
    }
}

TEST(VxPlaneAlignment, HalfTurnsAboutTheLongerHorizontalSide) {
    struct Case {
        const char* what;
        float x, y; // the block's extent
        int target;
        float cells[3][3]; // rotation rows of the new matrix
    };
    const Case cases[] = {
        {"longer in x: about x", 12, 8, 1, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
        {"longer in y: about y", 8, 12, 1, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        {"sideways target: about z", 12, 8, 4, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tray t;
        QxNode* block = t.Add("block", qxtest::BoxSoup(0, 0, 0, c.x, c.y, 5), 10, 10, 0);
        if (c.target == 1)
            t.Pick(12, 12, 50, 0, 0, -1); // the top: against -z
        else
            t.Pick(-50, 12, 2, 1, 0, 0); // the -x side: against +x
        ASSERT_EQ(VxAlignToPlane(&t.doc, c.target), 1);
        QxMatrix m;
        block->GetPropertyMatrix(m, 1);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(m.Cell(r, k), c.cells[r][k], 1e-6) << r << k;
        // Turned about its centre: the same box.
        EXPECT_NEAR(Box(block).minX, 10, 1e-4);
        EXPECT_NEAR(Box(block).maxY, 10 + c.y, 1e-4);
        EXPECT_NEAR(Box(block).minZ, 0, 1e-4);
    }
}

TEST(VxPlaneAlignment, AFaceOnTargetIsOnlyDroppedAndAlignsAgainWithoutAPick) {
    Tray t;
    QxNode* block = t.Add("block", qxtest::BoxSoup(0, 0, 0, 12, 8, 5), 10, 10, 7);
    t.Pick(14, 14, -50, 0, 0, 1); // the bottom, facing -z
    ASSERT_EQ(VxAlignToPlane(&t.doc, 1), 1);
    QxMatrix m;
    block->GetPropertyMatrix(m, 1);
    QxMatrix want;
    want.Translate(10, 10, 0);
    EXPECT_EQ(m, want);
    // Again, without a new pick: the bottom (carried along) turns to +x.
    ASSERT_EQ(VxCanAlignToPlane(&t.doc), 1);
    ASSERT_EQ(VxAlignToPlane(&t.doc, 4), 1);
    float n[3];
    ASSERT_TRUE(VxGetPickedPlaneNormal(&t.doc, n));
    EXPECT_NEAR(n[0], 1, 1e-6);
    // Turned about y: 5 wide, 12 high, on the floor.
    EXPECT_NEAR(Box(block).maxX - Box(block).minX, 5, 1e-4);
    EXPECT_NEAR(Box(block).maxZ, 12, 1e-4);
    EXPECT_NEAR(Box(block).minZ, 0, 1e-4);
}

TEST(VxPlaneAlignment, TheMarkerSitsOnThePickAndCannotBeMoved) {
    Tray t;
    QxNode* block = t.Add("block", qxtest::BoxSoup(0, 0, 0, 12, 8, 5), 10, 10, 0);
    QxNode* marker = VxGetPlaneMarker(&t.doc);
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(bVxIsSlaveNodeType(marker, "Draw Plane", "None"));
    EXPECT_EQ(marker->GetDrawMask(), 2u);
    EXPECT_EQ(marker->GetLockMode(), 0x1001u);
    EXPECT_EQ(marker->GetVisibleFlag(), 0);
    t.Pick(14, 12, 50, 0, 0, -1);
    EXPECT_EQ(marker->GetVisibleFlag(), 1);
    EXPECT_TRUE(bVxIsSlaveNode(marker, block->GetItemID().GetString().c_str()));
    // Scaled by half the smaller side of the build box, at the picked point
    // (14, 12, 5), facing up.
    QxBBox build;
    ASSERT_TRUE(bVxGetBoundingBox(block, build, 0, true, true, nullptr));
    const float s = std::min(build.maxX - build.minX, build.maxY - build.minY) / 2;
    QxMatrix m;
    marker->GetPropertyMatrix(m, 1);
    float corner[3] = {0.5f, 0.5f, 0};
    m.WorldTransform(corner[0], corner[1], corner[2]);
    EXPECT_NEAR(corner[0], 14 + s / 2, 1e-4);
    EXPECT_NEAR(corner[1], 12 + s / 2, 1e-4);
    EXPECT_NEAR(corner[2], 5, 1e-4);
    // Its outline: the square's corners closed, passed by picks like the
    // square, so a view's click near it reaches the face.
    const QxNode* outline = nullptr;
    for (int i = 0; i < marker->GetChildCount(); ++i)
        if (marker->GetChild(i)->GetType() == QxNode::kTypePolyLine)
            outline = marker->GetChild(i);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(*outline->GetPolyLine(),
              (std::vector<float>{-0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0,
                                  -0.5f, -0.5f, 0}));
    EXPECT_EQ(outline->GetLockMode(), 0x1001u);
    QxBBox drawn;
    ASSERT_EQ(outline->GetPropertyBoundingBox(drawn, 0), QxErrorNone);
    EXPECT_NEAR(drawn.maxX, 14 + s / 2, 1e-4);
    EXPECT_NEAR(drawn.minY, 12 - s / 2, 1e-4);
    const float above[3] = {14 + s / 2, 12, 50}, down[3] = {0, 0, -1};
    QxPickInfo through;
    ASSERT_TRUE(t.Scene().Pick(above, down, through, 1, 0));
    EXPECT_EQ(through.node, block);
    // Refused: a move, a drag, a new parent.
    QxMatrix moved = m;
    moved.Translate(1, 0, 0);
    EXPECT_NE(marker->SetPropertyMatrix(moved), QxErrorNone);
    ASSERT_TRUE(t.Scene().BeginDrag({marker}));
    EXPECT_FALSE(t.Scene().Drag(moved));
    t.Scene().EndDrag(true);
    QxMatrix after;
    marker->GetPropertyMatrix(after, 1);
    EXPECT_EQ(after, m);
    QxNode* group = t.root->InsertGroupNode(nullptr, nullptr, QxNode::kAfterLast);
    EXPECT_NE(marker->SetParentNode(group, nullptr), QxErrorNone);
    // Deleting the picked model hides it; so does leaving the mode.
    block->RemoveNode();
    EXPECT_EQ(marker->GetVisibleFlag(), 0);
    EXPECT_EQ(VxCanAlignToPlane(&t.doc), 0);
    QxNode* other = t.Add("other", qxtest::BoxSoup(0, 0, 0, 4, 4, 4), 50, 50, 0);
    t.Pick(52, 52, 50, 0, 0, -1);
    EXPECT_EQ(marker->GetVisibleFlag(), 1);
    EXPECT_EQ(VxGetPlaneAlignmentMode(&t.doc), 1);
    VxSetPlaneAlignmentMode(&t.doc, 0);
    EXPECT_EQ(VxGetPlaneAlignmentMode(&t.doc), 0);
    EXPECT_EQ(marker->GetVisibleFlag(), 0);
    EXPECT_NE(other, nullptr);
}

TEST(VxPlaneAlignment, NothingWithoutASinkOrAPick) {
    QxDocument bare;
    bare.OnNewDocument();
    EXPECT_EQ(VxGetPlaneAlignmentMode(&bare), 0);
    EXPECT_EQ(VxCanAlignToPlane(&bare), 0);
    EXPECT_EQ(VxAlignToPlane(&bare, 0), 0);
    Tray t;
    t.Add("block", qxtest::BoxSoup(0, 0, 0, 12, 8, 5), 10, 10, 0);
    EXPECT_EQ(VxAlignToPlane(&t.doc, 0), 0);
    // A pick outside the mode is not taken.
    const float o[3] = {14, 12, 50}, d[3] = {0, 0, -1};
    t.Scene().PickModeClick(o, d);
    EXPECT_EQ(VxCanAlignToPlane(&t.doc), 0);
}

} // namespace vx_plane_alignment_test
