// A model's height maps: construction, layer footprints and the three
// preparations (mesh, SLC contours, caller's map).
#include "ZBuffer.h"
#include "SlicerMath.h"

#include <atomic>

#include "SolidSlicer/Database.h"
#include "SolidSlicer/SLCDatabase.h"
#include "SolidSlicer/SliceProperties.h"
#include "platform/Debug.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

std::unique_ptr<uint16_t[]> ZeroedCells(std::size_t n) {
    return std::make_unique<uint16_t[]>(n); // value-initialised: all 0
}

// Pixels coarser than this get the plain support thickening.
bool IsCoarse(double pixelX) {
    return pixelX > 0.1;
}

// Carpet height in layers: the carpet layers above the base, and one.
uint16_t CarpetLayers(const SliceProperties& props) {
    // The carpet is measured from the base: with 5 carpet layers and 3 base layers the value is 5
    // - 3 + 1 = 3. With 3 and 5 the difference is held at 0 and the result is 1, so the value
    // never goes below one layer.
    return uint16_t(std::max(props.CarpetLayers - props.BaseLayers, 0) + 1);
}

} // namespace

CZBuffer::CZBuffer() = default;

// The width is rounded up to a multiple of 32, so 1000 becomes 1024 and rows fill whole mask bytes
// and whole runs of 32 cells. A negative height becomes 0, since CellCount casts it to an unsigned
// size. m_LayerCount stays 0 until a preparation sets it.
CZBuffer::CZBuffer(const SliceProperties& props)
    : m_Width(slicermath::RoundUp32(props.Width)), m_Height(std::max(props.Height, 0)),
      m_PixelX(props.PixelSizeX), m_PixelY(props.PixelSizeY), m_LayerT(props.LayerThickness),
      m_Bottom(props.BottomZ) {}

CZBuffer::~CZBuffer() = default;

// The size comes from the arguments alone and m_Width and m_Height are not touched, so CellCount
// describes the new map only when the caller passes the same frame. Other objects that share the
// old map keep it: only this object's hold is released.
void CZBuffer::ResetUpper(int width, int height) {
    DropUpperSummary();
    m_AsPrepared = false;
    m_pUpper = ZeroedCells(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)));
    m_CarpetValue = 0;
}

// Heights are shared by reference count and settings are copied. The coat block and the distance
// maps are neither, because each object writes its own while cutting layers.
void CZBuffer::ShareFrom(const CZBuffer& prepared) {
    // Sharing with itself would free the object's own lower and vertical maps and mark its
    // distance maps as zero without looking at them.
    if (&prepared == this)
        return;
    m_ProgressId = prepared.m_ProgressId;
    m_pUpper = prepared.m_pUpper;
    // A preparation that stopped early leaves the coat block as the lower map.
    m_pLowerOwned.reset();
    // The pointer cannot simply be copied: it would lead into the other object's coat block, which
    // that object owns. It is redirected to this object's own block, or to null when no block was
    // borrowed.
    m_pLower = prepared.m_pLower && prepared.m_pLower == prepared.m_pCoatBlock.get()
                   ? m_pCoatBlock.get()
                   : nullptr;
    m_pVertical.reset();
    m_pHollow = prepared.m_pHollow;
    m_pUnderside = prepared.m_pUnderside;
    m_pInsertTop = prepared.m_pInsertTop;
    m_Width = prepared.m_Width;
    m_Height = prepared.m_Height;
    m_PixelX = prepared.m_PixelX;
    m_PixelY = prepared.m_PixelY;
    m_LayerT = prepared.m_LayerT;
    m_LayerCount = prepared.m_LayerCount;
    m_Bottom = prepared.m_Bottom;
    m_FillMode = prepared.m_FillMode;
    m_CarpetValue = prepared.m_CarpetValue;
    m_Insertion = prepared.m_Insertion;
    m_Changed = prepared.m_Changed;
    m_HollowGrid = prepared.m_HollowGrid;
    m_InsertionBottomLayers = prepared.m_InsertionBottomLayers;
    m_GridStepX = prepared.m_GridStepX;
    m_GridStepY = prepared.m_GridStepY;
    m_GridWallX = prepared.m_GridWallX;
    m_GridWallY = prepared.m_GridWallY;
    m_SlopeDeg = prepared.m_SlopeDeg;
    m_SlopeRad = prepared.m_SlopeRad;
    m_OuterKernel = prepared.m_OuterKernel;
    m_HollowKernel = prepared.m_HollowKernel;
    m_OutlineKernel = prepared.m_OutlineKernel;
    std::copy(std::begin(prepared.m_SlopeTable), std::end(prepared.m_SlopeTable),
              std::begin(m_SlopeTable));
    m_pCarpetMarks = prepared.m_pCarpetMarks;
    m_CarpetBelow = prepared.m_CarpetBelow;
    m_UpperRunMin = prepared.m_UpperRunMin;
    m_UpperRunMax = prepared.m_UpperRunMax;
    m_UpperStretches = prepared.m_UpperStretches;
    m_UpperRowStretches = prepared.m_UpperRowStretches;
    m_UpperStretchRuns = prepared.m_UpperStretchRuns;
    m_UpperTop = prepared.m_UpperTop;
    // The same summary of the same cells: what is kept per stretch run of
    // one holds for the other.
    m_UpperSummaryId = prepared.m_UpperSummaryId;
    // The mark is copied too, so an object that took its maps this way can pass them on in turn.
    m_AsPrepared = prepared.m_AsPrepared;
    // Nothing has written the distance maps since SetUpLayerMaps made them
    // zeroed: every stretch is known to be 0, and neither the clearing nor
    // the ageing needs to look at them until the layers put something there.
    for (std::vector<uint8_t>& quiet : m_QuietStretches)
        std::fill(quiet.begin(), quiet.end(), uint8_t(1));
}

