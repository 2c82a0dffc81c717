#pragma once
// An independent check of the random vacancies of one slice. The draws are
// random, so it checks what every draw must satisfy: only qualifying runs
// change, each by one gap of the table's width rounded down or up, centred to
// within the half pixel, lying in cells that are solid in every layer of the
// window; and a qualifying run in solid cells whose width cannot round to 0
// does get its gap.
#include "TestLayer.h"

#include "PixOffset/VacancyJob.h"

#include <string>
#include <vector>

namespace pixtest {

// The ideal gap width in pixels (m / pixel size) of every run length that
// receives a gap, computed from the job's millimetre table.
struct GapTable {
    int minLength = 0;
    int maxLength = -1;
    std::vector<double> width; // by length - minLength
};
GapTable OracleGapTable(const PixOffset::VacancyJob& job);

struct VacancyReport {
    std::string error; // empty when every check held
    long qualifying = 0;
    long cut = 0;
    long cutPixels = 0;
    std::vector<int> widths;  // width of every gap cut
    std::vector<int> offsets; // gap start - (x0 + (L - o) / 2): 0 or 1
};

// `window`: the model bitmaps of the slices in the window of the processed
// slice that exist (layers below slice 0 count as solid and are left out).
VacancyReport CheckVacancies(const PixOffset::VacancyJob& job, const std::vector<Layer>& window,
                             const Layer& src, const Layer* other, const Layer& out);

} // namespace pixtest
