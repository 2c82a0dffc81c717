#pragma once
// An axis-aligned box of the light scene graph (the same six floats as VxBox).
// Thread rule: a plain value; one thread per object.
#include "_QxScene/_QxSceneExport.h"

class QXSCENE_API QxBBox {
public:
    QxBBox();

    void Empty();
    int IsEmpty() const;
    void Size(float& x, float& y, float& z) const;
    void Add(const QxBBox& other);
    void Inflate(float lowX, float lowY, float lowZ, float highX, float highY, float highZ);
    // Non-zero when the minimum corner of this box lies within `other`
    // (bounds inclusive); the maximum corner is not tested.
    int bInside(const QxBBox& other) const;

    float minX, minY, minZ, maxX, maxY, maxZ;
};
