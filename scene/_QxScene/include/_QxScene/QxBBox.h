#pragma once
// An axis-aligned box of the light scene graph (the same six floats as VxBox).
// Thread rule: a plain value; one thread per object.
#include "_QxScene/QxMatrix.h"
#include "_QxScene/_QxSceneExport.h"

class QXSCENE_API QxBBox {
public:
    QxBBox();

    void Empty();
    int IsEmpty() const;
    void Size(float& x, float& y, float& z) const;
    void Add(const QxBBox& other);
    void Inflate(float lowX, float lowY, float lowZ, float highX, float highY, float highZ);
    // Moves the minimum corner up by `low` and the maximum corner down by `high`.
    void Deflate(float lowX, float lowY, float lowZ, float highX, float highY, float highZ);
    // Non-zero when the two boxes overlap with a volume on every axis: boxes
    // that only touch do not intersect.
    int bIntersect(const QxBBox& other) const;
    // The same for this box placed by `m` and `other` placed by `otherM`
    // (oriented boxes, separating axes); touching is not intersecting.
    static int bIntersect(const QxBBox& a, const QxMatrix& aM, const QxBBox& b, const QxMatrix& bM);
    // A point of the box chosen per axis by a digit of `code` (hundreds x,
    // tens y, units z): 0 the minimum, 1 the middle, 2 the maximum. Pivot
    // "Paste" is 110: middle in x and y, on the bottom.
    static constexpr int kPivotPaste = 110;
    void GetPivot(int code, float& x, float& y, float& z) const;
    // Non-zero when the minimum corner of this box lies within `other`
    // (bounds inclusive); the maximum corner is not tested.
    int bInside(const QxBBox& other) const;

    float minX, minY, minZ, maxX, maxY, maxZ;
};
