#pragma once
// A display colour of the light scene graph; nodes there keep no colours.
#include <cstdint>

struct QxColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};
