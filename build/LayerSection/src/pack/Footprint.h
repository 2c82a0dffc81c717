#pragma once
// Footprints of models for automatic packing: the model's projection onto the
// tray floor at the layout resolution, grown by the room the model needs
// around it, in the four orientations 0, 90, 180 and 270 degrees (turned
// counter-clockwise seen from above), each cropped to its content.
//
// Bitmaps follow the plane convention: one bit a pixel, the most significant
// bit of a byte leftmost, rows of PlaneRowBytes(width) bytes, row 0 at the
// tray's low Y side.
//
// Thread rule: plain values; pure functions of their arguments.
#include <array>
#include <cstdint>
#include <vector>

// A run of set pixels in one row: first and last column, both inclusive; an
// empty row has last < first.
struct RowSpan {
    int first = 0;
    int last = -1;
    int Length() const { return last - first + 1; }
    bool IsEmpty() const { return last < first; }
    bool operator==(const RowSpan&) const = default;
};

struct FootprintBits {
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> bits;
    // Per row: the longest run of set pixels, and the first and last set pixel.
    std::vector<RowSpan> spans;
    std::vector<RowSpan> extents;
    // The row holding the widest run.
    int referenceRow = 0;
    // Pixels between the footprint's edge and the model's own projection, on
    // the left (low X) and at the top (low Y).
    int marginLeft = 0;
    int marginTop = 0;
    // The projection's pixel under the footprint's pixel (0, 0) (orientation
    // 0 only).
    int originX = 0;
    int originY = 0;

    bool IsEmpty() const { return width <= 0 || rows <= 0; }
    int RowBytes() const;
    bool Get(int x, int y) const;
    void Set(int x, int y);
    // Recomputes the spans, extents and reference row from the bits.
    void Measure();
};

// The four orientations of a projection `width` x `rows` (plane convention):
// cropped to the projection's content, grown by growX pixels left and right
// and growY pixels above and below (every set pixel spreads over that
// square), then turned. Empty orientations when the projection is empty.
std::array<FootprintBits, 4> BuildFootprints(const uint8_t* plane, int width, int rows, int growX,
                                             int growY);

// The footprint turned 90 degrees counter-clockwise: pixel (x, y) goes to
// (rows - 1 - y, x).
FootprintBits TurnFootprint(const FootprintBits& f);
