#pragma once
// The tray's pocket: a corner of the tray (low X, high Y: the corner the
// layout fills first) under which only the low parts of models may stand.
// Its size comes from the machine's configuration; a model whose parts reach
// above the pocket's height keeps those parts out of the corner.
//
// Thread rule: plain values; pure functions of their arguments.
#include "pack/Footprint.h"

#include <array>
#include <cstdint>
#include <string>

// The pocket box (min X, max X, min Y, max Y, min Z, max Z in mm) of a
// machine ini ([VxTray] "MIN POCKET X" ... "MAX POCKET Z", 0 when missing;
// the depth stretched by the head's resolution over 300 dpi).
std::array<float, 6> ReadPocketBox(const std::string& machineIni, float headDpi);
// The pocket box of the station's machine ini (zeros without one).
std::array<float, 6> StationPocketBox();

// True when models must keep out of a pocket: it has a size and a height.
bool HasPocket(const std::array<float, 6>& box);

// Where a model's high parts start inside the pocket's window (the first
// `pocketW` columns and the last `pocketH` rows of its bitmap, `width` x
// `rows` in the plane convention): `column` the first column holding a set
// pixel (pocketW when none), `depth` the rows from the nearest such row to the
// bitmap's last row, that row counted (pocketH when none).
struct PocketOverlap {
    int column = 0;
    int depth = 0;
};
PocketOverlap FindPocketOverlap(const uint8_t* bits, int width, int rows, int pocketW, int pocketH);

// How far a model must stay from the pocket's corner: at least dx columns
// from the layout's left edge while its last row lies in the last dy rows of
// the layout. Zero for a model without high parts.
struct PocketOffsets {
    int dx = 0;
    int dy = 0;
};
PocketOffsets OffsetsOf(const PocketOverlap& overlap, int pocketW, int pocketH);

// The model's high parts (a plane of `width` x `rows`, the same frame as the
// projection its footprints were built from) in the frame of each of the four
// footprints, grown as they were.
std::array<FootprintBits, 4> PocketFrames(const uint8_t* plane, int width, int rows,
                                          const FootprintBits& unturned, int growX, int growY);