// Two passes: the first finds the lowest and highest cell of each run, the second joins
// neighbouring non-empty runs of a row into stretches. A row whose run maxima are 0, 5, 9, 0, 3
// gives the stretch of runs 1 to 2 with top 9 and the stretch of run 4 with top 3.
void CZBuffer::SummariseUpper() {
    DropUpperSummary();
    const uint16_t* cells = m_pUpper.get();
    // Leaving here keeps the vectors empty, so the accessors return null and callers such as
    // VolumeBetween fall back to reading every cell.
    if (!cells || m_Width % 32 != 0 || CellCount() == 0)
        return;
    const std::size_t runs = CellCount() / 32;
    m_UpperRunMin.resize(runs);
    m_UpperRunMax.resize(runs);
    for (std::size_t k = 0; k < runs; ++k) {
        const uint16_t* run = cells + 32 * k;
        uint16_t lo = run[0], hi = run[0];
        for (int i = 1; i < 32; ++i) {
            lo = std::min(lo, run[i]);
            hi = std::max(hi, run[i]);
        }
        m_UpperRunMin[k] = lo;
        m_UpperRunMax[k] = hi;
    }
    const std::size_t words = std::size_t(m_Width) / 32;
    m_UpperRowStretches.assign(std::size_t(m_Height) + 1, 0);
    m_UpperStretchRuns = 0;
    for (std::size_t row = 0; row < std::size_t(m_Height); ++row) {
        const uint16_t* top = m_UpperRunMax.data() + row * words;
        for (std::size_t k = 0; k < words;) {
            if (!top[k]) {
                ++k;
                continue;
            }
            // `at` takes the count of runs before this stretch, so it must be read before the
            // count grows below. If the first stretch holds 2 runs, the second gets at = 2.
            RunStretch stretch{uint32_t(k), 0, m_UpperStretchRuns, 0};
            for (; k < words && top[k]; ++k)
                stretch.top = std::max(stretch.top, top[k]);
            stretch.end = uint32_t(k);
            m_UpperTop = std::max(m_UpperTop, stretch.top);
            m_UpperStretchRuns += stretch.end - stretch.first;
            m_UpperStretches.push_back(stretch);
        }
        // Written for empty rows as well: such a row repeats the previous index, which gives it an
        // empty range. Entry 0 keeps the 0 from assign.
        m_UpperRowStretches[row + 1] = uint32_t(m_UpperStretches.size());
    }
    // One counter serves all objects, and being atomic it gives distinct numbers to objects
    // summarised on different threads. The first number is 1, so 0 is left to mean that no summary
    // stands.
    static std::atomic<uint64_t> summaries{0};
    m_UpperSummaryId = ++summaries;
}

