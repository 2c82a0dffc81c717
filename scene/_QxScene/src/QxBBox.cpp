#include "_QxScene/QxBBox.h"

#include <cmath>

namespace {
constexpr float kEmptyExtent = 0.00001f;
}

QxBBox::QxBBox() {
    Empty();
}

void QxBBox::Empty() {
    minX = minY = minZ = maxX = maxY = maxZ = 0.0f;
}

int QxBBox::IsEmpty() const {
    return std::fabs(maxX - minX) < kEmptyExtent && std::fabs(maxY - minY) < kEmptyExtent &&
           std::fabs(maxZ - minZ) < kEmptyExtent;
}

void QxBBox::Size(float& x, float& y, float& z) const {
    x = maxX - minX;
    y = maxY - minY;
    z = maxZ - minZ;
}

void QxBBox::Add(const QxBBox& o) {
    if (IsEmpty()) {
        *this = o;
        return;
    }
    minX = std::fmin(minX, o.minX), minY = std::fmin(minY, o.minY), minZ = std::fmin(minZ, o.minZ);
    maxX = std::fmax(maxX, o.maxX), maxY = std::fmax(maxY, o.maxY), maxZ = std::fmax(maxZ, o.maxZ);
}

void QxBBox::Inflate(float lowX, float lowY, float lowZ, float highX, float highY, float highZ) {
    minX -= lowX, minY -= lowY, minZ -= lowZ;
    maxX += highX, maxY += highY, maxZ += highZ;
}

int QxBBox::bInside(const QxBBox& o) const {
    return o.minX <= minX && minX <= o.maxX && o.minY <= minY && minY <= o.maxY && o.minZ <= minZ &&
           minZ <= o.maxZ;
}
