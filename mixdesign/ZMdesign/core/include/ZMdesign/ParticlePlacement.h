#pragma once
// Particle placement: the unit becomes a matrix of material 0 in which
// rectangular bricks of a second material are scattered at random, kept
// apart by a gap, until they fill a requested share of the volume. The unit
// is periodic: bricks wrap around its faces and the gap holds across them.
//
// Phase 1 places whole bricks by rejection sampling; when it stalls, phase 2
// grows the placed bricks cell by cell until the share is reached.
//
// Thread rule: any thread; a job is one caller's.
#include "ZMdesign/UnitVolume.h"
#include "ZMdesign/ZMdesignCoreExport.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zmd {

enum ParticleFlags : int {
    kParticlePixelUnits = 1,       // sizes and gap in cells, not microns
    kParticleFixedOrientation = 2, // every brick X, Y, Z along the unit's X, Y, Z
    kParticleAllowTouch = 4,       // a gap of 0 lets bricks touch
};

struct ParticleBox {
    int x0, y0, z0, x1, y1, z1; // half-open, the low corner inside the unit
};

struct ParticleJob {
    UnitGrid* grid = nullptr;
    float brickX = 0, brickY = 0, brickZ = 0;
    float gap = 0;
    int flags = 0;
    float dpiX = 0, dpiY = 0, dpiZ = 0;
    float fraction = 0; // share of the cells the bricks fill, 0 .. 1
    uint8_t value = 1;  // brick cells; all others become 0
    uint32_t seed = 0;  // the same seed and settings give the same unit

    // Filled by the placement.
    std::array<std::array<int, 3>, 6> orientations{};
    std::array<int, 3> gapCells{};
    int64_t required = 0, placed = 0;
    std::vector<ParticleBox> bricks;
};

// True with the grid rewritten (only 0 and the value); false with the grid
// unchanged when the share cannot be reached or the job is unusable.
ZMDESIGNCORE_API bool PlaceParticles(ParticleJob& job);

} // namespace zmd