// Height h covers layers 0 to h - 1, hence the strict compare: at n = 3 a cell of 4 sets its bit
// and a cell of 3 does not. With n = -1 empty cells are set too, while cells of 32768 and more
// read as negative and stay clear.
bool CZBuffer::LayerMask(uint8_t* out, int n, const uint16_t* src) const {
    if (n > m_LayerCount)
        return false;
    if (!src)
        src = m_pUpper.get();
    const std::size_t groups = CellCount() / 8;
    if (!src || groups == 0)
        return true; // an empty frame has no bytes to write
    for (std::size_t g = 0; g < groups; ++g) {
        const uint16_t* cells = src + 8 * g;
        uint8_t byte = 0;
        for (int i = 0; i < 8; ++i)
            byte |= uint8_t((int(int16_t(cells[i])) > n) << (7 - i));
        out[g] = byte;
    }
    return true;
}

bool CZBuffer::HasMaterial() const {
    const uint16_t* cells = m_pUpper.get();
    return cells && std::any_of(cells, cells + CellCount(), [](uint16_t c) { return c != 0; });
}

void CZBuffer::MergeInto(uint16_t* upper, const uint16_t* other) const {
    const std::size_t n = CellCount();
    for (std::size_t i = 0; i < n; ++i)
        upper[i] = std::max(upper[i], other[i]);
}

// Empty cells are skipped, so the footprint does not grow. With a lower map, a cell rises only
// when it stands more than minDrop layers above the lower cell. The sum is capped at 65535, as a
// wrapped value would turn a tall column into a low one.
void CZBuffer::AddCoverLayers(int add, const uint16_t* lower, int minDrop) {
    uint16_t* upper = m_pUpper.get();
    const std::size_t n = CellCount();
    for (std::size_t i = 0; i < n; ++i) {
        if (upper[i] == 0)
            continue;
        if (lower && int(upper[i]) - int(lower[i]) <= minDrop)
            continue;
        upper[i] = uint16_t(std::min(int(upper[i]) + add, 65535));
    }
}

// When the call did not allocate the map, only the pointer is dropped and the memory stays with
// its owner, the coat block.
void CZBuffer::ReleaseLower(bool ownedByCall) {
    if (ownedByCall)
        m_pLowerOwned.reset();
    m_pLower = nullptr;
}

void CZBuffer::StartPreparation(const SliceProperties& props) {
    DropUpperSummary();
    m_AsPrepared = false;
    MarkCoatBlock(false); // the passes borrow it
    m_bCoatBlockWritten = false;
    m_ProgressId = props.ModelId;
}

// The SLC and buffer preparations call this before they size or scan a map, as CellCount depends
// on it. PrepareModel does not call it and works in the frame the object already has.
void CZBuffer::TakeFrame(const SliceProperties& props, int layerCount) {
    m_Width = slicermath::RoundUp32(props.Width);
    m_Height = std::max(props.Height, 0);
    m_PixelX = props.PixelSizeX;
    m_PixelY = props.PixelSizeY;
    m_LayerT = props.LayerThickness;
    m_Bottom = props.BottomZ;
    m_LayerCount = layerCount;
}

