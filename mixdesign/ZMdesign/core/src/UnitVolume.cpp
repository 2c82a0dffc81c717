/*
 * Reads, writes, resizes and shifts the cells of a unit grid, which are stored with X running
 * fastest, then Y, then Z. A DirectionMap says which grid axis each view axis follows and whether
 * it runs backwards. ExtractSlice and InsertSlice both use SliceWalk to turn a map and a slice
 * number into a start index and two steps, so they visit the same cells. A map's origin must be
 * computed for the grid at hand, as MapForDirection does, or SliceWalk refuses it.
 */
#include "ZMdesign/UnitVolume.h"

#include "ZMdesign/UnitSettings.h"

#include <cstdlib>
#include <cstring>

namespace zmd {

// The entries stand for view x, view y and depth, each with a grid axis (0 is X, 1 is Y, 2 is Z)
// and a flip flag. FrontMap thus shows X across and Z down the rows, with slices counted from the
// highest Y.
const DirectionMap TopMap{{{{0, 0}, {1, 0}, {2, 0}}}, {}};
const DirectionMap FrontMap{{{{0, 0}, {2, 0}, {1, 1}}}, {}};
const DirectionMap LeftMap{{{{1, 0}, {2, 0}, {0, 0}}}, {}};
const DirectionMap QuarterTurnCcwMap{{{{1, 0}, {0, 1}, {2, 0}}}, {}};
const DirectionMap QuarterTurnCwMap{{{{1, 1}, {0, 0}, {2, 0}}}, {}};

namespace unit_volume {

int AxisSize(const UnitGrid& grid, int axis) {
    return axis == 0 ? grid.X : axis == 1 ? grid.Y : grid.Z;
}

// Index of view cell (0, 0, s) and the steps of view x and y, when the map
// fits the grid and s is one of its slices.
bool SliceWalk(const UnitGrid& grid, const DirectionMap& map, int s, int64_t& base, int64_t& sx,
               int64_t& sy, int& w, int& h) {
    // A flipped axis starts at size - 1, so a map made for a grid of another size is caught here
    // before it can lead outside the cells.
    if (!grid.HasCells() || map.origin != DirectionOrigin(map, grid))
        return false;
    const auto extents = ViewExtents(map, grid);
    w = std::abs(extents[0]);
    h = std::abs(extents[1]);
    if (s < 0 || s >= std::abs(extents[2]))
        return false;
    // FrontMap on a 4 x 3 x 2 grid has origin (0, 2, 0). Slice 1 starts at 4 * 2 - 4 = 4, which is
    // the row y = 1; view x then steps by 1 and view y by 12.
    base = map.origin[0] + int64_t(grid.X) * (map.origin[1] + int64_t(grid.Y) * map.origin[2]) +
           int64_t(s) * ViewStride(grid, map.axes[2]);
    sx = ViewStride(grid, map.axes[0]);
    sy = ViewStride(grid, map.axes[1]);
    return true;
}

std::size_t RowStart(const UnitGrid& grid, int y, int z) {
    return std::size_t(grid.X) * (std::size_t(y) + std::size_t(grid.Y) * z);
}

} // namespace unit_volume

DirectionMap MapForDirection(int direction, const UnitGrid& grid) {
    DirectionMap map = direction == kViewFront  ? FrontMap
                       : direction == kViewLeft ? LeftMap
                                                : TopMap;
    map.origin = DirectionOrigin(map, grid);
    return map;
}

// A negative extent marks a flipped axis, so callers that need a size take the absolute value.
std::array<int, 3> ViewExtents(const DirectionMap& map, const UnitGrid& grid) {
    std::array<int, 3> extents;
    for (int k = 0; k < 3; ++k) {
        const int size = unit_volume::AxisSize(grid, map.axes[k].axis);
        extents[k] = map.axes[k].flipped ? -size : size;
    }
    return extents;
}

// Gives the grid cell under view cell (0, 0, 0), indexed by grid axis and not by view axis.
std::array<int, 3> DirectionOrigin(const DirectionMap& map, const UnitGrid& grid) {
    std::array<int, 3> origin{};
    for (int k = 0; k < 3; ++k) {
        const int axis = map.axes[k].axis;
        origin[axis] = map.axes[k].flipped ? unit_volume::AxisSize(grid, axis) - 1 : 0;
    }
    return origin;
}

// Applies b to the view that a produces; two flips on the same axis cancel. QuarterTurnCcwMap
// composed with itself gives X and Y both flipped, a half turn. The origin depends on a grid, so
// the caller has to set it with DirectionOrigin before using the map on slices.
DirectionMap ComposeDirectionMaps(const DirectionMap& a, const DirectionMap& b) {
    DirectionMap c;
    for (int k = 0; k < 3; ++k) {
        const AxisMap& inner = a.axes[b.axes[k].axis];
        c.axes[k] = {inner.axis, inner.flipped ^ b.axes[k].flipped};
    }
    return c;
}

// A flip undoes itself, so the flag moves over unchanged: inverting QuarterTurnCcwMap gives the
// axes of QuarterTurnCwMap. The origin is not computed here either.
DirectionMap InvertDirectionMap(const DirectionMap& a) {
    DirectionMap inverse;
    for (int k = 0; k < 3; ++k)
        inverse.axes[a.axes[k].axis] = {k, a.axes[k].flipped};
    return inverse;
}

int64_t ViewStride(const UnitGrid& grid, const AxisMap& axis) {
    const int64_t stride = axis.axis == 0   ? 1
                           : axis.axis == 1 ? int64_t(grid.X)
                                            : int64_t(grid.X) * grid.Y;
    return axis.flipped ? -stride : stride;
}

bool ExtractSlice(const UnitGrid& grid, const DirectionMap& map, int s, uint8_t* target,
                  bool padRows) {
    int64_t base, sx, sy;
    int w, h;
    if (!unit_volume::SliceWalk(grid, map, s, base, sx, sy, w, h))
        return false;
    // Padding rounds a row up to a multiple of 4 bytes, so w = 5 takes 8. The target must hold
    // pitch * h bytes; the padding bytes themselves are not written.
    const int64_t pitch = padRows ? (int64_t(w) + 3) & ~int64_t(3) : w;
    const uint8_t* cells = grid.cells.data();
    for (int j = 0; j < h; ++j) {
        const uint8_t* row = cells + base + j * sy;
        uint8_t* out = target + j * pitch;
        // A step of 1 means view x runs forwards along grid X, so the row is contiguous and can be
        // copied whole.
        if (sx == 1)
            std::memcpy(out, row, std::size_t(w));
        else
            for (int i = 0; i < w; ++i)
                out[i] = row[i * sx];
    }
    return true;
}

// Rows in source are packed without padding, so a slice extracted with padRows fits only if its
// width is a multiple of 4.
bool InsertSlice(UnitGrid& grid, const DirectionMap& map, int s, const uint8_t* source) {
    int64_t base, sx, sy;
    int w, h;
    if (!unit_volume::SliceWalk(grid, map, s, base, sx, sy, w, h))
        return false;
    uint8_t* cells = grid.cells.data();
    for (int j = 0; j < h; ++j) {
        uint8_t* row = cells + base + j * sy;
        const uint8_t* in = source + int64_t(j) * w;
        if (sx == 1)
            std::memcpy(row, in, std::size_t(w));
        else
            for (int i = 0; i < w; ++i)
                row[i * sx] = in[i];
    }
    return true;
}

// Sizes that are refused still come back in X, Y and Z, but no cells are allocated. Without
// rescale, fill remains wherever the old grid does not reach.
UnitGrid ResizeUnitGrid(const UnitGrid* old, int x, int y, int z, uint8_t fill, bool rescale) {
    UnitGrid grid;
    grid.X = x;
    grid.Y = y;
    grid.Z = z;
    // Sizes are checked before anything is allocated.
    if (x <= 0 || y <= 0 || z <= 0 || int64_t(x) * y * z > kMaxUnitVolume)
        return grid;
    grid.cells.assign(std::size_t(grid.CellCount()), fill);
    if (old && old->HasCells()) {
        if (rescale)
            RescaleNearest(*old, grid);
        else
            CopyOverlap(grid, *old);
    }
    return grid;
}

// Both grids are aligned at cell (0, 0, 0); target cells beyond the overlap keep their values. The
// two must not be the same grid, as memcpy does not allow overlap.
void CopyOverlap(UnitGrid& target, const UnitGrid& source) {
    const int x = std::min(target.X, source.X);
    const int y = std::min(target.Y, source.Y);
    const int z = std::min(target.Z, source.Z);
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            std::memcpy(target.cells.data() + unit_volume::RowStart(target, j, k),
                        source.cells.data() + unit_volume::RowStart(source, j, k), std::size_t(x));
}

void RescaleNearest(const UnitGrid& source, UnitGrid& target) {
    std::vector<int> steps(std::size_t(target.X));
    // The steps add up to floor(i * source.X / target.X), which saves a division per cell. From 5
    // cells to 3 they are 1, 2, 2, so cells 0, 1 and 3 are read. The 64-bit products avoid int
    // overflow.
    for (int i = 0; i < target.X; ++i)
        steps[i] = int(int64_t(source.X) * (i + 1) / target.X - int64_t(source.X) * i / target.X);
    for (int k = 0; k < target.Z; ++k) {
        const int sz = int(int64_t(k) * source.Z / target.Z);
        for (int j = 0; j < target.Y; ++j) {
            const int sy = int(int64_t(j) * source.Y / target.Y);
            const uint8_t* in = source.cells.data() + unit_volume::RowStart(source, sy, sz);
            uint8_t* out = target.cells.data() + unit_volume::RowStart(target, j, k);
            int sx = 0;
            for (int i = 0; i < target.X; ++i) {
                out[i] = in[sx];
                sx += steps[i];
            }
        }
    }
}

// A negative fill wraps the picture around; otherwise uncovered cells take fill. Source and target
// must be separate buffers, since cells are read after others have been written.
void ShiftSlice(int w, int h, int dx, int dy, uint8_t* target, const uint8_t* source, int fill) {
    if (w <= 0 || h <= 0)
        return;
    // Shifts are reduced modulo the size with their sign kept: on a width of 10, 12 becomes 2 and
    // -12 becomes -2.
    dx = dx >= 0 ? dx % w : -(-dx % w);
    dy = dy >= 0 ? dy % h : -(-dy % h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = x - dx, sy = y - dy;
            uint8_t value;
            // The remainder of a negative number is negative in C++, so the size is added: with w
            // = 10, sx = -2 reads column 8.
            if (fill < 0)
                value = source[((sy % h + h) % h) * w + (sx % w + w) % w];
            else if (sx < 0 || sx >= w || sy < 0 || sy >= h)
                value = uint8_t(fill);
            else
                value = source[sy * w + sx];
            target[y * w + x] = value;
        }
}

} // namespace zmd
