/*
 * Implements the VxMatrix interface on top of one QxMatrix, to which most calls are handed on.
 * Operands that come as a VxMatrix are first read cell by cell into a plain array or a local
 * matrix, so the arithmetic needs no knowledge of their concrete class.
 */
#include "QxBridge/VxMatrix_NoUseGeom.h"

#include <cstring>

// The output is row-major: cell (1, 2) goes to out[6].
void ReadMatrixCells(const VxMatrix& m, float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = m.Cell(r, c);
}

VxMatrix_NoUseGeom::~VxMatrix_NoUseGeom() = default;

void VxMatrix_NoUseGeom::SetData(const float* m) {
    if (m)
        std::memcpy(m_Matrix.m_fCells, m, sizeof m_Matrix.m_fCells);
}

void VxMatrix_NoUseGeom::SetData(const float m[4][4]) {
    if (m)
        m_Matrix = QxMatrix(m);
}

// The pointer leads into this object's own cells, so writing through it changes the matrix, and it
// is valid only as long as the object lives.
void* VxMatrix_NoUseGeom::GetData() const {
    return const_cast<float*>(m_Matrix.m_fCells);
}
int VxMatrix_NoUseGeom::IsIdent() const {
    return m_Matrix.IsIdent();
}
void VxMatrix_NoUseGeom::Ident() {
    m_Matrix.Ident();
}
void VxMatrix_NoUseGeom::Translate(float x, float y, float z) {
    m_Matrix.Translate(x, y, z);
}
void VxMatrix_NoUseGeom::Rotate(float x, float y, float z) {
    m_Matrix.Rotate(x, y, z);
}
void VxMatrix_NoUseGeom::Scale(float x, float y, float z) {
    m_Matrix.Scale(x, y, z);
}

void VxMatrix_NoUseGeom::Mult(const VxMatrix* m) {
    if (!m)
        return;
    // The operand is copied before the own cells are transposed, so `m` stays unchanged and may
    // even be this matrix.
    QxMatrix copy;
    ReadMatrixCells(*m, copy.m_fCells);
    m_Matrix.Transpose();
    copy.Transpose();
    m_Matrix.Mult(copy);
}

void VxMatrix_NoUseGeom::Inverse() {
    m_Matrix.Inverse();
}

VxMatrix& VxMatrix_NoUseGeom::operator*=(const float* m) {
    if (m)
        m_Matrix *= m;
    return *this;
}

VxMatrix& VxMatrix_NoUseGeom::operator*=(const VxMatrix& m) {
    float cells[16];
    ReadMatrixCells(m, cells);
    m_Matrix *= cells;
    return *this;
}

bool VxMatrix_NoUseGeom::operator==(const VxMatrix& m) const {
    float cells[16];
    ReadMatrixCells(m, cells);
    // Compares bytes without tolerance: 0.0 and -0.0 differ.
    return std::memcmp(cells, m_Matrix.m_fCells, sizeof cells) == 0;
}
