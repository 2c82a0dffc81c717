/*
 * Moves pixels from one layer bitmap to another by a three-dimensional grid of bars and gaps.
 * ApplyGridPattern checks the bitmaps, lets ResolveGrid or ResolveComposite turn the record's
 * sizes into a Cell of whole pixels and layers, and hands that to RunGrid, which works row by row
 * through a RowMover. Resolving ends before the first pixel is touched, which is why a refusal
 * leaves both bitmaps as they were. The row mask is a member only to reuse its memory; it is
 * rebuilt for each layer that needs it.
 */
#include "GridPattern.h"

#include "GridCells.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace gridcells;

namespace {

// The six sizes of a grid in mm, in the record's order.
struct GridSizes {
    double spaceX, spaceY, spaceZ, widthX, widthY, widthZ;
};

GridSizes SizesOf(const CompositeGrid& r) {
    return {r.SpaceX, r.SpaceY, r.SpaceZ, r.WidthX, r.WidthY, r.WidthZ};
}

} // namespace

CGridPattern::CGridPattern(int width, int height) {
    // The upper limit keeps width + 31 from overflowing an int. Each early return leaves the sizes
    // at 0, which is what IsUsable tests.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() - 31)
        return;
    const int padded = (width + 31) / 32 * 32;
    // A width of 1000 is padded to 1024, so a row takes 128 bytes. The product is formed in 64
    // bits and checked before it is narrowed to size_t.
    const uint64_t bytes = uint64_t(padded) / 8 * uint64_t(height);
    if (bytes > uint64_t(std::numeric_limits<std::ptrdiff_t>::max()) / 4)
        return;
    m_nWidth = padded;
    m_nHeight = height;
    m_nLayerBytes = std::size_t(bytes);
}

CGridPattern CGridPattern::ForRecord(const SliceProperties& props) {
    const int32_t width = props.Width; // copies: the packed fields may sit unaligned
    const int32_t height = props.Height;
    return CGridPattern(width, height);
}

// Returns false in every case, so a caller can store the reason and leave in one statement.
bool CGridPattern::Refuse(const char* reason) {
    m_sReason = reason;
    return false;
}

bool CGridPattern::CheckBitmaps(const uint8_t* src, const uint8_t* dst) {
    if (!IsUsable())
        return Refuse("the layer frame holds no pixel");
    if (!src || !dst)
        return Refuse("a layer bitmap is missing");
    // Cleared once the arguments pass, so the reason of an earlier refusal does not outlive a call
    // that succeeds.
    m_sReason.clear();
    return true;
}

void CGridPattern::BuildRowMask(std::vector<uint8_t>& mask, int64_t phase, int64_t period,
                                int64_t bar) const {
    mask.assign(RowBytes(), 0);
    // t is the position of pixel x within its period, carried along by counting instead of a
    // division for each pixel. With phase 0, period 4 and bar 1, pixels 1, 2 and 3 of every four
    // are set and each mask byte is 0x77. The period must be above 0.
    int64_t t = FloorMod(phase, period);
    for (int x = 0; x < m_nWidth; ++x) {
        if (t >= bar)
            mask[std::size_t(x) >> 3] |= uint8_t(0x80u >> (x & 7));
        if (++t == period)
            t = 0;
    }
}

bool CGridPattern::ApplyGridPattern(const SliceProperties& props, uint8_t* src, uint8_t* dst,
                                    int layer, int kind, int mode) {
    if (!CheckBitmaps(src, dst))
        return false;
    Cell cell;
    if (!ResolveGrid(props, layer, kind, mode, cell))
        return false;
    RunGrid(cell, src, dst);
    return true;
}

