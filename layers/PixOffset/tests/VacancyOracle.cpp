/*
 * Checks the gaps cut into the pixel runs of one slice without knowing the random draws behind
 * them. OracleGapTable turns the job's table into an ideal width for each run length;
 * CheckVacancies then walks the rows of src, decides which runs qualify and compares each with
 * out. The first broken rule sets the error and ends the check, so the counters then cover only
 * the runs before it.
 */
#include "VacancyOracle.h"

#include <cmath>

namespace pixtest {

GapTable OracleGapTable(const PixOffset::VacancyJob& job) {
    GapTable t;
    const double c = job.pixel_size;
    const int n = job.count;
    // Both table ends are exclusive, and the small term decides exact hits: at a pixel size of
    // 0.25, a first extent of 1.0 gives 5 instead of 4, and a last extent of 3.0 gives 11 instead
    // of 12. The job needs at least one entry.
    t.minLength = int(std::ceil(job.extents[0] / c + 0.001));
    t.maxLength = std::min(job.dim_x, int(std::floor(job.extents[n - 1] / c - 0.001)));
    for (int length = t.minLength; length <= t.maxLength; ++length) {
        const double l = length * c;
        int j = 1;
        // Finds the table segment around l, which needs ascending extents. With extents 1 and 3,
        // widths 0.5 and 1.0 and pixel size 0.25, length 8 is 2.0 long and gets 0.75, or 3 pixels.
        while (j < n - 1 && job.extents[j] <= l)
            ++j;
        const double a0 = job.extents[j - 1];
        const double a1 = job.extents[j];
        const double w0 = job.widths[j - 1];
        const double w1 = job.widths[j];
        t.width.push_back((w0 + (w1 - w0) * (l - a0) / (a1 - a0)) / c);
    }
    return t;
}

namespace {

std::string At(int x, int y) {
    return " at row " + std::to_string(y) + " column " + std::to_string(x);
}

} // namespace

VacancyReport CheckVacancies(const PixOffset::VacancyJob& job, const std::vector<Layer>& window,
                             const Layer& src, const Layer* other, const Layer& out) {
    VacancyReport rep;
    const GapTable table = OracleGapTable(job);
    const int W = src.width;
    const int sx = job.step_x;
    const int sy = job.step_y;
    // The pixel at a cell's first row and column stands for the whole cell: with a step of 4, x =
    // 10 reads column 8. An empty window makes every cell solid.
    auto solid = [&](int x, int y) {
        const int px = x / sx * sx;
        const int py = y / sy * sy;
        for (const Layer& l : window)
            if (!l.Get(px, py))
                return false;
        return true;
    };
    auto solidRange = [&](int x0, int x1, int y) {
        for (int x = x0; x <= x1; ++x)
            if (!solid(x, y))
                return false;
        return true;
    };
    auto otherSet = [&](int x, int y) { return other != nullptr && other->Get(x, y); };
    // Ensures that every difference found later is a cleared pixel, never an added one.
    if (!IsSubset(out, src)) {
        rep.error = "output is not a subset of the input";
        return rep;
    }
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < W;) {
            if (!src.Get(x, y)) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < W && src.Get(x, y))
                ++x;
            const int length = x - x0;
            int first = -1;
            int last = -1;
            int cleared = 0;
            for (int i = x0; i < x; ++i) {
                if (!out.Get(i, y)) {
                    first = first < 0 ? i : first;
                    last = i;
                    ++cleared;
                }
            }
            // The edge tests come first, so that the other bitmap is not read outside the row.
            const bool qualifies = x0 > 0 && x < W && !otherSet(x0 - 1, y) && !otherSet(x, y) &&
                                   length >= table.minLength && length <= table.maxLength;
            if (!qualifies) {
                if (cleared > 0) {
                    rep.error = "a run that does not qualify was cut" + At(x0, y);
                    return rep;
                }
                continue;
            }
            ++rep.qualifying;
            const double ideal = table.width[std::size_t(length - table.minLength)];
            const int low = int(std::floor(ideal));
            // A whole ideal width allows just that width, while 3.4 allows 3 or 4.
            const bool canRoundUp = ideal > low;
            if (cleared == 0) {
                // Allowed only if some possible draw gives no gap or a gap in unsolid cells.
                bool excused = low == 0;
                for (int o = low; o <= low + (canRoundUp ? 1 : 0) && !excused; ++o) {
                    // Tries each width with each start it could have. For length 10 and o = 3, 7
                    // pixels remain, so the gap may start at x0 + 3 or x0 + 4.
                    const int xs = x0 + (length - o) / 2;
                    excused = !solidRange(xs, xs + o - 1, y) ||
                              ((length - o) % 2 != 0 && !solidRange(xs + 1, xs + o, y));
                }
                if (!excused) {
                    rep.error = "a qualifying run in solid cells got no gap" + At(x0, y);
                    return rep;
                }
                continue;
            }
            const int o = last - first + 1;
            // The span from first to last exceeds the cleared count as soon as a kept pixel lies
            // between them.
            if (cleared != o) {
                rep.error = "the gap is not one piece" + At(x0, y);
                return rep;
            }
            if (o != low && !(canRoundUp && o == low + 1)) {
                rep.error = "gap of " + std::to_string(o) + " for an ideal width of " +
                            std::to_string(ideal) + At(x0, y);
                return rep;
            }
            const int centred = x0 + (length - o) / 2;
            const int shift = first - centred;
            // A shift of 1 is accepted only if the remaining pixels cannot be split evenly.
            if (shift != 0 && !(shift == 1 && (length - o) % 2 != 0)) {
                rep.error = "the gap is not centred" + At(x0, y);
                return rep;
            }
            if (!solidRange(first, last, y)) {
                rep.error = "a gap lies in cells that are not solid" + At(first, y);
                return rep;
            }
            // Reached only by gaps that passed every test; an excused run without a gap counts in
            // qualifying alone.
            ++rep.cut;
            rep.cutPixels += o;
            rep.widths.push_back(o);
            rep.offsets.push_back(shift);
        }
    }
    return rep;
}

} // namespace pixtest
