/*
 * Stores bitmaps at one bit a pixel, combines and prints them, and generates test input. Get and
 * Set turn coordinates into a byte and a bit without a range check, so callers have to stay
 * inside; the fill helpers clip their shapes first. Or, AndNot and IsSubset work byte by byte and
 * expect two layers of the same size. The generators seed their own engine, so a seed repeats its
 * layer, but an added or reordered draw changes the shapes that follow.
 */
#include "TestLayer.h"

#include <algorithm>
#include <random>

namespace pixtest {

// A row takes exactly width / 8 bytes, so a width that is not a multiple of 8 would leave its last
// pixels without storage.
Layer::Layer(int w, int h) : width(w), height(h), bits(std::size_t(w / 8) * std::size_t(h), 0) {}

bool Layer::Get(int x, int y) const {
    // For x = 10 this reads byte 1 of the row and shifts by 5, as the leftmost pixel is the top
    // bit.
    return (bits[std::size_t(y) * std::size_t(width / 8) + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
}

// Changes one bit and keeps the other seven: x = 10 gives the mask 0x20 in byte 1.
void Layer::Set(int x, int y, bool value) {
    unsigned char& b = bits[std::size_t(y) * std::size_t(width / 8) + std::size_t(x / 8)];
    const unsigned char m = static_cast<unsigned char>(0x80 >> (x % 8));
    b = value ? (b | m) : (b & ~m);
}

long Layer::Count() const {
    long n = 0;
    // Rows have no padding bits, so the set bits of all bytes are exactly the set pixels.
    for (unsigned char b : bits)
        n += __builtin_popcount(b);
    return n;
}

Layer FromPicture(const std::vector<std::string>& rows, int width) {
    std::size_t longest = 0;
    for (const std::string& r : rows)
        longest = std::max(longest, r.size());
    // Rounds up to whole steps of 32: a longest row of 32 stays 32, and 33 becomes 64. A width
    // passed in is used as it is and must reach past the last '#' of every row.
    if (width == 0)
        width = int((longest + 31) / 32 * 32);
    Layer layer(width, int(rows.size()));
    for (int y = 0; y < int(rows.size()); ++y) {
        // Rows may differ in length; pixels past the end of a short one stay clear.
        for (int x = 0; x < int(rows[std::size_t(y)].size()); ++x) {
            if (rows[std::size_t(y)][std::size_t(x)] == '#')
                layer.Set(x, y);
        }
    }
    return layer;
}

std::string ToPicture(const Layer& layer) {
    std::string s;
    for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x)
            s += layer.Get(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

Layer Transpose(const Layer& layer) {
    // The old height becomes the new width, which is why it has to meet the width rule too.
    Layer t(layer.height, layer.width);
    for (int y = 0; y < layer.height; ++y) {
        for (int x = 0; x < layer.width; ++x) {
            if (layer.Get(x, y))
                t.Set(y, x);
        }
    }
    return t;
}

Layer Or(const Layer& a, const Layer& b) {
    Layer r = a;
    for (std::size_t i = 0; i < r.bits.size(); ++i)
        r.bits[i] |= b.bits[i];
    return r;
}

Layer AndNot(const Layer& a, const Layer& b) {
    Layer r = a;
    for (std::size_t i = 0; i < r.bits.size(); ++i)
        r.bits[i] &= static_cast<unsigned char>(~b.bits[i]);
    return r;
}

bool IsSubset(const Layer& a, const Layer& b) {
    for (std::size_t i = 0; i < a.bits.size(); ++i) {
        // The complement is an int with high bits set, but the byte from a has none there, so only
        // real pixels of a that b lacks count.
        if (a.bits[i] & ~b.bits[i])
            return false;
    }
    return true;
}

namespace {

// Both corners are inclusive, so x0 = 4 and x1 = 6 fill three columns. Clipping makes a rectangle
// that lies wholly outside an empty loop, and value = false cuts instead of draws.
void FillRect(Layer& l, int x0, int y0, int x1, int y1, bool value = true) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, l.width - 1);
    y1 = std::min(y1, l.height - 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x)
            l.Set(x, y, value);
    }
}

// Pixels whose centre lies within the ring rIn < d <= rOut around (cx, cy).
void FillRing(Layer& l, double cx, double cy, double rIn, double rOut, bool value = true) {
    // The box is one pixel wider than the radius, so truncation to int loses no pixel; the exact
    // test follows below.
    const int x0 = std::max(0, int(cx - rOut - 1));
    const int x1 = std::min(l.width - 1, int(cx + rOut + 1));
    const int y0 = std::max(0, int(cy - rOut - 1));
    const int y1 = std::min(l.height - 1, int(cy + rOut + 1));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            const double d2 = dx * dx + dy * dy;
            // The outer limit is inclusive and the inner one strict, so a disc of radius r and a
            // ring starting at r share no pixel.
            if (d2 <= rOut * rOut && d2 > rIn * rIn)
                l.Set(x, y, value);
        }
    }
}

} // namespace

