// Casting a ray through the box hierarchy: the four boxes of a node in one
// go (float), the nearest child first, the others on a stack with their
// entry distances so that what lies beyond the nearest hit found meanwhile is
// passed over; the four triangles of a leaf in one go (double). One body
// serves both kernels: built for SSE2, and again for AVX2, where the four
// lanes of doubles take one instruction instead of two.
#include "QxBoxTree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

bool QxRayTriangle(const double o[3], const double d[3], const float* a, const float* b,
                   const float* c, double& t) {
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                         d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (det == 0)
        return false;
    const double inv = 1.0 / det;
    const double s[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0 || u > 1)
        return false;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                         s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0 || u + v > 1)
        return false;
    t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    return true;
}

namespace {

typedef QxBoxTree::Lanes QxLanes;
typedef double QxDoubles __attribute__((vector_size(32)));

// Lane-wise minimum and maximum (no lane is ever NaN here).
inline QxLanes QxMin(QxLanes a, QxLanes b) {
#if defined(__x86_64__)
    return _mm_min_ps(a, b);
#else
    for (int i = 0; i < 4; ++i)
        a[i] = std::min(a[i], b[i]);
    return a;
#endif
}

inline QxLanes QxMax(QxLanes a, QxLanes b) {
#if defined(__x86_64__)
    return _mm_max_ps(a, b);
#else
    for (int i = 0; i < 4; ++i)
        a[i] = std::max(a[i], b[i]);
    return a;
#endif
}

// Bit i set where lane i of a <= b.
inline int QxLessEqual(QxLanes a, QxLanes b) {
#if defined(__x86_64__)
    return _mm_movemask_ps(_mm_cmple_ps(a, b));
#else
    int mask = 0;
    for (int i = 0; i < 4; ++i)
        mask |= (a[i] <= b[i]) << i;
    return mask;
#endif
}

// x rounded up to a float.
inline float QxFloatUp(double x) {
    float f = float(x);
    if (double(f) < x)
        f = std::nextafter(f, INFINITY);
    return f;
}

} // namespace

