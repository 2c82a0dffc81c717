// Small numeric helpers the slicer's stages share. The angles use the slicer's
// own ten-digit pi: layer maps, hulls and orientations are computed with it, so
// results stay the same as the stored and tested ones.
#pragma once

#include <algorithm>

namespace slicermath {

inline constexpr double kPi = 3.1415926535;
inline constexpr double kHalfPi = 1.57079632675;
inline constexpr double kDegreesToRadians = kPi / 180;
inline constexpr double kRadToDeg = 180.0 / kPi;

// Rounds half up by truncation; callers pass non-negative pixel positions.
inline int RoundHalfUp(double v) {
    return int(v + 0.5);
}

// A length in millimetres as whole pixels, forgiving the representation error
// of a length that is an exact multiple of the pixel.
inline int PixelRadius(double mm, double pixel) {
    return int(mm / pixel + 0.000001);
}

// Bitmap rows are padded to whole 32-bit words.
inline int RoundUp32(int width) {
    return (std::max(width, 0) + 31) & ~31;
}

inline void Identity(float* m) {
    std::fill_n(m, 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

} // namespace slicermath
