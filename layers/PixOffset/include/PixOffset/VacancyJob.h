#pragma once
// Description of the random vacancies of one model.
#include "PixOffset/PixOffsetExport.h"

#include <cstddef>
#include <cstdint>

namespace PixOffset {

inline constexpr int kMaxVacancyPoints = 20;
// The solidity map keeps the window position of a layer in one byte a cell.
inline constexpr int kMaxVacancyZRange = 127;

#pragma pack(push, 1)
// Value type with a fixed layout. The gap width (widths, mm) grows with the
// length of a run of model pixels along a row (extents, mm), interpolated
// between the table points. Thread rule: any thread (read-only use).
struct PIXOFFSET_API VacancyJob {
    int32_t dim_x;                     // width in pixels; a multiple of 32
    int32_t dim_y;                     // height in rows
    int32_t count;                     // table points, 1..20
    double extents[kMaxVacancyPoints]; // run lengths in mm, positive, strictly increasing
    double widths[kMaxVacancyPoints];  // gap widths in mm; 0 <= width < extent
    double pixel_size;                 // mm a pixel along a row
    int32_t z_range;                   // layers above and below that must be solid
    int32_t step_x;                    // columns a cell of the solidity map
    int32_t step_y;                    // rows a cell of the solidity map

    // Copies 20 entries of each array (the first `count` are used); null arrays give zeros.
    VacancyJob(int dimX, int dimY, int n, const double* extentsMm, const double* widthsMm,
               double pixelSizeMm, int zRange, int stepX, int stepY);

    // True for a table of 1..20 points with finite extents that are positive
    // and strictly increasing and widths 0 <= width < extent, and for a size
    // the model can work on: a positive width that is a multiple of 32, a
    // positive height, a positive pixel size, a z range of 0..127 and steps of
    // at least 1.
    bool CheckJob() const;
};
#pragma pack(pop)
static_assert(sizeof(VacancyJob) == 352);
static_assert(offsetof(VacancyJob, extents) == 12);
static_assert(offsetof(VacancyJob, widths) == 172);
static_assert(offsetof(VacancyJob, pixel_size) == 332);
static_assert(offsetof(VacancyJob, z_range) == 340);
static_assert(offsetof(VacancyJob, step_y) == 348);

} // namespace PixOffset
