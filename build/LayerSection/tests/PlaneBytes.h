#pragma once
// A composed layer's planes copied out for comparison. Tray planes are
// megabytes each: the copy is sized once and made with memcpy, because the
// sanitizer tree's memmove (what std::copy and vector::insert reach) moves
// byte by byte and used to take most of a composition test's time.
#include "LayerPlanes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace planebytes {

// The first `count` planes (all when negative), one after the other.
inline std::vector<std::uint8_t> Layer(const CLayerPlanes& planes, int count = -1) {
    if (count < 0)
        count = planes.Count();
    const std::size_t n = planes.PlaneBytes();
    std::vector<std::uint8_t> bytes(n * std::size_t(count));
    for (int i = 0; i < count; ++i)
        std::memcpy(bytes.data() + n * std::size_t(i), planes.Plane(i), n);
    return bytes;
}

// One plane.
inline std::vector<std::uint8_t> Plane(const CLayerPlanes& planes, int i) {
    std::vector<std::uint8_t> bytes(planes.PlaneBytes());
    std::memcpy(bytes.data(), planes.Plane(i), bytes.size());
    return bytes;
}

} // namespace planebytes
