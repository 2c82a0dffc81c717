#pragma once
// Look-up table of the digital offset: how many pixels a feature loses for its extent.
#include "PixOffset/PixOffsetExport.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace PixOffset {

inline constexpr int kMaxLutSize = 50;

#pragma pack(push, 1)
// Extent thresholds in pixels, strictly increasing. A feature of extent e is
// offset by the number of thresholds strictly below e. Value type, fixed layout.
// Thread rule: any thread (read-only use).
struct PIXOFFSET_API PixOffLut {
    int32_t count = 0;                // 0..kMaxLutSize for a valid table
    int32_t values[kMaxLutSize] = {}; // the first `count` are used

    constexpr PixOffLut() = default;

    // Copies `n` values from `v` (none when `v` is null). A count below 1 makes
    // the empty table: the table conversion reports a failure as a count of 0
    // or less, and its callers use the result as an empty table. A count above
    // kMaxLutSize is kept, so that CheckLut refuses it, but only kMaxLutSize
    // values are copied.
    constexpr PixOffLut(int n, const int* v) : count(n < 0 ? 0 : n) {
        const int copied = count < kMaxLutSize ? count : kMaxLutSize;
        for (int i = 0; v != nullptr && i < copied; ++i)
            values[i] = v[i];
    }

    // True when the count is 0..kMaxLutSize and the values strictly increase.
    bool CheckLut() const;
    // The number of values strictly below `extent`.
    int GetOffset(int extent) const;
    // Writes "Array length=<count>" and a line "<prefix>Feature Extent <v+1> = <i+1>"
    // for each value v at position i. Always true.
    bool ToString(const std::string& prefix, std::ostream& out) const;
};
#pragma pack(pop)
static_assert(sizeof(PixOffLut) == 204);
static_assert(offsetof(PixOffLut, values) == 4);

// A table written out in the source, built by the compiler.
template <std::size_t N> constexpr PixOffLut MakeLut(const int (&v)[N]) {
    static_assert(N <= kMaxLutSize);
    PixOffLut lut;
    lut.count = int32_t(N);
    for (std::size_t i = 0; i < N; ++i)
        lut.values[i] = v[i];
    return lut;
}

// The three ready tables. Constant-initialised: every library that includes
// this header shares them without running code at load time.
inline constexpr PixOffLut Lut3459 = MakeLut({3, 4, 5, 9});
inline constexpr PixOffLut Lut3 = MakeLut({3});
inline constexpr PixOffLut LutEmpty{};

} // namespace PixOffset
