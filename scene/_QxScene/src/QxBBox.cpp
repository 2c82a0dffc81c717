/*
 * Handles boxes given by a low and a high corner: emptiness, union, growth, pivot points and
 * overlap. The plain overlap test compares the intervals on x, y and z. The one with matrices
 * places both boxes as a centre and three half axes, then searches for an axis that separates
 * them. In both tests, boxes that only touch do not intersect.
 */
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
    // All three extents must be tiny: a flat 10 x 10 x 0 box is not empty, but a single point is,
    // wherever it lies.
    return std::fabs(maxX - minX) < kEmptyExtent && std::fabs(maxY - minY) < kEmptyExtent &&
           std::fabs(maxZ - minZ) < kEmptyExtent;
}

void QxBBox::Size(float& x, float& y, float& z) const {
    x = maxX - minX;
    y = maxY - minY;
    z = maxZ - minZ;
}

void QxBBox::Add(const QxBBox& o) {
    // An empty box is replaced, not merged; otherwise the zero corners left by Empty would pull
    // the origin into the union.
    if (IsEmpty()) {
        *this = o;
        return;
    }
    minX = std::fmin(minX, o.minX), minY = std::fmin(minY, o.minY), minZ = std::fmin(minZ, o.minZ);
    maxX = std::fmax(maxX, o.maxX), maxY = std::fmax(maxY, o.maxY), maxZ = std::fmax(maxZ, o.maxZ);
}

// Positive amounts grow the box on both sides: x from 0 to 10 with lowX 1 and highX 2 becomes -1
// to 12.
void QxBBox::Inflate(float lowX, float lowY, float lowZ, float highX, float highY, float highZ) {
    minX -= lowX, minY -= lowY, minZ -= lowZ;
    maxX += highX, maxY += highY, maxZ += highZ;
}

int QxBBox::bInside(const QxBBox& o) const {
    return o.minX <= minX && minX <= o.maxX && o.minY <= minY && minY <= o.maxY && o.minZ <= minZ &&
           minZ <= o.maxZ;
}

void QxBBox::Deflate(float lowX, float lowY, float lowZ, float highX, float highY, float highZ) {
    Inflate(-lowX, -lowY, -lowZ, -highX, -highY, -highZ);
}

int QxBBox::bIntersect(const QxBBox& o) const {
    return minX < o.maxX && o.minX < maxX && minY < o.maxY && o.minY < maxY && minZ < o.maxZ &&
           o.minZ < maxZ;
}

namespace {

// A box placed by a matrix as a centre and three half axes, in double.
struct PlacedBox {
    double centre[3];
    double axis[3][3]; // half extents along the box's own axes, mapped
};

// Rows 0 to 2 of the matrix map the box's axes and row 3 is the translation. For x from 2 to 6
// under the identity, the centre is at x = 4 and axis[0] is (2, 0, 0).
PlacedBox Place(const QxBBox& b, const QxMatrix& m) {
    PlacedBox p;
    const double c[3] = {0.5 * (double(b.minX) + b.maxX), 0.5 * (double(b.minY) + b.maxY),
                         0.5 * (double(b.minZ) + b.maxZ)};
    const double h[3] = {0.5 * (double(b.maxX) - b.minX), 0.5 * (double(b.maxY) - b.minY),
                         0.5 * (double(b.maxZ) - b.minZ)};
    for (int j = 0; j < 3; ++j) {
        p.centre[j] = m.Cell(3, j);
        for (int k = 0; k < 3; ++k)
            p.centre[j] += c[k] * m.Cell(k, j);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.axis[i][j] = h[i] * m.Cell(i, j);
    return p;
}

double Dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// True when `axis` separates the boxes (touching counts as separated).
bool Separates(const PlacedBox& a, const PlacedBox& b, const double* axis) {
    const double length = std::sqrt(Dot3(axis, axis));
    // Parallel edges and flat boxes produce a near-zero axis. Everything projects to about 0 on
    // it, so it must not count as separating.
    if (length < 1e-12)
        return false;
    // The axis need not be normalised, since the radii and the centre distance both grow with its
    // length; only the absolute tolerance below has to be multiplied by it.
    double ra = 0, rb = 0;
    for (int i = 0; i < 3; ++i) {
        ra += std::fabs(Dot3(a.axis[i], axis));
        rb += std::fabs(Dot3(b.axis[i], axis));
    }
    double d[3];
    for (int j = 0; j < 3; ++j)
        d[j] = b.centre[j] - a.centre[j];
    // A relative tolerance keeps boxes that share a face apart despite the
    // rounding of their placed corners.
    return std::fabs(Dot3(d, axis)) >= (ra + rb) * (1 - 1e-9) - 1e-9 * length;
}

} // namespace

// Separating axis test: one axis on which the projections do not overlap proves the boxes apart,
// and only when none is found do they intersect.
int QxBBox::bIntersect(const QxBBox& a, const QxMatrix& aM, const QxBBox& b, const QxMatrix& bM) {
    const PlacedBox pa = Place(a, aM), pb = Place(b, bM);
    // A flat box has a zero axis; its face normal then comes from the other two.
    double normalsA[3][3], normalsB[3][3];
    for (int i = 0; i < 3; ++i) {
        const double *u = pa.axis[(i + 1) % 3], *v = pa.axis[(i + 2) % 3];
        const double *s = pb.axis[(i + 1) % 3], *t = pb.axis[(i + 2) % 3];
        normalsA[i][0] = u[1] * v[2] - u[2] * v[1], normalsA[i][1] = u[2] * v[0] - u[0] * v[2],
        normalsA[i][2] = u[0] * v[1] - u[1] * v[0];
        normalsB[i][0] = s[1] * t[2] - s[2] * t[1], normalsB[i][1] = s[2] * t[0] - s[0] * t[2],
        normalsB[i][2] = s[0] * t[1] - s[1] * t[0];
    }
    // Under a shearing matrix a half axis and the face normal of the same index point in different
    // directions, so both are tried.
    for (int i = 0; i < 3; ++i)
        if (Separates(pa, pb, pa.axis[i]) || Separates(pa, pb, pb.axis[i]) ||
            Separates(pa, pb, normalsA[i]) || Separates(pa, pb, normalsB[i]))
            return 0;
    // Two boxes can pass each other edge to edge with no face normal between them; the nine edge
    // cross products cover that case.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double *u = pa.axis[i], *v = pb.axis[j];
            const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                     u[0] * v[1] - u[1] * v[0]};
            if (Separates(pa, pb, cross))
                return 0;
        }
    return 1;
}

// The decimal digits of the code select x, y and z in that order: 0 is the low side, 2 the high
// side, any other digit the middle. Code 201 gives maxX, minY and the middle of z.
void QxBBox::GetPivot(int code, float& x, float& y, float& z) const {
    auto pick = [](int digit, float low, float high) {
        return digit == 0 ? low : digit == 2 ? high : 0.5f * (low + high);
    };
    x = pick(code / 100 % 10, minX, maxX);
    y = pick(code / 10 % 10, minY, maxY);
    z = pick(code % 10, minZ, maxZ);
}
