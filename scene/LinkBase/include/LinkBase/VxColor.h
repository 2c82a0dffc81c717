#pragma once
// A display colour as the scene interface passes it: only the three bytes.
#include <cstdint>

struct VxColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};