bool CGridPattern::ResolveGrid(const SliceProperties& props, int layer, int kind, int mode,
                               Cell& cell) {
    const int32_t gridType = props.GridType;
    cell.mode = mode == -1 ? gridType : mode;
    cell.layer = layer;
    GridSizes mm{};
    bool fineGrid = false;
    switch (kind) {
    case kSupportGrid:
        mm = {props.GridSpaceX, props.GridSpaceY, props.GridSpaceZ,
              props.GridWidthX, props.GridWidthY, props.GridWidthZ};
        cell.drop = props.AirSupportGrid != 0;
        break;
    case kPedestalGrid:
        mm = {props.PedestalSpaceX, props.PedestalSpaceY, props.PedestalSpaceZ,
              props.PedestalWidthX, props.PedestalWidthY, props.PedestalWidthZ};
        cell.mode = 1;
        break;
    case kCarpetGrid:
        mm = {props.CarpetGridSpaceX, props.CarpetGridSpaceY, props.CarpetGridSpaceZ,
              props.CarpetGridWidthX, props.CarpetGridWidthY, props.CarpetGridWidthZ};
        break;
    case kFineGrid:
        // One bar layer and no gap layer: every layer is a grid layer.
        mm = {props.FineGridSpaceX, props.FineGridSpaceY, 0,
              props.FineGridWidthX, props.FineGridWidthY, 0};
        fineGrid = true;
        break;
    case kCompositeA:
    case kCompositeB:
    case kCompositeC:
    case kCompositeD:
        // Composite grids leave here because they convert their own sizes and also set phases and
        // a layer within the band cycle, which the other kinds leave at 0 and at the plain layer
        // number.
        return ResolveComposite(props, kind, cell);
    default:
        mm = {props.BaseGridSpaceX, props.BaseGridSpaceY, props.BaseGridSpaceZ,
              props.BaseGridWidthX, props.BaseGridWidthY, props.BaseGridWidthZ};
        cell.mode = 1;
        break;
    }
    const double px = props.PixelSizeX;
    const double py = props.PixelSizeY;
    const double t = props.LayerThickness;
    bool ok = Cells(mm.spaceX, px, cell.spaceX) && Cells(mm.widthX, px, cell.widthX) &&
              Cells(mm.spaceY, py, cell.spaceY) && Cells(mm.widthY, py, cell.widthY);
    // The fine grid never divides by the layer thickness, so an unusable thickness does not refuse
    // it.
    if (fineGrid) {
        cell.widthZ = 1;
        cell.spaceZ = 0;
    } else {
        ok = ok && Cells(mm.spaceZ, t, cell.spaceZ) && Cells(mm.widthZ, t, cell.widthZ);
    }
    if (!ok)
        return Refuse("a grid size or pixel size is not a number");
    // Cells accepts negative lengths, so the sign is checked here, after rounding: -0.4 of a pixel
    // has already become 0 and passes, -0.6 has become -1 and is refused.
    if (std::min({cell.spaceX, cell.spaceY, cell.spaceZ, cell.widthX, cell.widthY, cell.widthZ}) <
        0)
        return Refuse("a grid size is negative");
    return true;
}

