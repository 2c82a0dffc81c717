#pragma once
// Layer bitmaps for the tests of the finishing passes: drawn from predicates,
// text pictures or seeded noise, combined pixel by pixel, and the record of a
// small frame.
#include "SlicerRecord.h"
#include "SolidSlicer/SliceProperties.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace finish_fixtures {

using Bitmap = std::vector<uint8_t>;

// The draws the layer passes were tuned with: 0..32767 from the linear
// congruential generator state * 214013 + 2531011, bits 16..30.
struct ReferenceRand {
    uint32_t state;
    int operator()() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
};

inline bool Get(const Bitmap& b, int w, int x, int y) {
    const std::size_t i = std::size_t(y) * w + x;
    return (b[i / 8] >> (7 - i % 8)) & 1;
}

inline void Set(Bitmap& b, int w, int x, int y, bool on) {
    const std::size_t i = std::size_t(y) * w + x;
    const uint8_t m = uint8_t(0x80 >> (i % 8));
    b[i / 8] = on ? uint8_t(b[i / 8] | m) : uint8_t(b[i / 8] & ~m);
}

// A bitmap w x h from a predicate on (x, y).
inline Bitmap Draw(int w, int h, const std::function<bool(int, int)>& on) {
    Bitmap b(std::size_t(w) * h / 8, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            Set(b, w, x, y, on(x, y));
    return b;
}

// Row y of the picture is row y of the bitmap; '#' is a set pixel; columns
// beyond the text are clear.
inline Bitmap Picture(int w, const std::vector<std::string>& rows) {
    return Draw(w, int(rows.size()),
                [&](int x, int y) { return x < int(rows[y].size()) && rows[y][x] == '#'; });
}

inline Bitmap Noise(int w, int h, uint32_t seed, double share) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    return Draw(w, h, [&](int, int) { return u(gen) < share; });
}

inline Bitmap And(const Bitmap& a, const Bitmap& b) {
    Bitmap r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] & b[i];
    return r;
}

inline Bitmap Or(const Bitmap& a, const Bitmap& b) {
    Bitmap r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] | b[i];
    return r;
}

inline Bitmap AndNot(const Bitmap& a, const Bitmap& b) {
    Bitmap r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        r[i] = uint8_t(a[i] & ~b[i]);
    return r;
}

inline int Count(const Bitmap& b) {
    int n = 0;
    for (uint8_t v : b)
        n += __builtin_popcount(v);
    return n;
}

inline SliceProperties Record(int w, int h, double px = 0.1, double py = 0.1, double t = 0.1) {
    SliceProperties p = fixtures::Props(px, py, t);
    p.ModelId = 0;
    p.Width = w;
    p.Height = h;
    return p;
}

// The three bitmaps of a layer.
struct Layer {
    Bitmap model, support, third;
};

} // namespace finish_fixtures
