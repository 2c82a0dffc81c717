#pragma once
// A mix prepared for splitting model slices, and the splitting itself.
//
// A unit mix becomes one bit plane per material value and one for support.
// Each unit row (y, z) of a plane holds R words, R = ceil(sizeX / 32) plus
// one more when sizeX is not a multiple of 32; bit 31 - k of word j is set
// when the cell at x = (32 j + k) mod sizeX holds the plane's value. Past the
// row's end the bits repeat the row, so any 32 unit columns starting at c are
// word c/32 shifted left by c mod 32 joined with the next word: a slice word
// costs two loads and a shift per plane, never per-pixel work.
//
//   unit row, sizeX = 40:  |0 ......... 31|32 .. 39 0 .. 23|24 .. 39 0 .. 15|
//                          word 0          word 1           word 2 (wrap)
//
// Thread rule: a prepared mix is immutable and may be shared by threads.
#include "ZMManager/ZMUnitFile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zm {

struct ZMMixPlanes {
    // Names the split writes to: material value i goes to the job material
    // named materials[i]. May hold fewer or more names than the unit's
    // materials (values without a name have no target; names without a
    // value get no pixels).
    std::vector<std::string> materials;
    bool random = false;
    bool swap = false;
    int sizeX = 0, sizeY = 0, sizeZ = 0;
    int rowWords = 0;
    int unitMaterials = 0; // the unit's materialCount: support is that value
    std::array<float, 8> randomShares{};
    float randomSupportShare = 0;
    // One plane per material value 0 .. unitMaterials - 1, then support.
    std::vector<std::vector<uint32_t>> planes;
    std::vector<uint32_t> support;

    std::size_t SliceWords() const { return std::size_t(rowWords) * std::size_t(sizeY); }
};

// Most words the planes of one mix may take (256 MB).
inline constexpr std::size_t kMaxPlaneWords = std::size_t(64) << 20;

// Builds the planes of a unit with cells (CellCount() bytes) or keeps the
// shares of a random unit; null when the planes would exceed kMaxPlaneWords.
std::shared_ptr<ZMMixPlanes> BuildMixPlanes(const ZMUnitRecord& unit,
                                            const std::vector<uint8_t>& cells);

// The unit slice a layer takes: (floor(z / pixelSizeZ) - 1) mod sizeZ, the
// quotient in single precision. Layers below the first (and a missing pixel
// size) wrap round to the cycle's end instead of indexing before its start.
int UnitSliceIndex(float slicePosZ, float pixelSizeZ, int sizeZ);
// The layer number floor(z / pixelSizeZ), clamped to 32 bits (0 when not finite).
int64_t LayerIndex(float slicePosZ, float pixelSizeZ);

// One output of a split: `dest` gains (or, when `assign`, is set to) the
// model pixels of mix value `value` (-1: support; -2: none).
struct SplitTarget {
    uint8_t* dest;
    int value;
    bool assign;
};

// Splits a slice of `width` x `rows` pixels. `model` is read word by word as
// the model; when `clearModel` its words are cleared before the targets are
// written (a target may be `model` itself). Random mixes draw 32 numbers a
// model word from `random`.
void SplitSlice(const ZMMixPlanes& mix, int width, int rows, float slicePosZ, float pixelSizeZ,
                uint8_t* model, bool clearModel, const std::vector<SplitTarget>& targets,
                platform::random::Random15& random);

} // namespace zm
