#pragma once
// Axis-aligned boxes and vectors of the scene interface: plain values in
// millimetres of scene coordinates, copied by value between libraries.
// Thread rule: plain values; one thread per object.
#include "LinkBase/LinkBaseExport.h"

struct VxVector {
    float x = 0;
    float y = 0;
    float z = 0;
};

class LINKBASE_API VxBox {
public:
    // All six values 0, which counts as empty.
    VxBox();
    VxBox(float minX_, float minY_, float minZ_, float maxX_, float maxY_, float maxZ_);

    void Empty();
    // Non-zero when every axis has an extent below 0.00001 (single precision);
    // a box flat in one axis only is not empty.
    int IsEmpty() const;
    VxVector Size() const;
    // Union; an empty box becomes a copy of `other`. `other` is not tested for
    // emptiness, so an all-zero box pulls the union out to the origin.
    void Add(const VxBox* other);
    // Moves the minimum corner down by `low` and the maximum corner up by `high`.
    void Inflate(VxVector low, VxVector high);
    // Non-zero when this box lies within `outer` on every axis, bounds inclusive;
    // a not-a-number value counts as outside.
    int bInside(const VxBox* outer) const;

    float minX, minY, minZ, maxX, maxY, maxZ;
};
