/*
 * Tests the matrix type against results worked out separately: a product summed in double, values
 * computed by hand, and copies taken before an operation. Cells are stored row by row and points
 * are row vectors, so the translation sits in the last row and operations apply in the order they
 * are called. A default-constructed matrix is the identity, which the tests use both as a starting
 * point and as the expected result.
 */
#include "_QxScene/QxMatrix.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace qx_matrix_test {

namespace {

// Fills the cells in storage order, row after row. The list must not hold more than 16 values,
// since the copy does not check the length; callers here pass exactly 16.
QxMatrix FromRows(std::initializer_list<float> v) {
    QxMatrix m;
    std::copy(v.begin(), v.end(), m.m_fCells);
    return m;
}

// Products in double, as an oracle independent of both products under test.
QxMatrix Product(const QxMatrix& a, const QxMatrix& b) {
    QxMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += double(a.Cell(i, k)) * double(b.Cell(k, j));
            r.Cell(i, j) = float(s);
        }
    return r;
}

void ExpectNear(const QxMatrix& a, const QxMatrix& b, double tolerance, const std::string& what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m_fCells[i], b.m_fCells[i], tolerance) << what << " cell " << i;
}

TEST(QxMatrix, InverseTimesMatrixIsTheIdentity) {
    // The fixed seed gives the same matrices on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> cell(-5.0f, 5.0f);
    struct Row {
        const char* name;
        QxMatrix m;
    } rows[] = {
        {"rotation_and_translation",
         [] {
             QxMatrix m;
             m.Rotate(0.3f, -1.1f, 2.0f);
             m.Translate(10, -20, 5.5f);
             return m;
         }()},
        {"scale_mirror", FromRows({-2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1})},
        {"random_1",
         [&] {
             // The random cells fill the last column too, so the inverse is also tested on
             // matrices that are more than a rotation, scale and translation.
             QxMatrix m;
             for (float& c : m.m_fCells)
                 c = cell(random);
             return m;
         }()},
        {"random_2",
         [&] {
             QxMatrix m;
             for (float& c : m.m_fCells)
                 c = cell(random);
             return m;
         }()},
    };
    for (const Row& row : rows) {
        QxMatrix inverse = row.m;
        ASSERT_EQ(inverse.Inverse(), 1) << row.name;
        // Inverse works in place and returns 1 on success. The product is checked in both orders
        // against the identity.
        ExpectNear(Product(inverse, row.m), QxMatrix(), 2e-5, row.name);
        ExpectNear(Product(row.m, inverse), QxMatrix(), 2e-5, row.name);
    }
}

TEST(QxMatrix, SingularMatrixIsLeftAsItWas) {
    // The first matrix has a second row twice its first, so its determinant is 0. The second has
    // determinant 0.001 * 0.001 * 0.001 = 1e-9, which is not zero but still counts as singular.
    for (QxMatrix m : {FromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}),
                       FromRows({0.001f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0, 1})}) {
        const QxMatrix before = m;
        EXPECT_EQ(m.Inverse(), 0);
        EXPECT_TRUE(m == before);
    }
}

TEST(QxMatrix, NeutralOperationsLeaveEveryBit) {
    QxMatrix m = FromRows({0.1f, 0.2f, 0.3f, 0, 1e-7f, 1, 3, 0, 7, 8, 9, 0, 1.5f, 2.5f, 3.5f, 1});
    const QxMatrix before = m;
    m.Translate(0, 0, 0);
    m.Scale(1, 1, 1);
    m.Rotate(0, 0, 0);
    // Compares the 16 floats as 64 bytes, because == would let a 0 that turned into -0 pass.
    EXPECT_EQ(std::memcmp(m.m_fCells, before.m_fCells, 64), 0);
    m.Translate(0, 0, 0.25f);
    EXPECT_EQ(m.Cell(3, 2), 3.75f);
}

TEST(QxMatrix, RowVectorCompositionsAgainstHandValues) {
    // A point (x, y, z, 1) times the matrix: scale 2, then turn 90 degrees
    // about z, then move by (1, 2, 3).
    QxMatrix m;
    m.Scale(2, 2, 2);
    m.Rotate(0, 0, float(M_PI / 2));
    m.Translate(1, 2, 3);
    // Followed by hand, (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (1, 4,
    // 3).
    const float p[4] = {1, 0, 0, 1};
    float q[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            q[c] += p[k] * m.Cell(k, c);
    // The z turn of the light graph maps x to y (rows: [c s; -s c]).
    EXPECT_NEAR(q[0], 1.0f, 1e-6);
    EXPECT_NEAR(q[1], 2.0f + 2.0f * 1.0f, 1e-6);
    EXPECT_NEAR(q[2], 3.0f, 1e-6);

    QxMatrix a = FromRows({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    QxMatrix b = FromRows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1});
    // Both forms of the product change their left operand, so each gets its own copy of a.
    QxMatrix extended = a, single = a;
    extended *= b;
    single.Mult(b);
    EXPECT_TRUE(extended == Product(a, b));
    EXPECT_TRUE(single == Product(a, b)) << "small integers are exact in every precision";

    QxMatrix t = a;
    t.Transpose();
    // The translation row 5, 6, 7 becomes the last column, and the 0 from the old last column
    // arrives at the start of the last row.
    EXPECT_EQ(t.Cell(0, 3), 5);
    EXPECT_EQ(t.Cell(3, 0), 0);
    t.Transpose();
    EXPECT_TRUE(t == a);
    EXPECT_TRUE(QxMatrix().IsIdent());
    EXPECT_FALSE(a.IsIdent());
}

} // namespace

} // namespace qx_matrix_test
