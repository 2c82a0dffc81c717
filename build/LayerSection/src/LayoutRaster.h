#pragma once
// One-bit bitmap primitives of the layout raster and the tray composition,
// and the raster's free runs: bitmaps have one bit a pixel, the most
// significant bit of a byte leftmost, rows rounded up to 32 pixels.
// Rectangles are in target pixels (right and bottom exclusive).
//
// Thread rule: pure functions of their arguments.
#include "LayerPlanes.h"

#include <cstdint>
#include <vector>

// ORs a footprint into a target at `rect`, clipped to `bounds`; true when a
// footprint pixel fell on a set target pixel. The footprint's rows are of
// rect's own width; rows above the bounds are skipped.
bool OrBitmap(const uint8_t* footprint, const PixelRect& rect, uint8_t* target,
              const PixelRect& bounds);
// The same, and clears in the footprint every pixel that met a set target
// pixel, so that earlier pixels of the target win.
bool OrBitmapClaim(uint8_t* footprint, const PixelRect& rect, uint8_t* target,
                   const PixelRect& bounds);
// True when the footprint meets a set target pixel, or has set pixels
// outside the bounds.
bool BitmapCollides(const uint8_t* footprint, const PixelRect& rect, const uint8_t* target,
                    const PixelRect& bounds);
// True when the part of the footprint outside the bounds is empty.
bool IsBitmapClearOutside(const PixelRect& rect, const PixelRect& bounds, const uint8_t* footprint);

// Raises a 16-bit height map (cells in layers above the model's bottom) into
// a larger one: every non-zero cell v of `source` (rows of rect's own width,
// at `rect` in the target's frame `bounds`) makes the target cell at least
// v + the layers of height z (z / layerThickness, rounded), at most 65535.
// Cells outside the bounds are left out. False when a map is missing.
bool RaiseHeightMap(const uint16_t* source, const PixelRect& rect, float z, float layerThickness,
                    uint16_t* target, const PixelRect& bounds);

// One byte a pixel (0 or 255) from `pixels` bits, and back (non-zero = set).
void UnpackBits(uint8_t* bytes, const uint8_t* bits, int pixels);
void PackBits(uint8_t* bits, const uint8_t* bytes, int pixels);

// The first print-pass boundary above row y: w nozzle rows a pass, s
// scattered nozzles, `interlace` rows of interlace.
int NextPassBoundary(int y, int w, int s, int interlace);

// The rectangle turned by `angle` degrees (90, 180 or 270, counter-clockwise
// seen from above) inside a frame of width x height pixels, the frame turning
// with it; other angles leave it as it is. A rectangle turned four times by
// 90 is itself again.
PixelRect RotateRect(const PixelRect& rect, int angle, int width, int height);

// A free run of a raster row: first and last column, both inclusive.
struct FreeRun {
    int start = 0;
    int end = 0;
    bool operator==(const FreeRun&) const = default;
};

// The free runs of one raster row of `width` pixels: one pixel is left free
// beside an occupied pixel on the left and two on the right.
std::vector<FreeRun> RowFreeRuns(const uint8_t* row, int width);

// The layout raster: the occupancy bitmap and one list of free runs a row.
class CLayoutRaster {
public:
    // Empties the raster: every row one free run [0, width].
    void Reset(int width, int height);
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    uint8_t* Bits() { return m_Bits.data(); }
    const std::vector<FreeRun>& Runs(int row) const { return m_Runs[std::size_t(row)]; }
    // ORs a footprint at `rect` and rebuilds the runs of its rows; true when
    // it met an occupied pixel.
    bool Commit(const uint8_t* footprint, const PixelRect& rect);

private:
    int m_nWidth = 0, m_nHeight = 0;
    std::vector<uint8_t> m_Bits;
    std::vector<std::vector<FreeRun>> m_Runs;
};
