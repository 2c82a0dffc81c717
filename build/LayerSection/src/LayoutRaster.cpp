/*
 * Places one-bit model footprints into a larger bitmap, tests them for collisions, and derives
 * from the result where each row still has room. The OR and the collision test share one walker
 * that shifts footprint bits into target bytes, while the claiming OR goes pixel by pixel because
 * it also edits the footprint. CLayoutRaster keeps a bitmap and its free runs in step: Reset must
 * size both before Commit, which ORs first and then rescans the rows it touched. The remaining
 * functions convert between bits and bytes, turn rectangles, find pass boundaries and merge height
 * maps.
 */
#include "LayoutRaster.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Bit 7 of a byte is its leftmost pixel, so x = 10 reads byte 1 shifted right by 5. The
// coordinates are not checked; callers clip first.
bool GetBit(const uint8_t* p, int rowBytes, int x, int y) {
    return (p[std::size_t(y) * std::size_t(rowBytes) + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
}

// Rectangles that do not meet give right <= left or bottom <= top, which callers take as empty,
// either by IsEmpty or by loops that do not run.
PixelRect Clip(const PixelRect& r, const PixelRect& b) {
    return {std::max(r.left, b.left), std::max(r.top, b.top), std::min(r.right, b.right),
            std::min(r.bottom, b.bottom)};
}

// Walks the footprint bytes inside the clipped rectangle as target-aligned
// bytes: fn(footprint byte shifted into the target byte, target byte index,
// footprint row, footprint byte index, its share of the shifted byte).
template <typename Fn> void ForTargetBytes(const PixelRect& rect, const PixelRect& bounds, Fn fn) {
    const PixelRect c = Clip(rect, bounds);
    if (c.IsEmpty())
        return;
    const int srcRow = PlaneRowBytes(rect.Width());
    const int dstRow = PlaneRowBytes(bounds.Width());
    for (int y = c.top; y < c.bottom; ++y) {
        const int fy = y - rect.top;
        const int ty = y - bounds.top;
        // Target columns c.left .. c.right-1 by whole target bytes.
        const int firstByte = (c.left - bounds.left) / 8,
                  lastByte = (c.right - 1 - bounds.left) / 8;
        for (int tb = firstByte; tb <= lastByte; ++tb) {
            // The 8 target pixels of this byte, taken from the footprint.
            uint8_t bits = 0;
            for (int k = 0; k < 8; ++k) {
                const int tx = bounds.left + tb * 8 + k;
                // Pixels outside the clipped rectangle stay 0 in the byte, so the operation leaves
                // neighbouring target pixels alone and does not read past the footprint's row.
                if (tx < c.left || tx >= c.right)
                    continue;
                const int fx = tx - rect.left;
                if (fn.Get(fy, fx, srcRow))
                    bits |= uint8_t(0x80 >> k);
            }
            fn(bits, std::size_t(ty) * std::size_t(dstRow) + std::size_t(tb), fy, tb, srcRow);
        }
    }
}

} // namespace

bool OrBitmap(const uint8_t* footprint, const PixelRect& rect, uint8_t* target,
              const PixelRect& bounds) {
    if (!footprint || !target)
        return false;
    bool overlap = false;
    struct Op {
        const uint8_t* fp;
        uint8_t* target;
        bool* overlap;
        bool Get(int fy, int fx, int row) const { return GetBit(fp, row, fx, fy); }
        void operator()(uint8_t bits, std::size_t at, int, int, int) const {
            // The test has to come before the OR, after which the footprint's own bits would count
            // as an overlap.
            if (target[at] & bits)
                *overlap = true;
            target[at] |= bits;
        }
    };
    ForTargetBytes(rect, bounds, Op{footprint, target, &overlap});
    return overlap;
}

bool OrBitmapClaim(uint8_t* footprint, const PixelRect& rect, uint8_t* target,
                   const PixelRect& bounds) {
    if (!footprint || !target)
        return false;
    // The pixels the target already had leave the footprint first, then the
    // rest joins the target.
    bool overlap = false;
    const PixelRect c = Clip(rect, bounds);
    const int srcRow = PlaneRowBytes(rect.Width());
    const int dstRow = PlaneRowBytes(bounds.Width());
    for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x) {
            const int fx = x - rect.left, fy = y - rect.top;
            if (!GetBit(footprint, srcRow, fx, fy))
                continue;
            uint8_t& t = target[std::size_t(y - bounds.top) * std::size_t(dstRow) +
                                std::size_t((x - bounds.left) / 8)];
            const uint8_t mask = uint8_t(0x80 >> ((x - bounds.left) % 8));
            // Two footprint pixels cannot share a target pixel, so a set bit here was there before
            // the call. Afterwards the footprint keeps, inside the bounds, just the pixels it
            // newly set; those outside the bounds are left as they were.
            if (t & mask) {
                overlap = true;
                footprint[std::size_t(fy) * std::size_t(srcRow) + std::size_t(fx / 8)] &=
                    uint8_t(~(0x80 >> (fx % 8)));
            } else {
                t |= mask;
            }
        }
    return overlap;
}