// Composite grids (kinds 12 to 15): the record's sizes, the taper of
// CompositeA and CompositeB, and the phase and its cycle from the first
// record of the pair.
bool CGridPattern::ResolveComposite(const SliceProperties& props, int kind, Cell& cell) {
    const bool firstPair = kind == kCompositeA || kind == kCompositeB;
    const CompositeGrid own = kind == kCompositeA   ? props.CompositeA
                              : kind == kCompositeB ? props.CompositeB
                              : kind == kCompositeC ? props.CompositeC
                                                    : props.CompositeD;
    // Sizes and drop flag come from the kind's own record, but the band cycle and the offsets come
    // from the pair, so that both of its grids follow the same cycle and shift.
    const CompositeGrid first = firstPair ? props.CompositeA : props.CompositeC;
    const CompositeGrid second = firstPair ? props.CompositeB : props.CompositeD;
    if (!firstPair)
        cell.mode = 1;
    cell.drop = own.AirSupport != 0;

    const double px = props.PixelSizeX;
    const double py = props.PixelSizeY;
    const double t = props.LayerThickness;
    const GridSizes mm = SizesOf(own);
    if (!Cells(mm.spaceX, px, cell.spaceX) || !Cells(mm.widthX, px, cell.widthX) ||
        !Cells(mm.spaceY, py, cell.spaceY) || !Cells(mm.widthY, py, cell.widthY) ||
        !Cells(mm.spaceZ, t, cell.spaceZ) || !Cells(mm.widthZ, t, cell.widthZ))
        return Refuse("a grid size or pixel size is not a number");
    if (std::min({cell.spaceX, cell.spaceY, cell.spaceZ, cell.widthX, cell.widthY, cell.widthZ}) <
        0)
        return Refuse("a grid size is negative");

    const int64_t layer = cell.layer;
    // Taper: the bars go from WidthX towards MaxWidthX over n layers and stay
    // centred, the gap giving what the bar takes. The records of the second
    // pair hold no taper (those bytes are reserved there).
    const int64_t taperLayers = firstPair ? int64_t(own.TaperLayers) : 0;
    if (taperLayers >= 1) {
        const double maxX = own.MaxWidthX;
        const double maxY = own.MaxWidthY;
        if (!(maxX >= 0) || !(maxY >= 0) || !std::isfinite(maxX) || !std::isfinite(maxY))
            return Refuse("a taper width is negative or not a number");
        // i runs from 0 to n - 1, so the bar starts at its plain width, stops one step short of
        // the maximum and starts over at layer n.
        const double i = double(FloorMod(layer, taperLayers));
        const double n = double(taperLayers);
        int64_t wx = 0;
        int64_t wy = 0;
        if (!Cells(mm.widthX + i * (maxX - mm.widthX) / n, px, wx) ||
            !Cells(mm.widthY + i * (maxY - mm.widthY) / n, py, wy) || wx < 0 || wy < 0)
            return Refuse("a taper width is negative or not a number");
        // The period stays the same while the bar grows. With a bar of 4 and a gap of 6 pixels, a
        // maximum of 8, n = 4 and i = 2, the bar becomes 6, the gap 4 and the phase (4 - 6) / 2 =
        // -1. After the sign change at the end the bar covers pixels -1 to 4, centred on the
        // former 0 to 3.
        cell.spaceX += cell.widthX - wx;
        cell.spaceY += cell.widthY - wy;
        cell.phaseX = (cell.widthX - wx) / 2;
        cell.phaseY = (cell.widthY - wy) / 2;
        cell.widthX = wx;
        cell.widthY = wy;
    }

    // The band cycle of the pair. A cycle shorter than half a layer makes
    // every layer a cycle of its own rather than a division by zero.
    // The band sums and the phase offsets are taken in the record's float.
    const float firstPhase = first.PhaseZ;
    const float secondPhase = second.PhaseZ;
    int64_t cycle = 0;
    int64_t firstBand = 0;
    if (!Cells(firstPhase + secondPhase, t, cycle) || !Cells(firstPhase, t, firstBand))
        return Refuse("a band thickness or the layer thickness is not a number");
    cycle = std::max<int64_t>(cycle, 1);

    float offsetX = first.OffsetX;
    float offsetY = first.OffsetY;
    const int64_t steps = first.AddOffsetCycle;
    if (steps > 0) {
        // j counts the band cycles, starting over after steps of them. With smoothing it runs back
        // down instead of jumping to 0: for 4 steps the values are 0, 1, 2, 1.
        int64_t j = FloorMod(FloorDiv(layer, cycle), steps);
        if (first.AddOffsetSmooth != 0 && j > steps / 2)
            j = 2 * (steps / 2) - j;
        offsetX += float(j) * first.AddOffsetX;
        offsetY += float(j) * first.AddOffsetY;
    }
    cell.layer = FloorMod(layer, cycle);
    // CompositeB counts its layers from the end of the first band: with a first band of 10 layers,
    // layer 12 of the cycle is its layer 2. Layers inside the first band are held at 0.
    if (kind == kCompositeB)
        cell.layer = std::max<int64_t>(cell.layer - firstBand, 0);
    const int64_t firstTaper = firstPair ? int64_t(first.TaperLayers) : 0;
    // A taper in the first record takes precedence over the offsets. Without one, the offsets
    // replace the phase set so far.
    if (firstTaper == 0) {
        if (!Cells(offsetX, px, cell.phaseX) || !Cells(offsetY, py, cell.phaseY))
            return Refuse("a grid offset is not a number");
    }
    // The record's phase shifts the pattern towards +x and +y.
    const int64_t periodX = cell.widthX + cell.spaceX;
    const int64_t periodY = cell.widthY + cell.spaceY;
    // RunGrid adds the phase to the pixel number, which alone would shift the pattern towards
    // lower x, hence the minus sign. A phase of 3 in a period of 10 becomes 7, and the bar then
    // starts at pixel 3. A zero period must not reach FloorMod, which divides by it.
    cell.phaseX = periodX > 0 ? FloorMod(-cell.phaseX, periodX) : 0;
    cell.phaseY = periodY > 0 ? FloorMod(-cell.phaseY, periodY) : 0;
    return true;
}

