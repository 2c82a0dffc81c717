/*
 * Works directly on the six bounds and never sorts them, so an inverted box stays inverted.
 * Emptiness is judged from the extents alone, and Add relies on it to choose between copying and
 * uniting.
 */
#include "LinkBase/VxBox.h"

#include <cmath>

namespace {

// Extents below this, in every axis, make a box empty.
constexpr float kEmptyExtent = 0.00001f;

} // namespace

VxBox::VxBox() {
    Empty();
}

VxBox::VxBox(float minX_, float minY_, float minZ_, float maxX_, float maxY_, float maxZ_)
    : minX(minX_), minY(minY_), minZ(minZ_), maxX(maxX_), maxY(maxY_), maxZ(maxZ_) {}

void VxBox::Empty() {
    minX = minY = minZ = maxX = maxY = maxZ = 0.0f;
}

// The absolute extent is tested, so a box running from 5 to 4 in x is not empty. A NaN extent
// fails its comparison and also counts as not empty.
int VxBox::IsEmpty() const {
    return std::fabs(maxX - minX) < kEmptyExtent && std::fabs(maxY - minY) < kEmptyExtent &&
           std::fabs(maxZ - minZ) < kEmptyExtent;
}

VxVector VxBox::Size() const {
    return {maxX - minX, maxY - minY, maxZ - minZ};
}

void VxBox::Add(const VxBox* other) {
    if (!other)
        return;
    if (IsEmpty()) {
        *this = *other;
        return;
    }
    // When one operand is NaN, fmin and fmax return the other, so a single NaN bound does not
    // spread into the union.
    minX = std::fmin(minX, other->minX);
    minY = std::fmin(minY, other->minY);
    minZ = std::fmin(minZ, other->minZ);
    maxX = std::fmax(maxX, other->maxX);
    maxY = std::fmax(maxY, other->maxY);
    maxZ = std::fmax(maxZ, other->maxZ);
}

void VxBox::Inflate(VxVector low, VxVector high) {
    minX -= low.x;
    minY -= low.y;
    minZ -= low.z;
    maxX += high.x;
    maxY += high.y;
    maxZ += high.z;
}

int VxBox::bInside(const VxBox* outer) const {
    if (!outer)
        return 0;
    return outer->minX <= minX && outer->minY <= minY && outer->minZ <= minZ &&
           maxX <= outer->maxX && maxY <= outer->maxY && maxZ <= outer->maxZ;
}
