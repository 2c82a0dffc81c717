/*
 * Turns a projection bitmap into four grown footprints and measures their rows. BuildFootprints
 * crops to the content, spreads the set pixels along X into a byte-per-pixel buffer and then along
 * Y into the packed bits, and gets the other three orientations by repeated quarter turns. Measure
 * must run after the last Set, because spans, extents and referenceRow are not updated as pixels
 * are set; both builders end with it.
 */
#include "pack/Footprint.h"

#include "LayerPlanes.h"

#include <algorithm>

int FootprintBits::RowBytes() const {
    return PlaneRowBytes(width);
}

bool FootprintBits::Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= rows)
        return false;
    // Column 10 is in byte 1 at bit 7 - 2 = 5, the same bit that Set reaches with 0x80 >> 2 =
    // 0x20.
    return (bits[std::size_t(y) * std::size_t(RowBytes()) + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
}

// Unlike Get, this does not check its arguments: the pixel must lie inside the bitmap and `bits`
// must already have its full size.
void FootprintBits::Set(int x, int y) {
    bits[std::size_t(y) * std::size_t(RowBytes()) + std::size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
}

void FootprintBits::Measure() {
    spans.assign(std::size_t(rows), RowSpan{});
    extents.assign(std::size_t(rows), RowSpan{});
    referenceRow = 0;
    int widest = 0;
    for (int y = 0; y < rows; ++y) {
        RowSpan& longest = spans[std::size_t(y)];
        RowSpan& extent = extents[std::size_t(y)];
        int x = 0;
        while (x < width) {
            while (x < width && !Get(x, y))
                ++x;
            if (x >= width)
                break;
            const int start = x;
            while (x < width && Get(x, y))
                ++x;
            const RowSpan run{start, x - 1};
            // Strictly longer, so the leftmost of equally long runs is kept; the row comparison
            // below likewise keeps the lowest row index. An empty span has length 0, so the first
            // run found always replaces it.
            if (run.Length() > longest.Length())
                longest = run;
            if (extent.IsEmpty())
                extent.first = start;
            extent.last = x - 1;
        }
        if (longest.Length() > widest) {
            widest = longest.Length();
            referenceRow = y;
        }
    }
}

FootprintBits TurnFootprint(const FootprintBits& f) {
    FootprintBits t;
    t.width = f.rows;
    t.rows = f.width;
    t.bits.assign(std::size_t(t.RowBytes()) * std::size_t(t.rows), 0);
    // In a footprint 5 wide with 3 rows, pixel (4, 0) goes to (3 - 1 - 0, 4) = (2, 4), the last
    // column and last row of the turned one, which is 3 wide with 5 rows.
    for (int y = 0; y < f.rows; ++y)
        for (int x = 0; x < f.width; ++x)
            if (f.Get(x, y))
                t.Set(f.rows - 1 - y, x);
    // The low-Y margin becomes the high-X one; margins are the same on both
    // sides of an axis, so left takes the old top and top the old left.
    t.marginLeft = f.marginTop;
    t.marginTop = f.marginLeft;
    t.Measure();
    return t;
}

std::array<FootprintBits, 4> BuildFootprints(const uint8_t* plane, int width, int rows, int growX,
                                             int growY) {
    std::array<FootprintBits, 4> out;
    if (!plane || width <= 0 || rows <= 0)
        return out;
    growX = std::max(growX, 0);
    growY = std::max(growY, 0);
    const int rowBytes = PlaneRowBytes(width);
    auto get = [&](int x, int y) {
        return (plane[std::size_t(y) * std::size_t(rowBytes) + std::size_t(x / 8)] >> (7 - x % 8)) &
               1;
    };
    // The projection's content box.
    int left = width, right = -1, top = rows, bottom = -1;
    for (int y = 0; y < rows; ++y)
        for (int b = 0; b < rowBytes; ++b) {
            if (!plane[std::size_t(y) * std::size_t(rowBytes) + std::size_t(b)])
                continue;
            // The last byte of a row may reach beyond the width; the limit keeps its padding bits
            // out of the content box.
            for (int x = b * 8; x < std::min(width, b * 8 + 8); ++x)
                if (get(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        }
    // No set pixel was found, so all four orientations stay empty.
    if (right < 0)
        return out;
    const int w = right - left + 1, h = bottom - top + 1;
    // Spread along X, then along Y: together every set pixel covers the
    // (2 growX + 1) x (2 growY + 1) square around it.
    FootprintBits& f = out[0];
    f.width = w + 2 * growX;
    f.rows = h + 2 * growY;
    f.marginLeft = growX;
    f.marginTop = growY;
    // This can be negative: content starting at column 3 with growX 5 gives -2, as the grown edge
    // then lies outside the projection.
    f.originX = left - growX;
    f.originY = top - growY;
    std::vector<uint8_t> wide(std::size_t(f.width) * std::size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        // Just out of reach of the first column: there x is -growX, and the distance to this value
        // is growX + 1. The 1 << 30 in `next` does the same for the side ahead.
        int lastSet = -1 - 2 * growX; // the last set source pixel seen
        // Column c of the wide row is set when a source pixel lies within
        // growX of c - growX; a sweep that remembers the last set pixel and
        // the next one does it in one pass.
        std::vector<int> next(std::size_t(w) + 1, 1 << 30);
        for (int x = w - 1; x >= 0; --x)
            next[std::size_t(x)] = get(left + x, top + y) ? x : next[std::size_t(x) + 1];
        for (int c = 0; c < f.width; ++c) {
            const int x = c - growX; // source column at the centre
            if (x >= 0 && x < w && get(left + x, top + y))
                lastSet = x;
            // Left of the content the next set pixel is that of the whole row, next[0]; past its
            // end there is none. With w = 1, growX = 1 and the pixel set, x runs over -1, 0 and 1,
            // and all three columns are set.
            const int ahead = x + 1 <= 0 ? next[0] : x + 1 < w ? next[std::size_t(x) + 1] : 1 << 30;
            if (x - lastSet <= growX || ahead - x <= growX)
                wide[std::size_t(y) * std::size_t(f.width) + std::size_t(c)] = 1;
        }
    }
    f.bits.assign(std::size_t(f.RowBytes()) * std::size_t(f.rows), 0);
    // The second pass reads the already widened rows, not the source, which is what fills the
    // corners of the rectangle around a pixel.
    for (int c = 0; c < f.width; ++c) {
        int lastSet = -1 - 2 * growY;
        std::vector<int> next(std::size_t(h) + 1, 1 << 30);
        for (int y = h - 1; y >= 0; --y)
            next[std::size_t(y)] = wide[std::size_t(y) * std::size_t(f.width) + std::size_t(c)]
                                       ? y
                                       : next[std::size_t(y) + 1];
        for (int r = 0; r < f.rows; ++r) {
            const int y = r - growY;
            if (y >= 0 && y < h && wide[std::size_t(y) * std::size_t(f.width) + std::size_t(c)])
                lastSet = y;
            const int ahead = y + 1 <= 0 ? next[0] : y + 1 < h ? next[std::size_t(y) + 1] : 1 << 30;
            if (y - lastSet <= growY || ahead - y <= growY)
                f.Set(c, r);
        }
    }
    f.Measure();
    // Each orientation is turned from the one before, so they must be built in this order: out[2]
    // is out[0] turned twice.
    for (int k = 1; k < 4; ++k)
        out[std::size_t(k)] = TurnFootprint(out[std::size_t(k) - 1]);
    return out;
}
