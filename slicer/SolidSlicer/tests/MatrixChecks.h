#pragma once
// Checks of the placement matrices the orientation search returns (scene
// order: row vectors, translation in row 3), for its tests and benchmark.
#include <algorithm>
#include <cmath>

// The largest deviation of the matrix's 3 x 3 part from orthonormal: how far
// any two of its rows are from perpendicular, or a row from unit length.
// `m` is indexed as 16 floats (a pointer or an array).
template <class M> double OrthonormalError(const M& m) {
    double worst = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double dot = 0;
            for (int k = 0; k < 3; ++k)
                dot += double(m[r * 4 + k]) * m[c * 4 + k];
            worst = std::max(worst, std::fabs(dot - (r == c ? 1.0 : 0.0)));
        }
    return worst;
}
