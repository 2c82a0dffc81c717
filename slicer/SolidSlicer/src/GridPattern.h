#pragma once
// The grid engines of support and compound materials: three-dimensional grids
// in whose bar cells a pixel stays in its bitmap while in the gap cells it
// moves to a second bitmap (or is dropped).
//
// Every operation works on two layer bitmaps of the frame given at
// construction, the source src and the destination dst: moving a pixel sets
// it in dst and clears it in src. Layer bitmaps: 1 bit a pixel, rows of
// Width() / 8 bytes (the width padded to 32 pixels), row 0 first and lowest
// in y, the leftmost pixel in the most significant bit of each byte. src and
// dst are distinct bitmaps of LayerBytes() bytes each.
//
// Grid sizes come from the record in mm and become whole pixels or layers by
// R(size / unit), R(x) = floor(x + 0.5), with PixelSizeX, PixelSizeY and
// LayerThickness as units. Layer numbers count from the model bottom; layers
// below it (negative numbers) continue the periodic pattern downwards.
//
// Results: true when the bitmaps were processed (a grid with a zero period
// leaves them as they are and is processed too); false, with both bitmaps
// untouched and the reason in Reason(), for a frame that cannot hold a layer,
// a null bitmap, a negative or not-a-number grid size, or a unit that is not
// a positive number.
//
// Thread rule: one thread at a time (the object holds the row masks and the
// scratch bitmaps it reuses from call to call). The tray's shell manager
// handed to ApplyShellGrid may be shared; it locks itself.
#include "SolidSlicer/SliceProperties.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ShellLib {
class ShellManager;
}

class CGridPattern {
public:
    // Grid kinds of ApplyGridPattern with a meaning of their own; every other
    // kind takes the BaseGrid sizes (layers above the model, the pedestal
    // shell ring).
    static constexpr int kSupportGrid = -1;
    static constexpr int kPedestalGrid = 5;
    static constexpr int kCarpetGrid = 6;
    static constexpr int kFineGrid = 10;
    static constexpr int kCompositeA = 12;
    static constexpr int kCompositeB = 13;
    static constexpr int kCompositeC = 14;
    static constexpr int kCompositeD = 15;
    static constexpr int kShellRingGrid = 16;

    // width in pixels (padded up to a multiple of 32 here), height in rows.
    CGridPattern(int width, int height);
    // The frame of a prepared record: its Width (padded) and Height.
    static CGridPattern ForRecord(const SliceProperties& props);

    // False when the frame holds no pixel or more than the address space.
    bool IsUsable() const { return m_nLayerBytes > 0; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    std::size_t LayerBytes() const { return m_nLayerBytes; }
    const std::string& Reason() const { return m_sReason; }

    // The grid of the given kind at the given layer, moving pixels of src
    // into dst. mode: the handling of layers outside the Z bar (1 every pixel
    // moves, 3 a cross pattern, anything else nothing moves); -1 takes
    // GridType; kinds 5, 14, 15 and the BaseGrid kinds always use 1.
    bool ApplyGridPattern(const SliceProperties& props, uint8_t* src, uint8_t* dst, int layer,
                          int kind, int mode);

    // Support grid type 4: stripes whose cell widens after the first part
    // of each Z cycle and whose phase walks round a square once every
    // 4 period layers (period 0: no walk). recordKind 12 to 15 takes the
    // sizes of CompositeA to CompositeD, anything else the support grid's.
    bool ApplyStripeGridA(const SliceProperties& props, uint8_t* src, uint8_t* dst, int layer,
                          uint16_t period, int recordKind);
    // Support grid type 5: a brick bond on the support grid sizes (recordKind
    // is accepted for symmetry with pattern A; the sizes are always those of
    // the support grid).
    bool ApplyStripeGridB(const SliceProperties& props, uint8_t* src, uint8_t* dst, int layer,
                          uint16_t period, int recordKind);

    // The pedestal grid of a layer below the model. With a shell grid in the
    // record and a tray shell manager, a ring of ShellGridRadius1 (x) by
    // ShellGridRadius2 (y) along the edge of the support gets the BaseGrid
    // pattern and the inside the pedestal grid; otherwise the whole support
    // gets the pedestal grid. Pixels move from support into third.
    bool ApplyShellGrid(const SliceProperties& props, uint8_t* support, uint8_t* third, int layer,
                        ShellLib::ShellManager* trayShells);

    // The two-material split of a compound model layer. The model's pixels
    // are shared out by the band record of the layer (CompositeA or
    // CompositeB): selector 0 is the model bitmap, 4 support, any other value
    // third. support and third may be null: pixels meant for a missing bitmap
    // stay in the model bitmap. bytes: the length of the three bitmaps, at
    // least LayerBytes(); the grid covers the frame, the copy and the merge
    // all bytes.
    bool SplitCompound(const SliceProperties& props, int bytes, int layer, uint8_t* model,
                       uint8_t* support, uint8_t* third);

    // ---- internals shared by the implementation files ----

    // A resolved grid: bars and gaps in pixels and layers, phases in pixels.
    struct Cell {
        int64_t widthX = 0, widthY = 0, widthZ = 0;
        int64_t spaceX = 0, spaceY = 0, spaceZ = 0;
        int64_t phaseX = 0, phaseY = 0;
        int64_t layer = 0;
        int mode = 1;
        bool drop = false;
    };

private:
    bool CheckBitmaps(const uint8_t* src, const uint8_t* dst);
    bool Refuse(const char* reason);
    bool ResolveGrid(const SliceProperties& props, int layer, int kind, int mode, Cell& cell);
    bool ResolveComposite(const SliceProperties& props, int kind, Cell& cell);
    void RunGrid(const Cell& cell, uint8_t* src, uint8_t* dst);
    // Row mask of the moving pixels: bit x set when (x + phase) mod period
    // >= bar. Built into the given buffer (resized to one row).
    void BuildRowMask(std::vector<uint8_t>& mask, int64_t phase, int64_t period, int64_t bar) const;
    std::size_t RowBytes() const { return std::size_t(m_nWidth) / 8; }

    int m_nWidth = 0;
    int m_nHeight = 0;
    std::size_t m_nLayerBytes = 0;
    std::string m_sReason;
    std::vector<uint8_t> m_RowMask;
    std::vector<uint8_t> m_RowMask2;
    std::vector<uint8_t> m_Scratch;      // the split's copy of the model
    std::vector<uint8_t> m_Dropped;      // pixels a split grid lets vanish
    std::vector<uint32_t> m_ShellSource; // aligned copy of the support
    std::vector<uint32_t> m_ShellRing;   // the ring R
    std::vector<uint32_t> m_ShellMoved;  // the ring's gap pixels S
};
