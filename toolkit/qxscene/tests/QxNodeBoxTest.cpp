// A model's box under turns, as a drag asks for it: the box the node answers
// is the box of the file's corners moved by the node's matrix, worked out
// here corner by corner, whether the matrix is new, asked again, or one
// asked before; and a node whose mesh changed answers the new mesh's box.
#include "qxscene/QxNode.h"
#include "qxscene/QxScene.h"

#include "QxTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace qx_node_box_test {

namespace {

// A torus of `around` x `tube` quads: more corners than one band of the
// box's parallel pass takes.
qxtest::Soup Torus(int around, int tube) {
    auto at = [&](int i, int j, float p[3]) {
        const double u = 2 * M_PI * (i % around) / around, v = 2 * M_PI * (j % tube) / tube;
        p[0] = float((30 + 8 * std::cos(v)) * std::cos(u)) + 50;
        p[1] = float((30 + 8 * std::cos(v)) * std::sin(u)) + 40;
        p[2] = float(8 * std::sin(v)) + 10;
    };
    qxtest::Soup s;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            float a[3], b[3], c[3], d[3];
            at(i, j, a), at(i + 1, j, b), at(i + 1, j + 1, c), at(i, j + 1, d);
            for (const float* p : {a, b, c, a, c, d})
                s.insert(s.end(), {p[0], p[1], p[2]});
        }
    return s;
}

// The box of the soup's corners moved by `m` as the node moves them.
QxBBox Expected(const qxtest::Soup& soup, const QxMatrix& m) {
    QxBBox box;
    bool any = false;
    for (std::size_t i = 0; i + 3 <= soup.size(); i += 3) {
        float x = soup[i], y = soup[i + 1], z = soup[i + 2];
        m.WorldTransform(x, y, z);
        if (!any) {
            box.minX = box.maxX = x, box.minY = box.maxY = y, box.minZ = box.maxZ = z;
            any = true;
            continue;
        }
        box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
        box.minZ = std::min(box.minZ, z), box.maxZ = std::max(box.maxZ, z);
    }
    return box;
}

void ExpectBox(const QxBBox& got, const QxBBox& want) {
    EXPECT_EQ(got.minX, want.minX);
    EXPECT_EQ(got.minY, want.minY);
    EXPECT_EQ(got.minZ, want.minZ);
    EXPECT_EQ(got.maxX, want.maxX);
    EXPECT_EQ(got.maxY, want.maxY);
    EXPECT_EQ(got.maxZ, want.maxZ);
}

} // namespace

TEST(QxNodeBox, TurnedModelsBoxFollowsItsMatrix) {
    qxtest::TempDir dir;
    const qxtest::Soup torus = Torus(400, 200); // 480 000 corners, 80 000 shared
    const qxtest::Soup box = qxtest::BoxSoup(0, 0, 0, 20, 10, 5);
    qxtest::WriteBinaryStl(dir / "torus.stl", torus);
    qxtest::WriteBinaryStl(dir / "box.stl", box);
    QxScene scene;
    QxNode* node = scene.GetFirstTopNode()->InsertFile((dir / "torus.stl").c_str(), nullptr,
                                                       nullptr, QxNode::kAfterLast);
    ASSERT_TRUE(node);
    const auto turned = [](float ax, float ay, float az, float dx) {
        QxMatrix m;
        m.RotateDegrees(ax, ay, az);
        m.WorldTranslate(dx, 0, 0);
        return m;
    };
    struct Row {
        const char* name;
        QxMatrix matrix;
    };
    const Row rows[] = {
        {"first turn", turned(10, 20, 30, 0)},
        {"the same turn asked again", turned(10, 20, 30, 0)},
        {"a second turn", turned(-35, 5, 80, 7)},
        {"the first turn again", turned(10, 20, 30, 0)},
        {"moved only", turned(0, 0, 0, 12)},
        {"a third turn", turned(45, 45, 0, -3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(node->SetPropertyMatrix(row.matrix), QxErrorNone);
        for (int ask = 0; ask < 2; ++ask) {
            QxBBox got;
            ASSERT_EQ(node->GetPropertyBoundingBox(got, 0), QxErrorNone);
            ExpectBox(got, Expected(torus, node->GetTrayMatrix()));
        }
    }
    // The same turn on another model's mesh: that mesh's box.
    QxNode* other = scene.GetFirstTopNode()->InsertFile((dir / "box.stl").c_str(), nullptr, nullptr,
                                                        QxNode::kAfterLast);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->SetPropertyMatrix(rows[5].matrix), QxErrorNone);
    QxBBox got;
    ASSERT_EQ(other->GetPropertyBoundingBox(got, 0), QxErrorNone);
    ExpectBox(got, Expected(box, other->GetTrayMatrix()));
}

} // namespace qx_node_box_test
