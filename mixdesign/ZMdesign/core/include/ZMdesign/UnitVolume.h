#pragma once
// A unit's cells (`UnitGrid`) and the operations that see them slice by slice
// along a view direction (`DirectionMap`): slice extraction and insertion,
// map composition and inversion, resizing by crop/pad or nearest-neighbour
// rescaling, and the shift of one slice. None of them owns the caller's
// buffers.
//
//   view x, view y: the slice's columns and rows; view z: across the slices.
//   Top: (X, Y, Z)   Front: (X, Z, Y flipped)   Left: (Y, Z, X)
//
// Thread rule: any thread; plain functions over the caller's data.
#include "ZMdesign/ZMdesignCoreExport.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zmd {

// Cell (x, y, z) at x + X * y + X * Y * z; each a slot index.
struct UnitGrid {
    int X = 0, Y = 0, Z = 0;
    std::vector<uint8_t> cells;

    bool HasCells() const { return X > 0 && Y > 0 && Z > 0 && !cells.empty(); }
    int64_t CellCount() const { return int64_t(X) * Y * Z; }
    uint8_t& At(int x, int y, int z) {
        return cells[x + std::size_t(X) * (y + std::size_t(Y) * z)];
    }
    uint8_t At(int x, int y, int z) const {
        return cells[x + std::size_t(X) * (y + std::size_t(Y) * z)];
    }
};

struct AxisMap {
    int axis = 0;    // 0 X, 1 Y, 2 Z
    int flipped = 0; // the view axis runs against the unit axis
};

struct DirectionMap {
    std::array<AxisMap, 3> axes; // view x, view y, view z
    std::array<int, 3> origin{}; // unit cell of view cell (0, 0, 0)
};

ZMDESIGNCORE_API extern const DirectionMap TopMap;
ZMDESIGNCORE_API extern const DirectionMap FrontMap;
ZMDESIGNCORE_API extern const DirectionMap LeftMap;
ZMDESIGNCORE_API extern const DirectionMap QuarterTurnCcwMap;
ZMDESIGNCORE_API extern const DirectionMap QuarterTurnCwMap;

// The map of view direction 0 Top, 1 Front, 2 Left, with its origin for `grid`.
ZMDESIGNCORE_API DirectionMap MapForDirection(int direction, const UnitGrid& grid);

// For each view axis the size of its unit axis, negated when flipped.
ZMDESIGNCORE_API std::array<int, 3> ViewExtents(const DirectionMap& map, const UnitGrid& grid);
ZMDESIGNCORE_API std::array<int, 3> DirectionOrigin(const DirectionMap& map, const UnitGrid& grid);
// C[k] = {A[B[k].axis].axis, A[B[k].axis].flipped ^ B[k].flipped}; no origin.
ZMDESIGNCORE_API DirectionMap ComposeDirectionMaps(const DirectionMap& a, const DirectionMap& b);
ZMDESIGNCORE_API DirectionMap InvertDirectionMap(const DirectionMap& a);
ZMDESIGNCORE_API int64_t ViewStride(const UnitGrid& grid, const AxisMap& axis);

// Slice s as H rows of W bytes (rows padded to 4 bytes with `padRows`, the
// padding left untouched). False, touching nothing, for a map whose origin
// does not fit the grid or a slice outside 0 .. D - 1.
ZMDESIGNCORE_API bool ExtractSlice(const UnitGrid& grid, const DirectionMap& map, int s,
                                   uint8_t* target, bool padRows = false);
ZMDESIGNCORE_API bool InsertSlice(UnitGrid& grid, const DirectionMap& map, int s,
                                  const uint8_t* source);

// A new grid of the sizes filled with `fill`, then the old cells copied in at
// equal coordinates or, with `rescale`, resampled. No cells when a size is
// not positive or the volume is above kMaxUnitVolume.
ZMDESIGNCORE_API UnitGrid ResizeUnitGrid(const UnitGrid* old, int x, int y, int z, uint8_t fill,
                                         bool rescale);
ZMDESIGNCORE_API void CopyOverlap(UnitGrid& target, const UnitGrid& source);
ZMDESIGNCORE_API void RescaleNearest(const UnitGrid& source, UnitGrid& target);
// Shifted copy of a W x H slice; fill -1 wraps, another fill value fills the
// cells the shift leaves.
ZMDESIGNCORE_API void ShiftSlice(int w, int h, int dx, int dy, uint8_t* target,
                                 const uint8_t* source, int fill);

} // namespace zmd
