#pragma once
// Brute-force shells over a stack of layer bitmaps, written from the
// definition of a shell and sharing no code with the library: for every pixel
// column the z distance to the nearest marked layer is found by a direct
// search, and a pixel is in the shell when the ellipse of the ellipsoid's
// cross-section at that distance, around some column, holds it.
#include "TestBitmaps.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ShellTest {

using Stack = std::vector<Bitmap>;

struct Resolution {
    float dpiX, dpiY, dpiZ;
    float PixX() const { return 25.4f / dpiX; }
    float PixY() const { return 25.4f / dpiY; }
    float PixZ() const { return 25.4f / dpiZ; }
};

struct Thickness {
    float x, y, z;
};

inline int RoundHalfUp(float v) {
    return int(std::floor(v + 0.5f));
}

// The discrete shape of an ellipsoidal shell of cumulative thickness t: the z
// depth in layers, and the ellipse radii of its cross-section at each whole
// layer distance (mm to pixels rounded half up, radii shrinking as
// sqrt(1 - (dz / z)^2)).
struct ShellShape {
    int depth = 0;           // layers within which a column counts by itself
    std::vector<int> rx, ry; // by layer distance 0 .. rows

    ShellShape(const Thickness& t, const Resolution& r) {
        const float pixX = r.PixX(), pixY = r.PixY(), pixZ = r.PixZ();
        depth = std::max(0, RoundHalfUp(t.z / pixZ));
        const int rows = std::clamp(int(std::floor(t.z / pixZ)), 0, 255);
        rx.push_back(std::max(0, RoundHalfUp(t.x / pixX)));
        ry.push_back(std::max(0, RoundHalfUp(t.y / pixY)));
        for (int d = 1; d <= rows; ++d) {
            const float dz = float(d) * pixZ;
            const float k = t.z * t.z - dz * dz;
            rx.push_back(std::max(
                0, RoundHalfUp(std::sqrt(std::max(0.0f, t.x * t.x / (t.z * t.z) * k)) / pixX)));
            ry.push_back(std::max(
                0, RoundHalfUp(std::sqrt(std::max(0.0f, t.y * t.y / (t.z * t.z) * k)) / pixY)));
        }
    }
    int Rows() const { return int(rx.size()) - 1; }
};

// z distance of every pixel of layer c to the nearest layer of the stack
// where it is marked (outside `material` when markOutside, else inside it);
// `far` when none is within far - 1 layers.
inline std::vector<int> ZDistances(const Stack& material, bool markOutside, int c, int far) {
    const int w = material[0].PaddedWidth();
    const int h = material[0].Height();
    const int n = int(material.size());
    std::vector<int> d(std::size_t(w) * h, far);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dz = 0; dz < far; ++dz) {
                const bool below = c - dz >= 0 && material[c - dz].Get(x, y) != markOutside;
                const bool above = c + dz < n && material[c + dz].Get(x, y) != markOutside;
                if (below || above) {
                    d[std::size_t(y) * w + x] = dz;
                    break;
                }
            }
    return d;
}

struct PassRules {
    bool own = true;      // measured against the outside of the material itself
    bool nearEnd = false; // this pass makes whole layers near the stack's ends shell
    int borderX = 0;      // pixels this close to the bitmap's edges are shell
    int borderY = 0;
    // Ellipses around the columns marked in the layer itself: the lateral
    // shell. Left out where a wall model draws the lateral coats.
    bool lateral = true;
};

// The cumulative shell of layer c: pixels of mask within the ellipsoidal shell
// of the marked pixels of `against`.
inline Bitmap ExpectedShell(const Stack& mask, const Stack& against, int c, const ShellShape& s,
                            const PassRules& rules) {
    const int w = mask[0].PaddedWidth();
    const int h = mask[0].Height();
    const int n = int(mask.size());
    const int far = std::max(s.depth, s.Rows()) + 1;
    const std::vector<int> dist = ZDistances(against, rules.own, c, far);
    const bool end = rules.nearEnd && (c <= s.depth || n - c <= s.depth);
    Bitmap out(mask[c].Width(), h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!mask[c].Get(x, y))
                continue;
            bool in = end || x < rules.borderX || w - x <= rules.borderX || y < rules.borderY ||
                      h - y <= rules.borderY || dist[std::size_t(y) * w + x] <= s.depth;
            for (int qy = std::max(0, y - s.ry[0]); !in && qy <= std::min(h - 1, y + s.ry[0]); ++qy)
                for (int qx = std::max(0, x - s.rx[0]); !in && qx <= std::min(w - 1, x + s.rx[0]);
                     ++qx) {
                    const int f = dist[std::size_t(qy) * w + qx];
                    if ((f > 0 || rules.lateral) && f <= s.Rows() &&
                        InEllipse(x - qx, y - qy, s.rx[f], s.ry[f]))
                        in = true;
                }
            if (in)
                out.Set(x, y);
        }
    return out;
}

// Smallest ellipsoidal norm, in units of the shell thickness, from each pixel
// of layer c to a marked voxel of the stack (a true ellipsoidal distance);
// voxels beyond reachXY pixels or reachZ layers are not looked at. Only the
// pixels set in `only` are measured.
inline std::vector<double> EllipsoidalDistances(const Stack& against, bool markOutside, int c,
                                                const Thickness& t, const Resolution& r,
                                                int reachXY, int reachZ, const Bitmap& only) {
    const int w = against[0].PaddedWidth();
    const int h = against[0].Height();
    // For a fixed offset in the plane the nearest marked layer is the best.
    const std::vector<int> dz = ZDistances(against, markOutside, c, reachZ + 1);
    std::vector<double> best(std::size_t(w) * h, 1e9);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double& b = best[std::size_t(y) * w + x];
            if (!only.Get(x, y))
                continue;
            for (int qy = std::max(0, y - reachXY); qy <= std::min(h - 1, y + reachXY); ++qy)
                for (int qx = std::max(0, x - reachXY); qx <= std::min(w - 1, x + reachXY); ++qx) {
                    const int d = dz[std::size_t(qy) * w + qx];
                    if (d > reachZ)
                        continue;
                    const double ex = (qx - x) * r.PixX() / t.x;
                    const double ey = (qy - y) * r.PixY() / t.y;
                    const double ez = d * r.PixZ() / t.z;
                    b = std::min(b, std::sqrt(ex * ex + ey * ey + ez * ez));
                }
        }
    return best;
}

} // namespace ShellTest
