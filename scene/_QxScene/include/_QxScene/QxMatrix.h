#pragma once
// A 4 x 4 transform of the light scene graph: 16 floats, row-major, for row
// vectors (a point is multiplied from the left, the translation is in row 3).
// Thread rule: a plain value; one thread per object.
#include "_QxScene/_QxSceneExport.h"

#include <string>

class QXSCENE_API QxMatrix {
public:
    // The identity.
    QxMatrix();
    explicit QxMatrix(const float rows[4][4]);

    void Ident();
    // Non-zero when every element is exactly 1 on the diagonal and 0 elsewhere.
    int IsIdent() const;
    // this = this x T; no change at all when x, y and z are all 0.
    void Translate(float x, float y, float z);
    // this = this x diag(x, y, z, 1); no change at all when all three are 1.
    void Scale(float x, float y, float z);
    // For each non-zero angle (radians) in the order x, y, z: this = this x R.
    void Rotate(float ax, float ay, float az);
    void Transpose();
    // this = this x m with every partial sum rounded to single precision.
    void Mult(const QxMatrix& m);
    // this = this x m with each element summed in extended precision and
    // rounded once.
    QxMatrix& operator*=(const QxMatrix& m);
    QxMatrix& operator*=(const float* m16);
    // Inverts in double precision (adjugate over determinant). A matrix whose
    // determinant is below 1e-8 in magnitude has no usable inverse: it is left
    // unchanged and the answer is 0, so a singular placement never turns into
    // an unscaled adjugate. 1 when inverted.
    int Inverse();
    // The determinant of the upper-left 3 x 3 (rotation and scale) in double
    // precision: how the matrix scales volumes; negative for a mirroring one.
    double LinearDeterminant() const;
    // For each non-zero angle in degrees, about the x, y and z axes in that
    // order: this = this x R.
    void RotateDegrees(float ax, float ay, float az);
    // this = this x R, R turning by `angle` radians about the axis (x, y, z)
    // through the origin (right hand); no change for a zero axis or angle.
    void Rotate(float angle, float x, float y, float z);
    // a x b^-1; a itself when b has no usable inverse.
    QxMatrix operator/(const QxMatrix& b) const;
    // The point (x, y, z, 1) times this matrix, divided by its w when w is
    // neither 0 nor 1.
    void WorldTransform(float& x, float& y, float& z) const;
    // Moves in the frame this matrix maps into: adds to the translation row,
    // so rotation and scale stay exactly as they are.
    void WorldTranslate(float x, float y, float z);
    // The 16 cells row by row in "%.9g", blank-separated, which reads back to
    // the same floats.
    std::string ToString() const;
    // Reads 16 numbers written by ToString (blanks, commas or semicolons
    // between them, C locale); false and no change for anything else.
    bool FromString(const char* text);
    bool operator==(const QxMatrix& m) const;
    bool operator!=(const QxMatrix& m) const { return !(*this == m); }
    float& Cell(int row, int column) { return m_fCells[row * 4 + column]; }
    const float& Cell(int row, int column) const { return m_fCells[row * 4 + column]; }
    float* Data() { return m_fCells; }
    const float* Data() const { return m_fCells; }

    float m_fCells[16];
};
static_assert(sizeof(QxMatrix) == 64);
