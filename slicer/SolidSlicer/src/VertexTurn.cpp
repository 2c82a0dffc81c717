#include "VertexTurn.h"

#include <algorithm>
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

template <int kLanes> struct Registers;
template <> struct Registers<4> {
    using Doubles = double __attribute__((vector_size(32)));
    using Floats = float __attribute__((vector_size(16)));
};
template <> struct Registers<8> {
    using Doubles = double __attribute__((vector_size(64)));
    using Floats = float __attribute__((vector_size(32)));
};

// Inlined into the callers below, each built for the registers it uses.
// Lowering z in float gives the float the narrow loop rounds its double
// difference to: two floats' difference rounded once to double (53 bits) and
// then to float (24) is the difference rounded to float directly, since 53 is
// at least twice 24 plus 2.
template <int kLanes, bool kLower>
[[gnu::always_inline]] inline void TurnLanes(float* x, float* y, float* z, int32_t count,
                                             const double* m, float lower, Box& box) {
    using Doubles = typename Registers<kLanes>::Doubles;
    using Floats = typename Registers<kLanes>::Floats;
    Doubles c[12];
    for (int k = 0; k < 12; ++k)
        c[k] = Doubles{} + m[k];
    const Floats down = Floats{} + lower;
    Floats lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = Floats{} + box.lo[k];
        hi[k] = Floats{} + box.hi[k];
    }
    int32_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Floats fx, fy, fz;
        std::memcpy(&fx, x + i, sizeof fx);
        std::memcpy(&fy, y + i, sizeof fy);
        std::memcpy(&fz, z + i, sizeof fz);
        if (kLower)
            fz = fz - down;
        const Doubles dx = __builtin_convertvector(fx, Doubles);
        const Doubles dy = __builtin_convertvector(fy, Doubles);
        const Doubles dz = __builtin_convertvector(fz, Doubles);
        const Floats t[3] = {
            __builtin_convertvector(c[0] * dx + c[1] * dy + c[2] * dz + c[3], Floats),
            __builtin_convertvector(c[4] * dx + c[5] * dy + c[6] * dz + c[7], Floats),
            __builtin_convertvector(c[8] * dx + c[9] * dy + c[10] * dz + c[11], Floats)};
        std::memcpy(x + i, &t[0], sizeof t[0]);
        std::memcpy(y + i, &t[1], sizeof t[1]);
        std::memcpy(z + i, &t[2], sizeof t[2]);
        for (int k = 0; k < 3; ++k) {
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

#if defined(__x86_64__)
__attribute__((target("avx"))) void TurnFour(float* x, float* y, float* z, int32_t count,
                                             const double* m, float lower, Box& box) {
    if (lower != 0)
        TurnLanes<4, true>(x, y, z, count, m, lower, box);
    else
        TurnLanes<4, false>(x, y, z, count, m, lower, box);
}

__attribute__((target("avx512f"))) void TurnEight(float* x, float* y, float* z, int32_t count,
                                                  const double* m, float lower, Box& box) {
    if (lower != 0)
        TurnLanes<8, true>(x, y, z, count, m, lower, box);
    else
        TurnLanes<8, false>(x, y, z, count, m, lower, box);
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