// The order is fill, widen, cover, carpet, then merge. Support and vertical walls are worked on in
// maps of their own and join the upper map last, by taking the higher cell.
void CZBuffer::PrepareModel(const Database& db, SliceProperties& props, int layerCount,
                            double thinWallRef) {
    // The coat block holding only zeros (as made) is a lower map that raises
    // no height, unless a pass below writes it.
    const bool lowerWasZero = m_pLower && m_pLower == m_pCoatBlock.get() && CoatBlockQuiet();
    // The coat block must be tested before this call, which marks it as unknown.
    StartPreparation(props);
    platform::debug::Print("Fill ");
    const bool coarse = IsCoarse(m_PixelX);
    // On coarse pixels, support widening no greater than the model's is dropped, unless a vertical
    // angle or style 1 needs it. Support 0.3 against model 0.4 at a 0.127 mm pixel becomes 0.
    // Style 2 gives up model widening only when this first test fails. The zeros are written back
    // to the record, and the flags below are taken from them.
    if (props.ThickenSupportX <= props.ThickenModelX &&
        props.ThickenSupportY <= props.ThickenModelY && props.MinVertAngle == 0 &&
        props.Style != 1 && coarse) {
        props.ThickenSupportX = props.ThickenSupportY = 0;
    } else if (props.Style == 2) {
        props.ThickenModelX = props.ThickenModelY = 0;
    }
    const bool thickSupport = props.ThickenSupportX != 0 || props.ThickenSupportY != 0;
    const bool thickModel = props.ThickenModelX != 0 || props.ThickenModelY != 0;
    const bool needLower = thickSupport || props.Style == 1;
    const std::size_t n = CellCount();
    bool lowerOwnedByCall = false;
    if (needLower && !m_pLower) {
        m_pLowerOwned = ZeroedCells(n);
        m_pLower = m_pLowerOwned.get();
        lowerOwnedByCall = true;
    }

    ResetUpper(m_Width, m_Height);
    m_LayerCount = layerCount;
    FillUpper(db, m_Width, m_Height, props.OriginX, props.OriginY, m_PixelX, m_PixelY,
              m_pUpper.get());
    // The upper map is left as the mesh filled it. A lower map allocated above stays attached and
    // unmerged, which makes CanBeShared refuse the object.
    if (props.ZBufQuickMode)
        return;
    // A model that covers no pixel keeps an empty map: it has no layers, and no
    // column of support may stand in for it.
    if (!HasMaterial())
        return;

    if (needLower) {
        // A borrowed coat block may still hold layer counts, and the fill only ever raises cells,
        // so old values would survive as support heights.
        std::fill_n(m_pLower, n, uint16_t(0));
        FillLower(db, m_Width, m_Height, props.OriginX, props.OriginY, m_PixelX, m_PixelY, m_pLower,
                  props.MaxVertAngle);
    }
    // Runs ahead of the widening passes, so the upper map it finds still holds the plain mesh
    // heights.
    if (props.Insertion)
        SetUpInsertion(db, props);
    double carpetDist = double(props.CarpetProtectorXY) + props.CarpetThicken;
    bool workOwnedByCall = false;
    if (thickModel) {
        // Written back to the caller's record. An angle of 90 also passes the test below, so style
        // 1 gets a vertical map.
        if (props.Style == 1)
            props.MinVertAngle = 90.0;
        const double vertAngle = props.MinVertAngle;
        if (vertAngle > 0 && vertAngle != 91) {
            m_pVertical = ZeroedCells(n);
            FillVertical(db, m_Width, m_Height, props.OriginX, props.OriginY, m_PixelX, m_PixelY,
                         m_pVertical.get(), vertAngle, 0);
            // The dilation can carry a wall's height onto pixels where the model is lower or
            // absent. Taking the minimum with the upper map cuts that back: a 40 spread onto an
            // upper cell of 25 becomes 25, and onto an empty cell 0.
            Dilate1(m_pVertical.get());
            const uint16_t* upper = m_pUpper.get();
            for (std::size_t i = 0; i < n; ++i)
                m_pVertical[i] = std::min(m_pVertical[i], upper[i]);
        } else if (!m_pWork) {
            // The cells start uninitialised, so the widening passes must write them before
            // reading. The area is freed after the widening only when it was made here.
            m_pWork = std::make_unique_for_overwrite<uint16_t[]>(n);
            workOwnedByCall = true;
        }
    }
    if (thickSupport) {
        if (coarse)
            ThickenSupport(props.ThickenSupportX, props.ThickenSupportY,
                           props.ThickenModelX + props.ThickenModelY == 0);
        else
            // Width at height 0, then the width at the reference height.
            ThickenThinSupport(props.ThickenSupportX, props.MinSupThinWall0,
                               props.MinSupThinWall200, 1.0, thinWallRef);
    }
    // Support wider than the model's thickening gets its border around the
    // footprint from the model thickening.
    const bool supportWider = thickSupport && !coarse &&
                              (props.ThickenSupportX > props.ThickenModelX ||
                               props.ThickenSupportY > props.ThickenModelY);
    if (thickModel) {
        const double sx = supportWider ? props.ThickenSupportX : 0;
        const double sy = supportWider ? props.ThickenSupportY : 0;
        if (props.Style == 1) {
            ThickenModelStyle1(props.ThickenModelX, props.ThickenModelY, sx, sy,
                               props.MinModelThinWall, m_pVertical ? props.SatinVertWallH : 0,
                               props.CleanParam);
        } else if (m_pVertical) {
            // tan(angle) times the pixel width is the drop such a slope makes across one pixel: 45
            // degrees at 0.05 mm gives 0.05 mm. Near 90 degrees the tangent grows without useful
            // bound, and MinVertWallHeight caps it.
            const double minDrop =
                std::min(std::tan(props.MinVertAngle * slicermath::kDegreesToRadians) * m_PixelX,
                         double(props.MinVertWallHeight));
            ThickenModel(props.ThickenModelX, props.ThickenModelY, sx, sy, m_pVertical.get(),
                         props.VertParam1, props.VertParam2, float(minDrop));
        } else {
            ThickenModel(props.ThickenModelX, props.ThickenModelY, sx, sy, m_pUpper.get(), 0, 0, 0);
        }
        // The walls have already moved outwards by this much, so the carpet needs to reach less
        // far from them. With 2.5 mm asked for and 0.4 mm of widening, 2.1 mm remain and the outer
        // edge stays 2.5 mm from the original wall.
        carpetDist -= props.ThickenModelX;
        if (workOwnedByCall)
            m_pWork.reset();
    }
    if (props.CoverLayers > 0)
        AddCoverLayers(props.CoverLayers + 1, nullptr, 0);
    ThickenCarpet(carpetDist, carpetDist, CarpetLayers(props));
    if (m_pVertical) {
        if (props.MinThinWallHeight > 200 && props.MaxThinWallThick > 0)
            ThickenVerticalWalls(props.ThickenModelX, props.ThickenModelY, props.MaxThinWallThick,
                                 props.MinThinWallHeight);
        // Merged after the thin-wall pass, which therefore measures the upper map before the
        // pushed-out vertical walls are part of it.
        MergeInto(m_pUpper.get(), m_pVertical.get());
        m_pVertical.reset();
    }
    if (m_pLower) {
        // Only the carpet's snapshot writes the lower map when nothing
        // thickens, covers or inserts.
        const bool lowerZero = lowerWasZero && !needLower && !thickSupport && !thickModel &&
                               props.CoverLayers <= 0 && !props.Insertion && !m_bCoatBlockWritten;
        // A merge keeps the higher cell, so a lower map of zeros could change nothing and the pass
        // over the frame is spared.
        if (!lowerZero)
            MergeInto(m_pUpper.get(), m_pLower);
        ReleaseLower(lowerOwnedByCall);
        if (lowerZero)
            MarkCoatBlock(true); // still as made
    }
}

