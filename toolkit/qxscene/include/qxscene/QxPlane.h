#pragma once
// A plane a x + b y + c z + d = 0 whose kept side is a x + b y + c z + d >= 0:
// clip planes keep that side, cuts number their sides by it.
// Thread rule: a plain value.
#include "qxscene/QxExport.h"

struct QX_API QxPlane {
    QxPlane() = default;
    QxPlane(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
    // The plane through `point` whose kept side lies along `normal`.
    static QxPlane FromPointNormal(const float point[3], const float normal[3]);

    double Distance(double x, double y, double z) const { return a * x + b * y + c * z + d; }
    bool IsKept(double x, double y, double z) const { return Distance(x, y, z) >= 0; }
    // Scales (a, b, c) to unit length; false for a plane without a normal.
    bool Normalize();

    float a = 0, b = 0, c = 1, d = 0;
};