void CGridPattern::RunGrid(const Cell& cell, uint8_t* src, uint8_t* dst) {
    const int64_t periodX = cell.widthX + cell.spaceX;
    const int64_t periodY = cell.widthY + cell.spaceY;
    const int64_t periodZ = cell.widthZ + cell.spaceZ;
    if (periodX <= 0 || periodY <= 0 || periodZ <= 0)
        return;
    const std::size_t rowBytes = RowBytes();
    // A bar of no width in one direction leaves no cell in which a pixel could stay, so the whole
    // layer goes to dst.
    if (cell.widthX == 0 || cell.widthY == 0 || cell.widthZ == 0) {
        for (std::size_t i = 0; i < m_nLayerBytes; ++i) {
            dst[i] |= src[i];
            src[i] = 0;
        }
        return;
    }
    // Without a gap in any direction every pixel lies in a bar, so nothing moves.
    if (cell.spaceX == 0 && cell.spaceY == 0 && cell.spaceZ == 0)
        return;

    const RowMover mover{cell.drop};
    const bool barLayer = FloorMod(cell.layer, periodZ) < cell.widthZ;
    if (barLayer) {
        // The mask depends on x alone, so one row built here serves all bar rows of the layer.
        BuildRowMask(m_RowMask, cell.phaseX, periodX, cell.widthX);
        int64_t m = FloorMod(cell.phaseY, periodY);
        for (int y = 0; y < m_nHeight; ++y) {
            uint8_t* s = src + std::size_t(y) * rowBytes;
            uint8_t* d = dst + std::size_t(y) * rowBytes;
            // In a bar layer a pixel stays only where an X bar and a Y bar cross. With bars of 2
            // by 1 and periods of 5 by 2 pixels at phase 0, every other row keeps pixels 0, 1, 5,
            // 6 and so on, and the rows between lose all.
            if (m < cell.widthY)
                mover.Masked(s, d, m_RowMask.data(), rowBytes);
            else
                mover.MoveAll(s, d, rowBytes);
            if (++m == periodY)
                m = 0;
        }
        return;
    }
    if (cell.mode == 1) {
        mover.MoveAll(src, dst, m_nLayerBytes);
        return;
    }
    if (cell.mode != 3) {
        mover.Stay(src, dst, m_nLayerBytes);
        return;
    }
    // Between the bar layers: rows of the Y bars stay whole, the other rows
    // are grid rows without X phase.
    BuildRowMask(m_RowMask, 0, periodX, cell.widthX);
    int64_t m = 0;
    for (int y = 0; y < m_nHeight; ++y) {
        uint8_t* s = src + std::size_t(y) * rowBytes;
        uint8_t* d = dst + std::size_t(y) * rowBytes;
        // Here a pixel stays if it lies in either bar, not only where both cross, so the layer
        // keeps connected lines in x and y.
        if (m < cell.widthY)
            mover.Stay(s, d, rowBytes);
        else
            mover.Masked(s, d, m_RowMask.data(), rowBytes);
        if (++m == periodY)
            m = 0;
    }
}