// The boxes are tested in a frame of the ray's own: from the point where it
// enters the root box (so that the origin, rounded to float, is no farther
// off than the mesh's own coordinates allow, which the boxes' widening
// covers), with t scaled so that the largest direction component is 1.
[[gnu::always_inline]] inline bool QxBoxTree::Walk(const double o[3], const double d[3], Hit& hit,
                                                   double limit, const Accept& accept) const {
    if (m_nLeaves == 0 || !(limit > 0))
        return false;
    double scale = 0;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(o[k]) || !std::isfinite(d[k]))
            return false;
        scale = std::max(scale, std::fabs(d[k]));
    }
    if (scale == 0)
        return false;
    // Where the ray enters and leaves the root box, in double; an axis the ray
    // runs parallel to is tested by its origin alone.
    double enter = 0, leave = limit;
    for (int k = 0; k < 3; ++k) {
        const double lo = m_RootBox[2 * k], hi = m_RootBox[2 * k + 1];
        if (d[k] == 0) {
            if (o[k] < lo || o[k] > hi)
                return false;
            continue;
        }
        double a = (lo - o[k]) / d[k], b = (hi - o[k]) / d[k];
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    if (enter > leave)
        return false;
    // The frame of the box tests. A direction component too small to divide
    // by is as good as none: the boxes' widening covers how little the ray
    // moves along it.
    float from[3], inverse[3];
    int nearSide[3];
    for (int k = 0; k < 3; ++k) {
        from[k] = float(o[k] + enter * d[k]);
        const double step = d[k] / scale;
        inverse[k] = float(std::fabs(step) < 1e-30 ? std::copysign(1e30, step) : 1 / step);
        nearSide[k] = std::signbit(inverse[k]) ? 1 : 0;
    }
    const QxLanes ox = from[0] + QxLanes{}, oy = from[1] + QxLanes{}, oz = from[2] + QxLanes{};
    const QxLanes ix = inverse[0] + QxLanes{}, iy = inverse[1] + QxLanes{},
                  iz = inverse[2] + QxLanes{};
    const int nx = nearSide[0], ny = 2 + nearSide[1], nz = 4 + nearSide[2];
    // Outside the root box nothing lies before the entry point, inside it
    // nothing counts behind the origin.
    const QxLanes nearest = (enter > 0 ? -INFINITY : 0.0f) + QxLanes{};
    double best = limit;
    int32_t bestTriangle = -1;
    QxLanes beyond = QxFloatUp((best - enter) * scale) + QxLanes{};
    const QxDoubles rox = o[0] + QxDoubles{}, roy = o[1] + QxDoubles{}, roz = o[2] + QxDoubles{};
    const QxDoubles rdx = d[0] + QxDoubles{}, rdy = d[1] + QxDoubles{}, rdz = d[2] + QxDoubles{};

    struct Pending {
        int32_t child;
        float t; // where the ray enters it, in the frame of the box tests
    };
    Pending stack[256];
    int depth = 0;
    int32_t child = m_nRoot;
    for (;;) {
        if (child >= 0) {
            const Node& node = m_pNodes[std::size_t(child)];
            const QxLanes in = QxMax(QxMax((node.box[nx] - ox) * ix, (node.box[ny] - oy) * iy),
                                     QxMax((node.box[nz] - oz) * iz, nearest));
            const QxLanes out =
                QxMin(QxMin((node.box[nx ^ 1] - ox) * ix, (node.box[ny ^ 1] - oy) * iy),
                      QxMin((node.box[nz ^ 1] - oz) * iz, beyond));
            int entered = QxLessEqual(in, out);
            if (entered != 0) {
                const int first = __builtin_ctz(unsigned(entered));
                entered &= entered - 1;
                if (entered == 0) {
                    child = node.child[first];
                    continue;
                }
                // Two or more: nearest first, the others pushed farthest
                // first so that they come off the stack nearest first.
                Pending hits[4] = {{node.child[first], in[first]}};
                int count = 1;
                for (; entered != 0; entered &= entered - 1) {
                    const int i = __builtin_ctz(unsigned(entered));
                    int at = count++;
                    for (; at > 0 && hits[at - 1].t > in[i]; --at)
                        hits[at] = hits[at - 1];
                    hits[at] = {node.child[i], in[i]};
                }
                for (int i = count - 1; i > 0; --i)
                    stack[depth++] = hits[i];
                child = hits[0].child;
                continue;
            }
        } else {
            // The leaf's triangles: QxRayTriangle's operations lane by lane.
            const Leaf& leaf = m_pLeaves[std::size_t(~child)];
            const QxDoubles ax = __builtin_convertvector(leaf.corner[0], QxDoubles),
                            ay = __builtin_convertvector(leaf.corner[1], QxDoubles),
                            az = __builtin_convertvector(leaf.corner[2], QxDoubles);
            const QxDoubles e1x = __builtin_convertvector(leaf.corner[3], QxDoubles) - ax,
                            e1y = __builtin_convertvector(leaf.corner[4], QxDoubles) - ay,
                            e1z = __builtin_convertvector(leaf.corner[5], QxDoubles) - az;
            const QxDoubles e2x = __builtin_convertvector(leaf.corner[6], QxDoubles) - ax,
                            e2y = __builtin_convertvector(leaf.corner[7], QxDoubles) - ay,
                            e2z = __builtin_convertvector(leaf.corner[8], QxDoubles) - az;
            const QxDoubles px = rdy * e2z - rdz * e2y, py = rdz * e2x - rdx * e2z,
                            pz = rdx * e2y - rdy * e2x;
            const QxDoubles det = e1x * px + e1y * py + e1z * pz;
            const QxDoubles inv = 1.0 / det;
            const QxDoubles sx = rox - ax, sy = roy - ay, sz = roz - az;
            const QxDoubles u = (sx * px + sy * py + sz * pz) * inv;
            const QxDoubles qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z,
                            qz = sx * e1y - sy * e1x;
            const QxDoubles v = (rdx * qx + rdy * qy + rdz * qz) * inv;
            const QxDoubles t = (e2x * qx + e2y * qy + e2z * qz) * inv;
            // As QxRayTriangle rejects: u or v out of range, not "in range",
            // so that a lane the scalar test would keep is kept here too.
            const auto ok =
                (det != 0) & ~(u < 0) & ~(u > 1) & ~(v < 0) & ~(u + v > 1) & (t > 0) & (t < best);
            if (ok[0] | ok[1] | ok[2] | ok[3]) {
                for (int i = 0; i < 4; ++i)
                    if (ok[i] && t[i] < best && (!accept || accept(t[i], leaf.triangle[i]))) {
                        best = t[i];
                        bestTriangle = leaf.triangle[i];
                    }
                beyond = QxFloatUp((best - enter) * scale) + QxLanes{};
            }
        }
        // The next pending child the ray enters before the nearest hit.
        for (;;) {
            if (depth == 0) {
                if (bestTriangle < 0)
                    return false;
                hit.t = best;
                hit.triangle = bestTriangle;
                return true;
            }
            const Pending& next = stack[--depth];
            if (next.t <= beyond[0]) {
                child = next.child;
                break;
            }
        }
    }
}

bool QxBoxTree::CastSse2(const double origin[3], const double direction[3], Hit& hit, double limit,
                         const Accept& accept) const {
    return Walk(origin, direction, hit, limit, accept);
}

#if defined(__x86_64__)
__attribute__((target("avx2")))
#endif
bool QxBoxTree::CastAvx2(const double origin[3], const double direction[3], Hit& hit,
                         double limit, const Accept& accept) const {
    return Walk(origin, direction, hit, limit, accept);
}

bool QxBoxTree::HasKernel(Kernel kernel) {
    if (kernel == Kernel::kSse2)
        return true;
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool QxBoxTree::Cast(Kernel kernel, const double origin[3], const double direction[3], Hit& hit,
                     double limit, Accept accept) const {
    return kernel == Kernel::kAvx2 ? CastAvx2(origin, direction, hit, limit, accept)
                                   : CastSse2(origin, direction, hit, limit, accept);
}

bool QxBoxTree::Cast(const double origin[3], const double direction[3], Hit& hit, double limit,
                     Accept accept) const {
    static const Kernel widest = HasKernel(Kernel::kAvx2) ? Kernel::kAvx2 : Kernel::kSse2;
    return Cast(widest, origin, direction, hit, limit, accept);
}