bool IsBitmapClearOutside(const PixelRect& rect, const PixelRect& bounds,
                          const uint8_t* footprint) {
    if (!footprint)
        return true;
    const int srcRow = PlaneRowBytes(rect.Width());
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const bool inside =
                x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
            if (!inside && GetBit(footprint, srcRow, x - rect.left, y - rect.top))
                return false;
        }
    return true;
}

bool BitmapCollides(const uint8_t* footprint, const PixelRect& rect, const uint8_t* target,
                    const PixelRect& bounds) {
    if (!footprint || !target)
        return false;
    // A set pixel beyond the bounds counts as a collision. The pixel scan is needed only when the
    // rectangle sticks out, and empty margins may hang over the edge.
    if (!bounds.Contains(rect) && !IsBitmapClearOutside(rect, bounds, footprint))
        return true;
    bool hit = false;
    struct Op {
        const uint8_t* fp;
        const uint8_t* target;
        bool* hit;
        bool Get(int fy, int fx, int row) const { return GetBit(fp, row, fx, fy); }
        void operator()(uint8_t bits, std::size_t at, int, int, int) const {
            if (target[at] & bits)
                *hit = true;
        }
    };
    ForTargetBytes(rect, bounds, Op{footprint, target, &hit});
    return hit;
}

void UnpackBits(uint8_t* bytes, const uint8_t* bits, int pixels) {
    for (int i = 0; i < pixels; ++i)
        bytes[i] = ((bits[i / 8] >> (7 - i % 8)) & 1) ? 255 : 0;
}

void PackBits(uint8_t* bits, const uint8_t* bytes, int pixels) {
    // Clears only the bytes the pixels need, 2 for 10 pixels; padding up to a 32-pixel row is left
    // as it was.
    std::memset(bits, 0, std::size_t((pixels + 7) / 8));
    for (int i = 0; i < pixels; ++i)
        if (bytes[i])
            bits[i / 8] |= uint8_t(0x80 >> (i % 8));
}

int NextPassBoundary(int y, int w, int s, int interlace) {
    // Without a pass width the next row is the boundary, which avoids dividing by zero and still
    // moves forward.
    if (w <= 0)
        return y + 1;
    const int h = std::max(s, 0) / 2;
    // Boundaries lie h rows before the multiples of w. With w 64, s 16 and interlace 4, h is 8:
    // row 100 gives 64 * (112 / 64 + 1) - 8 = 120. Rows 116 to 119 are within the interlace of
    // that boundary and already give 184.
    return w * ((interlace + h + y) / w + 1) - h;
}

PixelRect RotateRect(const PixelRect& r, int angle, int width, int height) {
    // Pixel (x, y) of a width x height frame turned by 90 degrees lands at
    // (y, width - 1 - x) of a height x width frame.
    switch (angle) {
    case 90:
        // Exclusive edges swap roles, so no - 1 is needed: left 10, top 20, right 30, bottom 50 in
        // a frame 100 wide becomes left 20, top 70, right 50, bottom 90.
        return {r.top, width - r.right, r.bottom, width - r.left};
    case 180:
        return {width - r.right, height - r.bottom, width - r.left, height - r.top};
    case 270:
        return {height - r.bottom, r.left, height - r.top, r.right};
    default:
        return r;
    }
}

