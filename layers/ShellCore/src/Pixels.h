#pragma once
// Millimetres and ratios to whole pixels. Thicknesses come from a job the
// caller fills in: a value that is not a number or far beyond any bitmap must
// not turn into an undefined conversion.
#include <algorithm>
#include <cmath>

namespace ShellLib {

// Beyond any bitmap side or layer count; larger values are cut here.
inline constexpr float kPixelLimit = float(1 << 24);

// floor(v) as an int; 0 for NaN, cut to +-kPixelLimit.
inline int FloorToInt(float v) {
    if (!(v == v))
        return 0;
    return int(std::floor(std::clamp(v, -kPixelLimit, kPixelLimit)));
}

// floor(v + 0.5): half up, also below 0.
inline int RoundHalfUp(float v) {
    return FloorToInt(v + 0.5f);
}

// Shells, coats and level bounds reach at most this many pixels (or layers):
// far beyond any coat a printer makes, and small enough that brushes and
// tables stay a bounded size.
inline constexpr float kMaxShellPixels = 4096.0f;

// A length in millimetres that a model can work with at pix mm a pixel.
inline bool IsSensibleLength(float mm, float pix) {
    return std::isfinite(mm) && std::fabs(mm / pix) <= kMaxShellPixels;
}

// Resolutions a model can work with: finite and positive.
inline bool IsUsableResolution(float dpiX, float dpiY, float dpiZ) {
    auto usable = [](float dpi) { return dpi > 0.0f && dpi <= kPixelLimit; };
    return usable(dpiX) && usable(dpiY) && usable(dpiZ);
}

} // namespace ShellLib
