/*
 * Carries the size, option bits and four offset tables of one job, and can test or print them.
 * Construction checks nothing, so an invalid job can exist until CheckJob() is asked.
 * PixOffsetModel asks when a job is set and again before each slice.
 */
#include "PixOffset/PixOffJob.h"

namespace PixOffset {

PixOffJob::PixOffJob(int dimX, int dimY, int compOptions, const PixOffLut& matteX,
                     const PixOffLut& matteY, const PixOffLut& glossyX, const PixOffLut& glossyY)
    : dim_x(dimX), dim_y(dimY), comp_options(compOptions), matte_lut_x(matteX), matte_lut_y(matteY),
      glossy_lut_x(glossyX), glossy_lut_y(glossyY) {}

bool PixOffJob::CheckJob() const {
    // A width in multiples of 32 makes a one-bit row a whole number of 4-byte words. The option
    // bits are not tested.
    return dim_x > 0 && dim_y > 0 && dim_x % 32 == 0 && matte_lut_x.CheckLut() &&
           matte_lut_y.CheckLut() && glossy_lut_x.CheckLut() && glossy_lut_y.CheckLut();
}

bool PixOffJob::ToString(std::ostream& out) const {
    out << "PixOffJob logging start:\n"
        << "------------------------\n"
        << "dim_x=" << dim_x << '\n'
        << "dim_y=" << dim_y << '\n'
        << "comp_options=" << comp_options << '\n';
    const struct {
        const PixOffLut& lut;
        const char* name;
    } tables[] = {{matte_lut_x, "matte_lut_x"},
                  {matte_lut_y, "matte_lut_y"},
                  {glossy_lut_x, "glossy_lut_x"},
                  {glossy_lut_y, "glossy_lut_y"}};
    for (const auto& t : tables) {
        const std::string name = t.name;
        out << '[' << name << " Start]\n";
        // The prefix lands on the entry lines only, so the bracketed markers tell whose length
        // line it is.
        t.lut.ToString(name + ": ", out);
        out << '[' << name << " End]\n";
    }
    out << "----------------------\n"
        << "PixOffJob logging End:\n";
    return true;
}

} // namespace PixOffset
