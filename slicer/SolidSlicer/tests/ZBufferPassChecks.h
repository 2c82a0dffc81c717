#pragma once
// Oracles of the widening passes: height fields made of boxes in mm, and the
// heights a widening by a distance must give, from the Euclidean distance of
// each pixel centre to each box. Nothing here uses the Z-buffer's own code.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace passcheck {

// A box standing on the frame: cells whose centres lie inside get `height`.
struct Box {
    double x0, y0, x1, y1; // mm
    uint16_t height;
};

inline double Distance(const Box& b, double x, double y) {
    const double dx = std::max({b.x0 - x, 0.0, x - b.x1});
    const double dy = std::max({b.y0 - y, 0.0, y - b.y1});
    return std::hypot(dx, dy);
}

// The box shrunk to the centres of the cells it covers: distances to it are
// distances between cell centres, free of where the box's edge falls within
// its rim pixels.
inline Box CentreBox(const Box& b, double px, double py) {
    return {(std::ceil(b.x0 / px - 0.5) + 0.5) * px, (std::ceil(b.y0 / py - 0.5) + 0.5) * py,
            (std::floor(b.x1 / px - 0.5) + 0.5) * px, (std::floor(b.y1 / py - 0.5) + 0.5) * py,
            b.height};
}

// Draws the boxes (higher ones win) into a map of width x height cells.
inline void Draw(uint16_t* map, int width, int height, double px, double py,
                 const std::vector<Box>& boxes) {
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const double x = (c + 0.5) * px, y = (r + 0.5) * py;
            uint16_t v = 0;
            for (const Box& b : boxes)
                if (Distance(b, x, y) == 0)
                    v = std::max(v, b.height);
            map[std::size_t(r) * width + c] = v;
        }
}

// Every cell must lie between the heights of the boxes within d - tol and
// those within d + tol of its centre (and `floor`, the least it may hold).
// Returns the first disagreement, or an empty text.
inline std::string CheckWidened(const uint16_t* map, int width, int height, double px, double py,
                                const std::vector<Box>& boxes, double d, double tol,
                                uint16_t floor = 0) {
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const double x = (c + 0.5) * px, y = (r + 0.5) * py;
            uint16_t lo = floor, hi = floor;
            for (const Box& b : boxes) {
                const double dist = Distance(b, x, y);
                if (dist <= d - tol || dist == 0)
                    lo = std::max(lo, b.height);
                if (dist <= d + tol)
                    hi = std::max(hi, b.height);
            }
            const uint16_t v = map[std::size_t(r) * width + c];
            if (v < lo || v > hi) {
                std::ostringstream s;
                s << "row " << r << " column " << c << ": " << v << " not in [" << lo << ", " << hi
                  << "]";
                return s.str();
            }
        }
    return {};
}

// Cells of a map row at or above `level`.
inline int CountAtLeast(const uint16_t* map, int width, int row, uint16_t level) {
    int n = 0;
    for (int c = 0; c < width; ++c)
        n += map[std::size_t(row) * width + c] >= level;
    return n;
}

} // namespace passcheck