std::vector<FreeRun> RowFreeRuns(const uint8_t* row, int width) {
    std::vector<FreeRun> runs;
    const int bytes = PlaneRowBytes(width);
    int b = 0;
    while (b < bytes) {
        // The scan goes by whole bytes: a gap that does not contain a zero byte yields no run. It
        // also means row[b - 1] is non-zero below, as the trailing zero count needs.
        while (b < bytes && row[b] != 0)
            ++b;
        if (b >= bytes)
            break;
        // One pixel stays free beside the occupied pixel before the run.
        const int start = b == 0 ? 0 : 8 * b - std::countr_zero(unsigned(row[b - 1])) + 1;
        while (b < bytes && row[b] == 0)
            ++b;
        int end = width;
        if (b < bytes) {
            // Two pixels before the first occupied pixel, which is the
            // byte's highest set bit.
            const int highest = 31 - std::countl_zero(uint32_t(row[b]));
            end = std::min(width, 8 * b + 5 - highest);
        }
        // Example: row[1] = 0x10 occupies column 11 and row[4] = 0x08 column 36, with zero bytes
        // between. The start is 16 - 4 + 1 = 13 and the end 32 + 5 - 3 = 34.
        runs.push_back({start, end});
    }
    return runs;
}

void CLayoutRaster::Reset(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
    m_Bits.assign(std::size_t(PlaneRowBytes(width)) * std::size_t(std::max(height, 0)), 0);
    // The same single run that RowFreeRuns gives for an empty row of positive width, so untouched
    // rows need no scan.
    m_Runs.assign(std::size_t(std::max(height, 0)), std::vector<FreeRun>{{0, width}});
}

bool CLayoutRaster::Commit(const uint8_t* footprint, const PixelRect& rect) {
    const PixelRect bounds{0, 0, m_nWidth, m_nHeight};
    const bool overlap = OrBitmap(footprint, rect, m_Bits.data(), bounds);
    const int row = PlaneRowBytes(m_nWidth);
    // Runs are rebuilt from the merged bitmap, not from the footprint, so earlier commits count
    // too. Only rows inside the raster are visited, and they are rebuilt even when the footprint
    // overlapped.
    for (int y = std::min(rect.bottom, m_nHeight) - 1; y >= std::max(0, rect.top); --y)
        m_Runs[std::size_t(y)] =
            RowFreeRuns(m_Bits.data() + std::size_t(y) * std::size_t(row), m_nWidth);
    return overlap;
}

bool RaiseHeightMap(const uint16_t* source, const PixelRect& rect, float z, float layerThickness,
                    uint16_t* target, const PixelRect& bounds) {
    if (!source || !target)
        return false;
    // Rounds to the nearest layer: z 0.52 at thickness 0.1 gives 5 layers, so a cell of 40 becomes
    // 45. A thickness of zero or less raises nothing.
    const long layers = layerThickness > 0 ? long(z / layerThickness + 0.5f) : 0;
    const int left = std::max(rect.left, bounds.left), right = std::min(rect.right, bounds.right);
    const int top = std::max(rect.top, bounds.top), bottom = std::min(rect.bottom, bounds.bottom);
    // Height map rows are packed by cell count, without the 32-pixel padding of the bitmaps.
    const std::size_t srcRow = std::size_t(std::max(rect.Width(), 0));
    const std::size_t dstRow = std::size_t(std::max(bounds.Width(), 0));
    for (int y = top; y < bottom; ++y) {
        const uint16_t* s = source + std::size_t(y - rect.top) * srcRow;
        uint16_t* d = target + std::size_t(y - bounds.top) * dstRow;
        for (int x = left; x < right; ++x) {
            const uint16_t v = s[x - rect.left];
            // Zero means no model in the cell; adding the layers would turn the empty area into
            // height.
            if (v == 0)
                continue;
            const long raised = std::clamp(long(v) + layers, 0L, 65535L);
            uint16_t& cell = d[x - bounds.left];
            cell = std::max(cell, uint16_t(raised));
        }
    }
    return true;
}
