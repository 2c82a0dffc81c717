/*
 * Pins down what VxMatrix does when a subclass leaves its members alone, and how its two divisions
 * are put together from the subclass's Inverse and operator*=. The fixed answers are checked on
 * the plain base, the divisions on a small diagonal matrix. Every diagonal entry is a power of
 * two, so reciprocals and products are exact and floats can be compared with ==.
 */
#include "LinkBase/VxMatrix.h"

#include <gtest/gtest.h>

namespace vx_matrix_test {

namespace {

// A diagonal matrix: its inverse and products are known by hand, so the default
// compositions of the base can be checked without a general matrix library.
class DiagonalMatrix : public VxMatrix {
public:
    DiagonalMatrix(float a, float b, float c) : m_d{a, b, c} {}
    void Inverse() override {
        for (float& v : m_d)
            v = 1.0f / v;
        // Counted because two inversions restore the values and would otherwise leave no trace.
        ++m_nInversions;
    }
    VxMatrix& operator*=(const VxMatrix& m) override {
        // Unchecked cast: the operand must be a DiagonalMatrix too.
        const auto& o = static_cast<const DiagonalMatrix&>(m);
        for (int i = 0; i < 3; ++i)
            m_d[i] *= o.m_d[i];
        return *this;
    }
    bool operator==(const VxMatrix& m) const override {
        const auto& o = static_cast<const DiagonalMatrix&>(m);
        return m_d[0] == o.m_d[0] && m_d[1] == o.m_d[1] && m_d[2] == o.m_d[2];
    }
    float m_d[3];
    int m_nInversions = 0;
};

TEST(VxMatrix, BaseGivesNeutralAnswers) {
    VxMatrix m;
    VxMatrix other;
    EXPECT_EQ(m.GetData(), nullptr);
    EXPECT_EQ(m.IsIdent(), 1);
    EXPECT_FALSE(m == other);
    EXPECT_TRUE(m != other);
    // The base is unequal even to itself.
    EXPECT_FALSE(m == m);
    m.Cell(1, 2) = 7.0f;
    EXPECT_EQ(m.Cell(1, 2), 0.0f) << "the base keeps no cells";
    VxMatrix* self = &(m *= other);
    EXPECT_EQ(self, &m);
}

TEST(VxMatrix, DivideLeavesItsArgumentAsItWas) {
    DiagonalMatrix a(2, 4, 8);
    DiagonalMatrix m(2, 0.5f, 4);
    VxMatrix& result = (a /= m);
    EXPECT_EQ(&result, &a);
    EXPECT_EQ(a.m_d[0], 1.0f);
    EXPECT_EQ(a.m_d[1], 8.0f);
    EXPECT_EQ(a.m_d[2], 2.0f);
    // Inverted for the product, then inverted back.
    EXPECT_EQ(m.m_nInversions, 2);
    EXPECT_TRUE(m == DiagonalMatrix(2, 0.5f, 4));
}

TEST(VxMatrix, DivLeavesItsArgumentInverted) {
    DiagonalMatrix a(2, 4, 8);
    DiagonalMatrix m(2, 0.5f, 4);
    a.Div(m);
    EXPECT_TRUE(a == DiagonalMatrix(1, 8, 2));
    EXPECT_TRUE(m == DiagonalMatrix(0.5f, 2, 0.25f));
    EXPECT_TRUE(m != DiagonalMatrix(2, 0.5f, 4));
}

} // namespace

} // namespace vx_matrix_test
