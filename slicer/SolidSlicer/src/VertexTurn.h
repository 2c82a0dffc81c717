#pragma once
// The orientation search's turn of a model held as three arrays of
// coordinates: every vertex is turned by a 3 x 4 matrix of doubles and
// rounded back to float, and the turned box is found in the same pass.
//
// The sums are the general transform's, term for term and in the same order
// (no fused multiply-add), so a vertex lands on the same floats whichever
// width of the processor's registers turns it; only the speed differs.
//
// Thread rule: any thread; the arrays and the box belong to the caller.
#include <cstdint>

namespace vertexturn {

struct Box {
    float lo[3] = {1e16f, 1e16f, 1e16f}, hi[3] = {-1e16f, -1e16f, -1e16f};
};

// Vertices turned at once: one (plain code), four (AVX) or eight (AVX-512).
enum class Lanes { kOne = 1, kFour = 4, kEight = 8 };

// The widest the processor runs.
Lanes Widest();
bool Runs(Lanes lanes);

// Subtracts `lower` from every z (what the previous turn's standing on z = 0
// left to do, done here in the same pass), then turns the `count` vertices
// by the row-major 3 x 4 matrix `m` (column vectors, translation in m[3],
// m[7], m[11]) and widens `box` by them. The coordinates must be finite
// numbers (a turn about one axis skips its products by 0 and 1, which a
// non-finite coordinate would make differ). Lanes the processor does not run
// must not be asked for.
void Turn(Lanes lanes, float* x, float* y, float* z, int32_t count, const double* m, float lower,
          Box& box);

} // namespace vertexturn
