/*
 * Carries the table of run extents and gap widths in millimetres, with the pixel size, slice range
 * and sampling steps that VacancyModel works from. The constructor copies without checking;
 * CheckJob() must accept the job before the table is interpolated.
 */
#include "PixOffset/VacancyJob.h"

#include <cmath>

namespace PixOffset {

VacancyJob::VacancyJob(int dimX, int dimY, int n, const double* extentsMm, const double* widthsMm,
                       double pixelSizeMm, int zRange, int stepX, int stepY)
    : dim_x(dimX), dim_y(dimY), count(n), extents{}, widths{}, pixel_size(pixelSizeMm),
      z_range(zRange), step_x(stepX), step_y(stepY) {
    // Copies the full capacity whatever n is, so a non-null array must hold kMaxVacancyPoints
    // values.
    for (int i = 0; i < kMaxVacancyPoints; ++i) {
        extents[i] = extentsMm != nullptr ? extentsMm[i] : 0.0;
        widths[i] = widthsMm != nullptr ? widthsMm[i] : 0.0;
    }
}

bool VacancyJob::CheckJob() const {
    if (count < 1 || count > kMaxVacancyPoints)
        return false;
    for (int i = 0; i < count; ++i) {
        const double a = extents[i];
        const double w = widths[i];
        // Written so that a NaN fails every test.
        if (!std::isfinite(a) || !(a > 0.0) || !(w >= 0.0) || !(w < a))
            return false;
        // Strictly rising extents keep the divisor of the interpolation, the difference of two
        // neighbours, above zero.
        if (i > 0 && !(a > extents[i - 1]))
            return false;
    }
    return dim_x > 0 && dim_x % 32 == 0 && dim_y > 0 && std::isfinite(pixel_size) &&
           pixel_size > 0.0 && z_range >= 0 && z_range <= kMaxVacancyZRange && step_x >= 1 &&
           step_y >= 1;
}

} // namespace PixOffset
