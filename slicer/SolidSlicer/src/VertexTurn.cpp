#include "VertexTurn.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vertexturn {

namespace {

void TurnOne(float& x, float& y, float& z, const double* m, Box& box) {
    const double dx = x, dy = y, dz = z;
    const float t[3] = {float(m[0] * dx + m[1] * dy + m[2] * dz + m[3]),
                        float(m[4] * dx + m[5] * dy + m[6] * dz + m[7]),
                        float(m[8] * dx + m[9] * dy + m[10] * dz + m[11])};
    x = t[0], y = t[1], z = t[2];
    for (int k = 0; k < 3; ++k) {
        box.lo[k] = std::min(box.lo[k], t[k]);
        box.hi[k] = std::max(box.hi[k], t[k]);
    }
}

void TurnNarrow(float* x, float* y, float* z, int32_t count, const double* m, float lower,
                Box& box) {
    for (int32_t i = 0; i < count; ++i) {
        if (lower != 0)
            z[i] = float(double(z[i]) - double(lower));
        TurnOne(x[i], y[i], z[i], m, box);
    }
}

// Sets every lane to `value`, the sign of a zero included (adding it to a
// vector of zeros would make -0 into +0).
template <typename Vector, typename Value>
[[gnu::always_inline]] inline void SetEvery(Vector& v, Value value) {
    for (std::size_t j = 0; j < sizeof v / sizeof value; ++j)
        v[j] = value;
}

template <int kLanes> struct Registers;
template <> struct Registers<4> {
    using Doubles = double __attribute__((vector_size(32)));
    using Floats = float __attribute__((vector_size(16)));
};
template <> struct Registers<8> {
    using Doubles = double __attribute__((vector_size(64)));
    using Floats = float __attribute__((vector_size(32)));
};

// Which axis `m` turns about, when it is a turn about one axis without a
// shift (the search's sweeps): that axis's row and column hold 1 and zeros,
// and the shift is +0. -1 for any other matrix.
int AxisOf(const double* m) {
    if (std::signbit(m[3]) || std::signbit(m[7]) || std::signbit(m[11]) || m[3] != 0 || m[7] != 0 ||
        m[11] != 0)
        return -1;
    for (int a = 0; a < 3; ++a) {
        bool axis = m[a * 4 + a] == 1;
        for (int k = 0; k < 3 && axis; ++k)
            axis = k == a || (m[a * 4 + k] == 0 && m[k * 4 + a] == 0);
        if (axis)
            return a;
    }
    return -1;
}

// Inlined into the callers below, each built for the registers it uses.
//
// Lowering z in float gives the float the narrow loop rounds its double
// difference to: two floats' difference rounded once to double (53 bits) and
// then to float (24) is the difference rounded to float directly, since 53 is
// at least twice 24 plus 2.
//
// A turn about one axis (kAxis 0, 1 or 2) leaves out the products by its
// zeros and by its 1: for finite coordinates each such product is a zero or
// the coordinate itself, and adding a zero to a sum that is not zero leaves it
// as it is, so the sums of the other terms in their order are the general
// sums; only a sum of zeros may differ, in its sign, and adding the +0 shift
// last makes either +0. So the axis's own coordinate becomes itself plus +0
// and the other two take two products each: four products of nine, and
// two conversions to double of three.
template <int kLanes, bool kLower, int kAxis>
[[gnu::always_inline]] inline void TurnLanes(float* x, float* y, float* z, int32_t count,
                                             const double* m, float lower, Box& box) {
    using Doubles = typename Registers<kLanes>::Doubles;
    using Floats = typename Registers<kLanes>::Floats;
    Doubles c[12];
    for (int k = 0; k < 12; ++k)
        SetEvery(c[k], m[k]);
    Floats down;
    SetEvery(down, lower);
    Floats lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        SetEvery(lo[k], box.lo[k]);
        SetEvery(hi[k], box.hi[k]);
    }
    float* const axes[3] = {x, y, z};
    // The two coordinates a turn about kAxis mixes, in the general sum's
    // order.
    constexpr int p = kAxis == 0 ? 1 : 0, q = kAxis == 2 ? 1 : 2;
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Floats f[3];
        for (int k = 0; k < 3; ++k)
            std::memcpy(&f[k], axes[k] + i, sizeof f[k]);
        if (kLower)
            f[2] = f[2] - down;
        Floats t[3];
        if constexpr (kAxis < 0) {
            const Doubles dx = __builtin_convertvector(f[0], Doubles);
            const Doubles dy = __builtin_convertvector(f[1], Doubles);
            const Doubles dz = __builtin_convertvector(f[2], Doubles);
            t[0] = __builtin_convertvector(c[0] * dx + c[1] * dy + c[2] * dz + c[3], Floats);
            t[1] = __builtin_convertvector(c[4] * dx + c[5] * dy + c[6] * dz + c[7], Floats);
            t[2] = __builtin_convertvector(c[8] * dx + c[9] * dy + c[10] * dz + c[11], Floats);
        } else {
            const Doubles dp = __builtin_convertvector(f[p], Doubles);
            const Doubles dq = __builtin_convertvector(f[q], Doubles);
            t[kAxis] = f[kAxis] + 0.0f;
            t[p] = __builtin_convertvector(c[p * 4 + p] * dp + c[p * 4 + q] * dq + 0.0, Floats);
            t[q] = __builtin_convertvector(c[q * 4 + p] * dp + c[q * 4 + q] * dq + 0.0, Floats);
        }
        for (int k = 0; k < 3; ++k) {
            std::memcpy(axes[k] + i, &t[k], sizeof t[k]);
            lo[k] = t[k] < lo[k] ? t[k] : lo[k];
            hi[k] = t[k] > hi[k] ? t[k] : hi[k];
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < kLanes; ++j) {
            box.lo[k] = std::min(box.lo[k], lo[k][j]);
            box.hi[k] = std::max(box.hi[k], hi[k][j]);
        }
    TurnNarrow(x + i, y + i, z + i, count - i, m, lower, box);
}

