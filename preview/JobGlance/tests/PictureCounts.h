#pragma once
// Pixel counts of the job preview's pictures, which draw on white.
#include "platform/Image.h"

#include <cstddef>

namespace picturecounts {

// Pixels that are not the white background.
inline int Drawn(const platform::image::RgbImage& image) {
    int n = 0;
    for (std::size_t i = 0; i + 3 <= image.rgb.size(); i += 3)
        n += image.rgb[i] != 255 || image.rgb[i + 1] != 255 || image.rgb[i + 2] != 255;
    return n;
}

// Pixels where two pictures differ (over the part both cover).
inline int Differing(const platform::image::RgbImage& a, const platform::image::RgbImage& b) {
    int n = 0;
    for (std::size_t i = 0; i + 3 <= a.rgb.size() && i + 3 <= b.rgb.size(); i += 3)
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return n;
}

} // namespace picturecounts
