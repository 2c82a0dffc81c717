// The matrix and box operations the toolkit's callers use: text that reads
// back to the same floats, rotation about an axis, division, points through a
// matrix, box overlap (touching is not overlapping), oriented overlap and
// pivot points.
#include "_QxScene/QxBBox.h"
#include "_QxScene/QxMatrix.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace qx_value_test {

namespace {

TEST(QxMatrixValues, TextReadsBackToTheSameFloats) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> cell(-1e6f, 1e6f);
    for (int round = 0; round < 200; ++round) {
        QxMatrix m;
        // Dividing by the round number varies the size of the values, from up to 1e6 in the first
        // round to up to 5000 in the last.
        for (float& f : m.m_fCells)
            f = cell(random) / float(1 + round);
        QxMatrix back;
        ASSERT_TRUE(back.FromString(m.ToString().c_str())) << m.ToString();
        EXPECT_EQ(std::memcmp(back.m_fCells, m.m_fCells, sizeof m.m_fCells), 0) << m.ToString();
    }
    // One matrix takes all the bad texts in turn, so finding the identity afterwards shows that a
    // refused text writes nothing, not even the 15 good numbers before the "x". Too few numbers,
    // too many, and nan are refused alike.
    QxMatrix untouched;
    for (const char* bad :
         {"", "1 2 3", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 x",
          "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", "nan 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"})
        EXPECT_FALSE(untouched.FromString(bad)) << bad;
    EXPECT_TRUE(untouched.IsIdent());
    // Commas, semicolons and a trailing newline are accepted between and after the numbers.
    EXPECT_TRUE(untouched.FromString("1,0,0,0; 0,1,0,0; 0,0,1,0; 5,6,7,1\n"));
    EXPECT_EQ(untouched.Cell(3, 2), 7.0f);
}

// The right-hand rule about each axis and about a diagonal.
TEST(QxMatrixValues, RotationAboutAnAxisFollowsTheRightHand) {
    // The axis need not have unit length, as the row with (0, 2, 0) shows, and reversing it
    // reverses the turn. A third of a turn about (1, 1, 1) cycles the axes: x goes to y and z goes
    // to x.
    struct {
        float axis[3];
        float angle;
        float from[3], to[3];
    } rows[] = {
        {{1, 0, 0}, float(M_PI / 2), {0, 1, 0}, {0, 0, 1}},
        {{0, 2, 0}, float(M_PI / 2), {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 1}, float(M_PI / 2), {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, float(M_PI / 2), {1, 0, 0}, {0, -1, 0}},
        {{1, 1, 1}, float(2 * M_PI / 3), {1, 0, 0}, {0, 1, 0}},
        {{1, 1, 1}, float(2 * M_PI / 3), {0, 0, 1}, {1, 0, 0}},
    };
    for (const auto& r : rows) {
        QxMatrix m;
        m.Rotate(r.angle, r.axis[0], r.axis[1], r.axis[2]);
        float x = r.from[0], y = r.from[1], z = r.from[2];
        // WorldTransform replaces the three coordinates it is given.
        m.WorldTransform(x, y, z);
        EXPECT_NEAR(x, r.to[0], 1e-6);
        EXPECT_NEAR(y, r.to[1], 1e-6);
        EXPECT_NEAR(z, r.to[2], 1e-6);
    }
    // About z the angle form agrees (it turns x towards y as well).
    QxMatrix byAxis, byAngles;
    byAxis.Rotate(0.4f, 0, 0, 1);
    byAngles.Rotate(0, 0, 0.4f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(byAxis.m_fCells[i], byAngles.m_fCells[i], 1e-6);
    QxMatrix none;
    // An axis of zero length has no direction, and the matrix stays as it was.
    none.Rotate(1.0f, 0, 0, 0);
    EXPECT_TRUE(none.IsIdent());
}

TEST(QxMatrixValues, DivisionUndoesAProductAndWorldTranslateMovesAfterwards) {
    QxMatrix a, b;
    a.Rotate(0.3f, 0.2f, 0.1f);
    a.Translate(4, 5, 6);
    b.Scale(2, 3, 4);
    b.Rotate(1.0f, 0, 1, 0);
    b.Translate(-1, 2, 0.5f);
    QxMatrix ab = a;
    ab *= b;
    // Dividing by b takes the last factor off again, so a * b / b gives a up to rounding.
    const QxMatrix back = ab / b;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back.m_fCells[i], a.m_fCells[i], 1e-5);
    QxMatrix singular;
    // A scale of 0 along x cannot be undone, and division by such a matrix returns the left
    // operand unchanged.
    singular.Scale(0, 1, 1);
    EXPECT_EQ(a / singular, a);

    QxMatrix s;
    s.Scale(2, 2, 2);
    // WorldTranslate acts after the scale, so its offsets are not doubled: x becomes 1 * 2 + 1 =
    // 3, y becomes 1 * 2 + 2 = 4 and z becomes 1 * 2 + 3 = 5.
    s.WorldTranslate(1, 2, 3);
    float x = 1, y = 1, z = 1;
    s.WorldTransform(x, y, z);
    EXPECT_FLOAT_EQ(x, 3);
    EXPECT_FLOAT_EQ(y, 4);
    EXPECT_FLOAT_EQ(z, 5);
}

QxBBox QxValueBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    QxBBox b;
    b.minX = x0, b.minY = y0, b.minZ = z0, b.maxX = x1, b.maxY = y1, b.maxZ = z1;
    return b;
}

