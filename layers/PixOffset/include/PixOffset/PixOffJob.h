#pragma once
// Description of one digital offset pass over layer bitmaps of one size.
#include "PixOffset/PixOffLut.h"
#include "PixOffset/PixOffsetExport.h"

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace PixOffset {

// Option bits of PixOffJob::comp_options.
enum PixOffOption : int32_t {
    // Smooth isolated steps of the trim along a boundary.
    kEliminateBlobs = 1,
    // Also trim the block that separable trimming leaves at an inner corner.
    kInnerCornerMap = 2,
    // Give pixels back to runs that the trimming left shorter than the smallest threshold.
    kCorrectMinimumExtent = 4,
    // A row-run end borders the second bitmap only when both pixels beyond it are set there.
    kTwoPixelMatteX = 8,
};

#pragma pack(push, 1)
// Value type with a fixed layout. Ends of runs that border the second bitmap
// ("matte") use the matte tables, all other ends the glossy tables; x tables
// serve runs along rows, y tables runs along columns.
// Thread rule: any thread (read-only use).
struct PIXOFFSET_API PixOffJob {
    int32_t dim_x = 0;        // width in pixels; a positive multiple of 32
    int32_t dim_y = 0;        // height in rows; positive
    int32_t comp_options = 7; // PixOffOption bits
    PixOffLut matte_lut_x;
    PixOffLut matte_lut_y;
    PixOffLut glossy_lut_x;
    PixOffLut glossy_lut_y;

    PixOffJob() = default;
    PixOffJob(int dimX, int dimY, int compOptions, const PixOffLut& matteX, const PixOffLut& matteY,
              const PixOffLut& glossyX, const PixOffLut& glossyY);

    // True for a positive size with a width that is a multiple of 32 and four valid tables.
    bool CheckJob() const;
    // Writes the job and its four tables as a text block. Always true.
    bool ToString(std::ostream& out) const;
};
#pragma pack(pop)
static_assert(sizeof(PixOffJob) == 828);
static_assert(offsetof(PixOffJob, comp_options) == 8);
static_assert(offsetof(PixOffJob, matte_lut_x) == 12);
static_assert(offsetof(PixOffJob, matte_lut_y) == 216);
static_assert(offsetof(PixOffJob, glossy_lut_x) == 420);
static_assert(offsetof(PixOffJob, glossy_lut_y) == 624);

} // namespace PixOffset