Layer RandomShapes(int width, int height, int shapes, uint32_t seed) {
    std::mt19937 rng(seed);
    // The engine's sequence is fixed by the standard but the distribution's algorithm is not, so
    // another standard library may draw other shapes from the same seed.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Layer l(width, height);
    for (int i = 0; i < shapes; ++i) {
        const int kind = pick(0, 3);
        const int cx = pick(0, width - 1);
        const int cy = pick(0, height - 1);
        // The upper limit is at least 3, which keeps the range valid for tiny layers. On 512 by
        // 256 pixels, sizes run from 2 to 85.
        const int size = pick(2, std::max(3, std::min(width, height) / 3));
        if (kind == 0) {
            FillRect(l, cx, cy, cx + size, cy + pick(1, size));
        } else if (kind == 1) {
            FillRing(l, cx, cy, 0.0, size / 2.0);
        } else if (kind == 2) {
            FillRing(l, cx, cy, size / 4.0, size / 2.0);
        } else {
            // A hole cut into what is there: inner boundaries and concave corners.
            FillRect(l, cx, cy, cx + size / 2, cy + size / 3, false);
        }
    }
    return l;
}

Layer RandomNoise(int width, int height, int percent, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 99);
    Layer l(width, height);
    for (int y = 0; y < height; ++y) {
        // Draws run from 0 to 99, so 0 percent sets no pixel and 100 percent sets them all.
        for (int x = 0; x < width; ++x)
            l.Set(x, y, d(rng) < percent);
    }
    return l;
}

TrayLayer MakeTrayLayer(int width, int height, uint32_t seed, bool withRibs) {
    std::mt19937 rng(seed);
    // Raising hi to lo keeps the range valid in small cells: pick(20, w / 6) with w = 102 would
    // ask for 20 to 17 and yields 20.
    auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, std::max(lo, hi))(rng);
    };
    TrayLayer t{Layer(width, height), Layer(width, height)};
    // Parts on a grid of cells, each with a margin to the next.
    const int cols = 5;
    const int rows = 4;
    const int cw = width / cols;
    const int ch = height / rows;
    for (int gy = 0; gy < rows; ++gy) {
        for (int gx = 0; gx < cols; ++gx) {
            // A part starts a tenth into its cell and spans eight tenths: a cell of 512 pixels
            // gives an offset of 51 and a width of 409.
            const int x0 = gx * cw + cw / 10;
            const int y0 = gy * ch + ch / 10;
            const int w = cw * 8 / 10;
            const int h = ch * 8 / 10;
            int kind = pick(0, 3);
            // The kind is replaced after its draw. Discs and ribs use different numbers of draws,
            // so later cells can still differ from those of a layer with ribs.
            if (kind == 2 && !withRibs)
                kind = 0;
            switch (kind) {
            case 0: { // a disc with a ring of support around part of it
                const double r = std::min(w, h) * 0.4;
                FillRing(t.model, x0 + w / 2.0, y0 + h / 2.0, 0.0, r);
                FillRing(t.support, x0 + w / 2.0, y0 + h / 2.0, r, r + pick(10, 40));
                // Clears the ring's upper part, so the disc borders support along only some of its
                // edge.
                FillRect(t.support, x0, y0, x0 + w, y0 + h / 3, false);
                break;
            }
            case 1: { // a plate with holes, support filling the holes
                FillRect(t.model, x0, y0, x0 + w, y0 + h);
                for (int i = 0; i < 6; ++i) {
                    const int hx = x0 + pick(w / 8, w * 6 / 8);
                    const int hy = y0 + pick(h / 8, h * 6 / 8);
                    const int hw = pick(20, w / 6);
                    const int hh = pick(20, h / 6);
                    // The same rectangle leaves the model and enters the support, so the two meet
                    // along the hole's edge without a gap.
                    FillRect(t.model, hx, hy, hx + hw, hy + hh, false);
                    FillRect(t.support, hx, hy, hx + hw, hy + hh);
                }
                break;
            }
            case 2: { // ribs of growing thickness on a base, support between them
                FillRect(t.model, x0, y0 + h - h / 8, x0 + w, y0 + h);
                int x = x0;
                // Ribs are 2, 5, 8 and so on pixels thick, until the next no longer fits the
                // part's width.
                for (int thick = 2; x + thick < x0 + w; thick += 3) {
                    FillRect(t.model, x, y0, x + thick - 1, y0 + h);
                    const int gap = pick(6, 30);
                    // Starts in the column after the rib and stops in the row above the base,
                    // touching both.
                    FillRect(t.support, x + thick, y0, x + thick + gap - 1, y0 + h - h / 8 - 1);
                    x += thick + gap;
                }
                break;
            }
            default: { // an L bracket with a ring cut-out, support in the corner
                FillRect(t.model, x0, y0, x0 + w / 3, y0 + h);
                FillRect(t.model, x0, y0 + h * 2 / 3, x0 + w, y0 + h);
                FillRing(t.model, x0 + w / 6.0, y0 + h / 4.0, 0.0, w / 12.0, false);
                // Starts one column right of the upright and ends one row above the foot, filling
                // the inner corner.
                FillRect(t.support, x0 + w / 3 + 1, y0, x0 + w, y0 + h * 2 / 3 - 1);
                break;
            }
            }
        }
    }
    // Support never overlaps the model.
    t.support = AndNot(t.support, t.model);
    return t;
}

} // namespace pixtest
