/*
 * Maps a direction to one of 256 sectors centred on their angles; y 1, x 0 gives 64, and angles
 * just below a full turn wrap to 0.
 */
#include "ShellCore/Sector.h"

#include <cmath>
#include <numbers>

namespace ShellLib {

int GetSector(float y, float x) {
    if (x == 0.0f && y == 0.0f)
        return 0;
    double a = std::atan2(double(y), double(x));
    if (a < 0.0)
        a += 2.0 * std::numbers::pi;
    const int half = int(std::floor(a / std::numbers::pi * 256.0));
    return ((half + 1) / 2) % 256;
}

} // namespace ShellLib
