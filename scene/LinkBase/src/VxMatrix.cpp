/*
 * Implements the neutral base matrix: the operations change nothing, and the division forms are
 * built from the virtual Inverse and operator*=, so they take effect through an implementation's
 * overrides.
 */
#include "LinkBase/VxMatrix.h"

namespace {

// References handed out on one thread all name the same cell, and each call clears it, so an
// earlier write is not read back.
float& ScratchCell() {
    thread_local float cell = 0.0f;
    cell = 0.0f;
    return cell;
}

} // namespace

VxMatrix::VxMatrix() = default;
VxMatrix::VxMatrix(const VxMatrix&) {}
VxMatrix::VxMatrix(const float[4][4]) {}
VxMatrix& VxMatrix::operator=(const VxMatrix&) {
    return *this;
}
VxMatrix::~VxMatrix() = default;

void VxMatrix::SetData(const float*) {}
void VxMatrix::SetData(const float[4][4]) {}
void* VxMatrix::GetData() const {
    return nullptr;
}
int VxMatrix::IsIdent() const {
    return 1;
}
void VxMatrix::Ident() {}
void VxMatrix::Translate(float, float, float) {}
void VxMatrix::Rotate(float, float, float) {}
void VxMatrix::Scale(float, float, float) {}
void VxMatrix::Mult(const VxMatrix*) {}
void VxMatrix::Inverse() {}
VxMatrix& VxMatrix::operator*=(const float*) {
    return *this;
}
VxMatrix& VxMatrix::operator*=(const VxMatrix&) {
    return *this;
}

VxMatrix& VxMatrix::operator/=(VxMatrix& m) {
    m.Inverse();
    *this *= m;
    m.Inverse();
    return *this;
}

bool VxMatrix::operator==(const VxMatrix&) const {
    return false;
}
// Goes through the virtual operator==, so overriding that one keeps both answers consistent; a
// base matrix differs even from itself.
bool VxMatrix::operator!=(const VxMatrix& m) const {
    return !(*this == m);
}
float& VxMatrix::Cell(int, int) {
    return ScratchCell();
}
const float& VxMatrix::Cell(int, int) const {
    return ScratchCell();
}

void VxMatrix::Div(VxMatrix& m) {
    m.Inverse();
    *this *= m;
}
