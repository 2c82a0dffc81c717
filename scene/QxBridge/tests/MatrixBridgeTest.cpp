/*
 * Checks the arithmetic of the light bridge's matrices through the VxMatrix interface. Matrices
 * are built from 16 cells, changed in place, and read back either cell by cell or as raw floats
 * where the bits themselves must be unchanged.
 */
#include "BridgeFixture.h"

#include <memory>

namespace matrix_bridge_test {

namespace {

using bridgetest::BridgeTest;

// Exactly 16 cells are needed, row by row, with the translation in the last row: fewer would leave
// part of v unset and more would run past it.
std::unique_ptr<VxMatrix> Matrix(std::initializer_list<float> cells) {
    std::unique_ptr<VxMatrix> m(GetVxMatrix());
    float v[16];
    std::copy(cells.begin(), cells.end(), v);
    m->SetData(v);
    return m;
}

double Cell(const VxMatrix& m, int r, int c) {
    return m.Cell(r, c);
}

TEST_F(BridgeTest, MatrixIdentities) {
    std::unique_ptr<VxMatrix> id(GetVxMatrix());
    EXPECT_TRUE(id->IsIdent());
    auto m = Matrix({0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 2, 0, 10, -4, 3, 1});
    float before[16];
    ReadMatrixCells(*m, before);
    m->Translate(0, 0, 0);
    m->Scale(1, 1, 1);
    float after[16];
    ReadMatrixCells(*m, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << "neutral steps change no bit";

    auto inverse = Matrix({0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 2, 0, 10, -4, 3, 1});
    inverse->Inverse();
    *inverse *= *m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(Cell(*inverse, r, c), r == c ? 1.0 : 0.0, 1e-6) << r << "," << c;

    // A divisor whose inverse is exact in binary comes back bit for bit.
    auto d = Matrix({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 8, -4, 2, 1});
    // The divisor's cells are saved because the division works on the divisor itself and has to
    // put it back.
    ReadMatrixCells(*d, before);
    auto a = Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    *a /= *d;
    ReadMatrixCells(*d, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << "the divisor is restored";
    *a *= *d;
    EXPECT_NEAR(Cell(*a, 3, 0), 5, 1e-5);
    EXPECT_NEAR(Cell(*a, 3, 1), 6, 1e-5);
    EXPECT_NEAR(Cell(*a, 3, 2), 7, 1e-5);

    // The second row is twice the first, so the determinant is 0 and there is no inverse.
    auto singular = Matrix({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    auto copy = Matrix({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    singular->Inverse();
    EXPECT_TRUE(*singular == *copy) << "a singular matrix is not turned into garbage";
    EXPECT_FALSE(*singular != *copy);
    VxMatrix plain;
    EXPECT_FALSE(*id == plain);
}

TEST_F(BridgeTest, MultLeavesTheTransposedProduct) {
    auto self = Matrix({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1});
    auto m = Matrix({2, 0, 0, 0, 0, 3, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1});
    float s[16], o[16];
    // Mult overwrites self, so its cells are taken before the call.
    ReadMatrixCells(*self, s);
    ReadMatrixCells(*m, o);
    self->Mult(m.get());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double product = 0; // (m x self) at (c, r)
            for (int k = 0; k < 4; ++k)
                product += o[c * 4 + k] * s[k * 4 + r];
            // For r = 1, c = 0: row 0 of m (2, 0, 0, 0) times column 1 of self (2, 1, 0, 4) gives
            // 4, which the plain product would hold at (0, 1). Small whole numbers are exact in
            // float, so no tolerance is needed.
            EXPECT_EQ(Cell(*self, r, c), product) << r << "," << c;
        }
}

} // namespace

} // namespace matrix_bridge_test
