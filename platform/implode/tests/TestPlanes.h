#pragma once
// Layer planes as the tray composition makes them, drawn for tests and benchmarks: 1-bit rows,
// bit 7 the leftmost pixel, a few round models in an otherwise empty tray.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace implode_test {

// kind: "empty", "sparse" (solid models), "dithered" (models in an ordered half-tone, as a
// material mix is laid), "noisy" (models in a random half-tone), "random" (every byte random),
// "solid" (all set), "stripes" (a repeating ramp), "zeros".
inline std::vector<std::uint8_t> Plane(const std::string& kind, int widthBytes, int rows,
                                       unsigned seed) {
    std::vector<std::uint8_t> plane(std::size_t(widthBytes) * rows, 0);
    std::mt19937 rng(seed);
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int radius = rows / 4 + 1;
    auto inside = [&](int px, int y) {
        // three discs along the tray
        for (int k = 1; k <= 3; ++k) {
            int dx = px - k * widthBytes * 2, dy = y - rows / 2;
            if (dx * dx + dy * dy < radius * radius)
                return true;
        }
        return false;
    };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < widthBytes; ++x) {
            std::uint8_t& b = plane[std::size_t(y) * widthBytes + x];
            if (kind == "random") {
                b = std::uint8_t(rng());
            } else if (kind == "solid") {
                b = 0xFF;
            } else if (kind == "stripes") {
                b = std::uint8_t((x / 3 + y) & 0xFF);
            } else if (kind == "sparse" || kind == "dithered" || kind == "noisy") {
                for (int bit = 0; bit < 8; ++bit) {
                    int px = x * 8 + bit;
                    if (!inside(px, y))
                        continue;
                    bool set = kind == "sparse"     ? true
                               : kind == "dithered" ? bayer[y & 3][px & 3] < 6
                                                    : rng() % 100 < 40;
                    if (set)
                        b |= std::uint8_t(0x80 >> bit);
                }
            }
        }
    }
    return plane;
}

} // namespace implode_test
