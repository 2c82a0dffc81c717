/*
 * Builds the plane a x + b y + c z + d = 0 from a point and a normal, and scales a plane to a unit
 * normal.
 */
#include "qxscene/QxPlane.h"

#include <cmath>

QxPlane QxPlane::FromPointNormal(const float point[3], const float normal[3]) {
    return QxPlane(normal[0], normal[1], normal[2],
                   -(normal[0] * point[0] + normal[1] * point[1] + normal[2] * point[2]));
}

bool QxPlane::Normalize() {
    const double length = std::sqrt(double(a) * a + double(b) * b + double(c) * c);
    // The negated test also catches a NaN length, and the plane is then left as it was.
    if (!(length > 0) || !std::isfinite(length))
        return false;
    // d is divided too, so the same points stay on the plane.
    a = float(a / length), b = float(b / length), c = float(c / length), d = float(d / length);
    return true;
}
