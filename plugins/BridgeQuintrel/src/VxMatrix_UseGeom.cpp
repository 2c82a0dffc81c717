/*
 * Carries out the matrix interface by forwarding to the toolkit matrix held inside. Operands that
 * arrive as raw floats or as another interface matrix are first copied into a temporary QxMatrix,
 * so the toolkit's own arithmetic does the work.
 */
#include "BridgeQuintrel/VxMatrix_UseGeom.h"

#include <cstring>

namespace vx_matrix_use_geom {

// Another matrix of the interface as the toolkit's: its 16 floats.
QxMatrix Of(const VxMatrix& m) {
    QxMatrix out;
    // A matrix without data leaves the default identity in place, so multiplying by it changes
    // nothing.
    if (const auto* floats = static_cast<const float*>(m.GetData()))
        std::memcpy(out.Data(), floats, sizeof(float) * 16);
    return out;
}

} // namespace vx_matrix_use_geom

VxMatrix_UseGeom::VxMatrix_UseGeom(const float rows[4][4]) : m_Matrix(rows) {}

VxMatrix_UseGeom& VxMatrix_UseGeom::operator=(const VxMatrix_UseGeom& other) {
    m_Matrix = other.m_Matrix;
    return *this;
}

VxMatrix_UseGeom::~VxMatrix_UseGeom() = default;

void VxMatrix_UseGeom::SetData(const float* m) {
    if (m)
        std::memcpy(m_Matrix.Data(), m, sizeof(float) * 16);
}
void VxMatrix_UseGeom::SetData(const float m[4][4]) {
    m_Matrix = QxMatrix(m);
}
void* VxMatrix_UseGeom::GetData() const {
    // The interface wants a writable pointer from a const method, hence the cast; callers can
    // change the matrix through it.
    return const_cast<float*>(m_Matrix.Data());
}
int VxMatrix_UseGeom::IsIdent() const {
    return m_Matrix.IsIdent();
}
void VxMatrix_UseGeom::Ident() {
    m_Matrix.Ident();
}
void VxMatrix_UseGeom::Translate(float x, float y, float z) {
    m_Matrix.Translate(x, y, z);
}
void VxMatrix_UseGeom::Rotate(float x, float y, float z) {
    m_Matrix.Rotate(x, y, z);
}
void VxMatrix_UseGeom::Scale(float x, float y, float z) {
    m_Matrix.Scale(x, y, z);
}
void VxMatrix_UseGeom::Mult(const VxMatrix* m) {
    if (m)
        m_Matrix.Mult(vx_matrix_use_geom::Of(*m));
}
void VxMatrix_UseGeom::Inverse() {
    m_Matrix.Inverse();
}
VxMatrix& VxMatrix_UseGeom::operator*=(const float* m) {
    if (m) {
        // The copy also keeps the factor intact when m points into this very matrix, as it would
        // with its own GetData().
        QxMatrix other;
        std::memcpy(other.Data(), m, sizeof(float) * 16);
        m_Matrix.Mult(other);
    }
    return *this;
}
VxMatrix& VxMatrix_UseGeom::operator*=(const VxMatrix& m) {
    m_Matrix.Mult(vx_matrix_use_geom::Of(m));
    return *this;
}
bool VxMatrix_UseGeom::operator==(const VxMatrix& m) const {
    // The data check comes first because Of turns missing data into the identity, which would
    // otherwise equal an identity here.
    return m.GetData() && m_Matrix == vx_matrix_use_geom::Of(m);
}
float& VxMatrix_UseGeom::Cell(int row, int column) {
    return m_Matrix.Cell(row, column);
}
const float& VxMatrix_UseGeom::Cell(int row, int column) const {
    return m_Matrix.Cell(row, column);
}
