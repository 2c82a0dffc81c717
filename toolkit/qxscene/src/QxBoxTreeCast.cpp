// Casting a ray through the box hierarchy: the single-triangle test, the
// kernels (QxBoxTreeWalk.inc) and the choice between them.
#include "QxBoxTree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Solves o + t*d = a + u*e1 + v*e2 by Cramer's rule, giving up as soon as u or v leaves the
// triangle; its edges and corners count as hits. `t` is measured in lengths of `d`, can be
// negative for a triangle behind the origin, and is written only on a hit, so the caller has to
// apply its own range.
bool QxRayTriangle(const double o[3], const double d[3], const float* a, const float* b,
                   const float* c, double& t) {
    const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                         d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // Zero means the ray runs parallel to the plane or the triangle has no area. The sign is not
    // tested, so both faces can be hit.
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

// Each kernel's walk: the same source built twice, the second time for
// AVX2 (a function attribute for the region, so that the rest of the program
// stays runnable on any x86-64).
#define QX_BOX_TREE_WIDE 0
#define QX_BOX_TREE_KERNEL qxboxtree_sse2
#include "QxBoxTreeWalk.inc"
#undef QX_BOX_TREE_WIDE
#undef QX_BOX_TREE_KERNEL

#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define QX_BOX_TREE_WIDE 1
#else
#define QX_BOX_TREE_WIDE 0
#endif
// The second namespace is built on every processor because Cast names it unconditionally;
// elsewhere than x86-64 it is simply not the wide build.
#define QX_BOX_TREE_KERNEL qxboxtree_avx2
#include "QxBoxTreeWalk.inc"
#undef QX_BOX_TREE_WIDE
#undef QX_BOX_TREE_KERNEL
#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

bool QxBoxTree::HasKernel(Kernel kernel) {
    if (kernel == Kernel::kSse2)
        return true;
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Runs the kernel it is told to without checking the processor, so a caller that picks kAvx2 must
// have asked HasKernel first.
bool QxBoxTree::Cast(Kernel kernel, const double origin[3], const double direction[3], Hit& hit,
                     double limit, Accept accept) const {
    return kernel == Kernel::kAvx2
               ? qxboxtree_avx2::Walk(View(), origin, direction, hit, limit, accept)
               : qxboxtree_sse2::Walk(View(), origin, direction, hit, limit, accept);
}

bool QxBoxTree::Cast(const double origin[3], const double direction[3], Hit& hit, double limit,
                     Accept accept) const {
    // The processor is asked once, on the first cast, and the answer is kept for all trees.
    static const Kernel widest = HasKernel(Kernel::kAvx2) ? Kernel::kAvx2 : Kernel::kSse2;
    return Cast(widest, origin, direction, hit, limit, accept);
}