template <int kLanes, int kAxis>
[[gnu::always_inline]] inline void TurnLowered(float* x, float* y, float* z, int32_t count,
                                               const double* m, float lower, Box& box) {
    if (lower != 0)
        TurnLanes<kLanes, true, kAxis>(x, y, z, count, m, lower, box);
    else
        TurnLanes<kLanes, false, kAxis>(x, y, z, count, m, lower, box);
}

template <int kLanes>
[[gnu::always_inline]] inline void TurnAnyAxis(float* x, float* y, float* z, int32_t count,
                                               const double* m, float lower, Box& box) {
    switch (AxisOf(m)) {
    case 0:
        return TurnLowered<kLanes, 0>(x, y, z, count, m, lower, box);
    case 1:
        return TurnLowered<kLanes, 1>(x, y, z, count, m, lower, box);
    case 2:
        return TurnLowered<kLanes, 2>(x, y, z, count, m, lower, box);
    default:
        return TurnLowered<kLanes, -1>(x, y, z, count, m, lower, box);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx"))) void TurnFour(float* x, float* y, float* z, int32_t count,
                                             const double* m, float lower, Box& box) {
    TurnAnyAxis<4>(x, y, z, count, m, lower, box);
}

__attribute__((target("avx512f"))) void TurnEight(float* x, float* y, float* z, int32_t count,
                                                  const double* m, float lower, Box& box) {
    TurnAnyAxis<8>(x, y, z, count, m, lower, box);
}
#endif

} // namespace

bool Runs(Lanes lanes) {
#if defined(__x86_64__)
    static const bool four = __builtin_cpu_supports("avx");
    static const bool eight = __builtin_cpu_supports("avx512f");
    return lanes == Lanes::kOne || (lanes == Lanes::kFour && four) ||
           (lanes == Lanes::kEight && eight);
#else
    return lanes == Lanes::kOne;
#endif
}

Lanes Widest() {
    return Runs(Lanes::kEight) ? Lanes::kEight : Runs(Lanes::kFour) ? Lanes::kFour : Lanes::kOne;
}

void Turn(Lanes lanes, float* x, float* y, float* z, int32_t count, const double* m, float lower,
          Box& box) {
#if defined(__x86_64__)
    if (lanes == Lanes::kEight)
        return TurnEight(x, y, z, count, m, lower, box);
    if (lanes == Lanes::kFour)
        return TurnFour(x, y, z, count, m, lower, box);
#endif
    TurnNarrow(x, y, z, count, m, lower, box);
}

} // namespace vertexturn