// The same sequence as for a mesh, with both maps filled from contours and without insertion,
// vertical map or quick mode. The coarse-pixel test therefore looks at neither angle nor style.
void CZBuffer::PrepareFromSlc(SLCDatabase& slc, SliceProperties& props, int layerCount,
                              double thinWallRef) {
    StartPreparation(props);
    TakeFrame(props, layerCount);
    ResetUpper(m_Width, m_Height);
    slc.FillUpperZBuffer(m_Width, m_Height, props.OriginX, props.OriginY, m_Bottom, m_PixelX,
                         m_PixelY, m_LayerT, m_pUpper.get());
    if (!HasMaterial())
        return;

    const bool coarse = IsCoarse(m_PixelX);
    if (props.ThickenSupportX <= props.ThickenModelX &&
        props.ThickenSupportY <= props.ThickenModelY && coarse) {
        props.ThickenSupportX = props.ThickenSupportY = 0;
    } else if (props.Style == 2) {
        props.ThickenModelX = props.ThickenModelY = 0;
    }
    bool lowerOwnedByCall = false;
    if (props.ThickenSupportX != 0 || props.ThickenSupportY != 0) {
        // A new map is made even when the coat block was borrowed; the pointer then moves from the
        // block to the new map, and the flag has it freed after the merge.
        m_pLowerOwned = ZeroedCells(CellCount());
        m_pLower = m_pLowerOwned.get();
        lowerOwnedByCall = true;
        slc.FillLowerZBuffer(m_Width, m_Height, props.OriginX, props.OriginY, m_Bottom, m_PixelX,
                             m_PixelY, m_LayerT, m_pLower);
        if (coarse)
            ThickenSupport(props.ThickenSupportX, props.ThickenSupportY,
                           props.ThickenModelX + props.ThickenModelY == 0);
        else
            ThickenThinSupport(props.ThickenSupportX, props.MinSupThinWall0,
                               props.MinSupThinWall200, 1.0, thinWallRef);
    }
    double carpetDist = double(props.CarpetProtectorXY) + props.CarpetThicken;
    if (props.ThickenModelX != 0 || props.ThickenModelY != 0) {
        // lowerOwnedByCall is true exactly when support is being widened, so it stands in for that
        // test.
        const bool supportWider = lowerOwnedByCall && !coarse &&
                                  (props.ThickenSupportX > props.ThickenModelX ||
                                   props.ThickenSupportY > props.ThickenModelY);
        ThickenModel(props.ThickenModelX, props.ThickenModelY,
                     supportWider ? props.ThickenSupportX : 0,
                     supportWider ? props.ThickenSupportY : 0, m_pUpper.get(), 0, 0, 0);
        carpetDist -= props.ThickenModelX;
    }
    if (props.CoverLayers > 0) {
        // Millimetres to whole layers, rounded: 0.5 mm at 0.1 mm layers gives 5. A cell of 30 over
        // a lower cell of 25 then stays, and one of 31 is raised.
        const int minDrop = int(props.MinModelThinWall / m_LayerT + 0.5);
        AddCoverLayers(props.CoverLayers, m_pLower, minDrop);
    }
    ThickenCarpet(carpetDist, carpetDist, CarpetLayers(props));
    if (m_pLower) {
        MergeInto(m_pUpper.get(), m_pLower);
        ReleaseLower(lowerOwnedByCall);
    }
}