TEST(QxBBoxValues, OverlapTouchingAndOrientedBoxes) {
    const QxBBox unit = QxValueBox(0, 0, 0, 1, 1, 1);
    struct {
        const char* name;
        QxBBox other;
        int expected;
    } rows[] = {
        {"inside", QxValueBox(0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f), 1},
        {"overlapping a corner", QxValueBox(0.5f, 0.5f, 0.5f, 2, 2, 2), 1},
        {"touching a face", QxValueBox(1, 0, 0, 2, 1, 1), 0},
        {"touching an edge", QxValueBox(1, 1, 0, 2, 2, 1), 0},
        {"apart", QxValueBox(3, 3, 3, 4, 4, 4), 0},
        {"apart in z only", QxValueBox(0, 0, 1.5f, 1, 1, 2), 0},
    };
    const QxMatrix identity;
    for (const auto& row : rows) {
        EXPECT_EQ(unit.bIntersect(row.other), row.expected) << row.name;
        EXPECT_EQ(row.other.bIntersect(unit), row.expected) << row.name;
        // With identity matrices the oriented test must agree with the axis-aligned one, including
        // for boxes that touch.
        EXPECT_EQ(QxBBox::bIntersect(unit, identity, row.other, identity), row.expected)
            << row.name << " (oriented)";
    }
    // Turned by 45 degrees about z and set beside the unit box: the axis-aligned
    // boxes of the two overlap, the boxes themselves do not.
    QxMatrix turned;
    // The box is centred on the origin first because Rotate turns about the origin. Moved to (1.5,
    // 1.5), its centre is about 0.707 from the corner (1, 1) while its face reaches only 0.5 that
    // way, so a gap remains. After the move by -0.2 the distance is about 0.424 and the boxes
    // overlap.
    turned.Translate(-0.5f, -0.5f, 0);
    turned.Rotate(0, 0, float(M_PI / 4));
    turned.Translate(1.5f, 1.5f, 0);
    EXPECT_EQ(QxBBox::bIntersect(unit, identity, unit, turned), 0);
    turned.Translate(-0.2f, -0.2f, 0);
    EXPECT_EQ(QxBBox::bIntersect(unit, identity, unit, turned), 1);
}

TEST(QxBBoxValues, PivotDigitsPickMinimumMiddleOrMaximum) {
    const QxBBox b = QxValueBox(0, 10, 20, 2, 14, 30);
    // The decimal digits stand for x, y and z, with 0 for minimum, 1 for middle and 2 for maximum.
    // Code 21 reads as 0, 2, 1 and gives x = 0, y = 14 and z = (20 + 30) / 2 = 25. kPivotPaste
    // gives the middle in x and y and the minimum in z.
    struct {
        int code;
        float x, y, z;
    } rows[] = {
        {QxBBox::kPivotPaste, 1, 12, 20}, {0, 0, 10, 20}, {222, 2, 14, 30}, {21, 0, 14, 25}};
    for (const auto& row : rows) {
        float x, y, z;
        b.GetPivot(row.code, x, y, z);
        EXPECT_EQ(x, row.x) << row.code;
        EXPECT_EQ(y, row.y) << row.code;
        EXPECT_EQ(z, row.z) << row.code;
    }
    QxBBox d = b;
    // Deflate with the same six amounts takes back what Inflate did. The small whole numbers are
    // exact in float, so the sides can be compared for equality.
    d.Inflate(1, 1, 1, 2, 2, 2);
    d.Deflate(1, 1, 1, 2, 2, 2);
    EXPECT_EQ(d.maxZ, b.maxZ);
    EXPECT_EQ(d.minX, b.minX);
}

} // namespace

} // namespace qx_value_test
