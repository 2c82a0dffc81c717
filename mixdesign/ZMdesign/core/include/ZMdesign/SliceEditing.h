#pragma once
// The document's editing operations: erase, replicate, fill with a random
// mix, replace materials, rotate, rescale, resize, insert and remove slices,
// copy and paste slices. Slices are those of the document's current view
// direction; an index below 0 stands for the current slice. Each answers
// false with the reason in the document's Error() and leaves the unit as it
// was; operations that would end a pure random unit first ask (the
// designer's ConfirmHandler) and do nothing on Cancel.
//
// Thread rule: the document's.
#include "ZMdesign/ZMdesignCoreExport.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace zmd {

class CZMdesignDoc;

ZMDESIGNCORE_API bool EraseSlices(CZMdesignDoc& doc, const std::vector<int>& slices);

struct ReplicateParams {
    int dx = 0, dy = 0; // -5 .. 5 cells per step
    bool up = false;
    int upCount = 0;
    bool down = true;
    int downCount = -1; // -1: as far as the unit goes
    int step = 0;       // 0: the run's length
    bool cyclic = true;
};
// Copies slices first .. first + count - 1 up and down the unit, shifted by
// (j dx, j dy) at the j-th step.
ZMDESIGNCORE_API bool ReplicateSlices(CZMdesignDoc& doc, int first, int count,
                                      const ReplicateParams& params);

// Pixel fill with the model percentages and the support percentage; with
// `entire` the unit becomes a pure random mix of these shares. A share of
// 100 % fills every cell, a share of 0 none.
ZMDESIGNCORE_API bool FillRandomPixels(CZMdesignDoc& doc, const std::vector<int>& modelPercent,
                                       int supportPercent, bool entire,
                                       const std::vector<int>& slices);

struct ParticleParams {
    float brickX = 0, brickY = 0, brickZ = 0; // microns, or cells with kParticlePixelUnits
    float gap = 0;
    int model1Percent = 85; // the matrix's share; the bricks fill the rest
    int flags = 0;          // ParticleFlags
    uint32_t seed = 0;
};
// Particle placement over the whole unit: bricks of slot 1 in a matrix of
// slot 0. On failure "Failed to generate required number of particles" and
// the unit unchanged.
ZMDESIGNCORE_API bool FillParticles(CZMdesignDoc& doc, const ParticleParams& params);

// Every cell of the slices (all with `entire`) becomes map[cell].
ZMDESIGNCORE_API bool ReplaceMaterials(CZMdesignDoc& doc, const std::array<int, 5>& map,
                                       bool entire, const std::vector<int>& slices);

// A quarter turn in the plane of the view; `metric` keeps the physical extent.
ZMDESIGNCORE_API bool RotateUnit(CZMdesignDoc& doc, bool clockwise, bool metric);
ZMDESIGNCORE_API bool RescaleUnit(CZMdesignDoc& doc, int x, int y, int z);
// Crops or pads to the sizes, cells kept at their coordinates.
ZMDESIGNCORE_API bool ResizeUnit(CZMdesignDoc& doc, int x, int y, int z);
// `count` (1 .. 1000) slices of the Primary Material at the current slice.
ZMDESIGNCORE_API bool InsertSlices(CZMdesignDoc& doc, int count);
// Removes the slices (fewer than all).
ZMDESIGNCORE_API bool RemoveSlices(CZMdesignDoc& doc, const std::vector<int>& slices);

// The clipboard block of the slices: int width, int height, int count, count
// ints (each index minus the first), then the slices (little-endian ints).
ZMDESIGNCORE_API bool CopySlices(CZMdesignDoc& doc, const std::vector<int>& slices,
                                 std::vector<uint8_t>& block);
// Stores slice k of the block at (current + offset k) modulo the slice count.
// A block whose sizes, count, offsets or length disagree with each other or
// with the slice is refused.
ZMDESIGNCORE_API bool PasteSlices(CZMdesignDoc& doc, const uint8_t* block, std::size_t size);

struct StrokeParams {
    int tool = 1;     // 0 "Select" .. 6 "Solid Ellipse"
    int material = 1; // slot drawn with
    int pen = 1;
    bool microns = false;
};
// A drag of the tool over mosaic cells on slice `slice`: the press on the
// first cell, moves to the others, the release; then the stroke is repeated
// on each of `repeatOn` (the other selected slices of multislice drawing).
ZMDESIGNCORE_API bool DrawStroke(CZMdesignDoc& doc, const StrokeParams& params, int slice,
                                 const std::vector<std::pair<int, int>>& cells,
                                 const std::vector<int>& repeatOn);

} // namespace zmd