// Takes ownership of the buffer, which must hold the rounded-up width times the height in cells: a
// record width of 1000 calls for rows of 1024.
void CZBuffer::PrepareFromBuffer(std::unique_ptr<uint16_t[]> zbuf, SliceProperties& props,
                                 int layerCount) {
    StartPreparation(props);
    TakeFrame(props, layerCount);
    m_pUpper = std::move(zbuf);
    // ResetUpper is not called here because the buffer itself becomes the map, so the carpet value
    // of an earlier preparation has to be cleared separately.
    m_CarpetValue = 0;
    if (!HasMaterial())
        return;
    if (props.ThickenSupportX <= props.ThickenModelX &&
        props.ThickenSupportY <= props.ThickenModelY && IsCoarse(m_PixelX)) {
        props.ThickenSupportX = props.ThickenSupportY = 0;
    } else if (props.Style == 2) {
        props.ThickenModelX = props.ThickenModelY = 0;
    }
    double carpetDist = double(props.CarpetProtectorXY) + props.CarpetThicken;
    if (props.ThickenModelX != 0 || props.ThickenModelY != 0) {
        ThickenModel(props.ThickenModelX, props.ThickenModelY, 0, 0, m_pUpper.get(), 0, 0, 0);
        carpetDist -= props.ThickenModelX;
    }
    if (props.CoverLayers > 0) {
        const int minDrop = int(props.MinModelThinWall / m_LayerT + 0.5);
        // When no coat block is borrowed the lower map is null, and every non-empty cell is raised
        // whatever minDrop says.
        AddCoverLayers(props.CoverLayers, m_pLower, minDrop);
    }
    ThickenCarpet(carpetDist, carpetDist, CarpetLayers(props));
    if (m_pLower) {
        // The lower map can only be the coat block here; it stays with its owner.
        MergeInto(m_pUpper.get(), m_pLower);
        m_pLower = nullptr;
    }
}
