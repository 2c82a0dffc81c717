// Support grid types 4 and 5: patterns whose phase moves from layer to layer.
#include "GridCells.h"
#include "GridPattern.h"

using namespace gridcells;

namespace {

// The sizes of a stripe pattern in pixels and layers: F, G bar and gap in x,
// D, E bar and gap in y, w the first part of a Z cycle and v the rest.
struct StripeSizes {
    int64_t f = 0, g = 0, d = 0, e = 0, w = 0, v = 0;
};

enum class StripeResult { Ok, NoGrid, Bad };

StripeResult ResolveStripe(const SliceProperties& props, int recordKind, StripeSizes& s) {
    double spaceX = props.GridSpaceX, spaceY = props.GridSpaceY, spaceZ = props.GridSpaceZ;
    double widthX = props.GridWidthX, widthY = props.GridWidthY, widthZ = props.GridWidthZ;
    if (recordKind >= CGridPattern::kCompositeA && recordKind <= CGridPattern::kCompositeD) {
        const CompositeGrid r = recordKind == CGridPattern::kCompositeA   ? props.CompositeA
                                : recordKind == CGridPattern::kCompositeB ? props.CompositeB
                                : recordKind == CGridPattern::kCompositeC ? props.CompositeC
                                                                          : props.CompositeD;
        spaceX = r.SpaceX;
        spaceY = r.SpaceY;
        spaceZ = r.SpaceZ;
        widthX = r.WidthX;
        widthY = r.WidthY;
        widthZ = r.WidthZ;
    }
    const double px = props.PixelSizeX;
    const double py = props.PixelSizeY;
    const double t = props.LayerThickness;
    if (!Cells(widthX, px, s.f) || !Cells(spaceX, px, s.g) || !Cells(widthY, py, s.d) ||
        !Cells(spaceY, py, s.e) || !Cells((widthZ - spaceZ) / 2, t, s.w) ||
        !Cells(spaceZ, t, s.v) || std::isnan(widthZ))
        return StripeResult::Bad;
    // w may come out negative (a gap thicker than the bar): every layer then
    // lies in the second part of its cycle. The sizes themselves may not.
    if (s.f < 0 || s.g < 0 || s.d < 0 || s.e < 0 || s.v < 0 || widthZ < 0)
        return StripeResult::Bad;
    if (s.w + s.v <= 0 || s.f + s.g == 0 || s.d + s.e == 0)
        return StripeResult::NoGrid;
    return StripeResult::Ok;
}

} // namespace

bool CGridPattern::ApplyStripeGridA(const SliceProperties& props, uint8_t* src, uint8_t* dst,
                                    int layer, uint16_t period, int recordKind) {
    if (!CheckBitmaps(src, dst))
        return false;
    StripeSizes s;
    const StripeResult resolved = ResolveStripe(props, recordKind, s);
    if (resolved == StripeResult::Bad)
        return Refuse("a stripe size, pixel size or layer thickness is negative or not a number");
    if (resolved == StripeResult::NoGrid)
        return true;

    const int64_t cycle = s.w + s.v;
    const bool odd = FloorMod(FloorDiv(layer, cycle), 2) == 1;
    const int64_t c = FloorMod(layer, cycle);
    int64_t shiftX = 0;
    int64_t shiftY = 0;
    WalkingShift(layer, period, s.f + s.g, s.d + s.e, shiftX, shiftY);
    // After the first part of the cycle the cell triples its gaps.
    const int64_t lx = c < s.w ? s.f + s.g : s.f + 3 * s.g;
    const int64_t ly = c < s.w ? s.d + s.e : s.d + 3 * s.e;
    const int64_t offsetX = FloorMod(shiftX, lx) + (odd ? s.f + s.g : 0);
    const int64_t offsetY = FloorMod(shiftY, ly) + (odd ? s.d + s.e : 0);

    BuildRowMask(m_RowMask, offsetX, lx, s.f);
    const RowMover mover;
    const std::size_t rowBytes = RowBytes();
    int64_t m = FloorMod(offsetY, ly);
    for (int y = 0; y < m_nHeight; ++y) {
        uint8_t* sRow = src + std::size_t(y) * rowBytes;
        uint8_t* dRow = dst + std::size_t(y) * rowBytes;
        if (m < s.d)
            mover.Masked(sRow, dRow, m_RowMask.data(), rowBytes);
        else
            mover.MoveAll(sRow, dRow, rowBytes);
        if (++m == ly)
            m = 0;
    }
    return true;
}

bool CGridPattern::ApplyStripeGridB(const SliceProperties& props, uint8_t* src, uint8_t* dst,
                                    int layer, uint16_t period, int /*recordKind*/) {
    if (!CheckBitmaps(src, dst))
        return false;
    StripeSizes s;
    const StripeResult resolved = ResolveStripe(props, kSupportGrid, s);
    if (resolved == StripeResult::Bad)
        return Refuse("a stripe size, pixel size or layer thickness is negative or not a number");
    if (resolved == StripeResult::NoGrid)
        return true;

    const int64_t cycle = s.w + s.v;
    const bool odd = FloorMod(FloorDiv(layer, cycle), 2) == 1;
    const int64_t c = FloorMod(layer, cycle);
    const int64_t periodX = s.f + s.g;
    const int64_t periodY = s.d + s.e;
    int64_t shiftX = 0;
    int64_t shiftY = 0;
    WalkingShift(layer, period, periodX, periodY, shiftX, shiftY);
    const bool bond = c >= s.w; // past the first part: bricks shift by a period per course
    const int64_t lx = bond ? 2 * periodX : periodX;
    int64_t offsetX = FloorMod(shiftX, lx) + (odd ? s.f : 0);
    const int64_t offsetY = FloorMod(shiftY, periodY) + (odd ? periodY : 0);

    // The offset takes at most two values (lx is one or two periods), so two
    // row masks serve every row.
    const int64_t key0 = FloorMod(offsetX, lx);
    const int64_t key1 = FloorMod(key0 + periodX, lx);
    BuildRowMask(m_RowMask, key0, lx, s.f);
    if (bond && key1 != key0)
        BuildRowMask(m_RowMask2, key1, lx, s.f);
    const RowMover mover;
    const std::size_t rowBytes = RowBytes();
    int64_t m = FloorMod(offsetY, periodY);
    for (int y = 0; y < m_nHeight; ++y) {
        if (m == 0 && bond)
            offsetX = FloorMod(offsetX + periodX, lx);
        uint8_t* sRow = src + std::size_t(y) * rowBytes;
        uint8_t* dRow = dst + std::size_t(y) * rowBytes;
        if (m < s.d) {
            const bool first = FloorMod(offsetX, lx) == key0;
            mover.Masked(sRow, dRow, first ? m_RowMask.data() : m_RowMask2.data(), rowBytes);
        } else {
            mover.MoveAll(sRow, dRow, rowBytes);
        }
        if (++m == periodY)
            m = 0;
    }
    return true;
}
