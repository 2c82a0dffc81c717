/*
 * Shrinks a bitmap by trimming both ends of its horizontal and vertical pixel runs, with amounts
 * looked up in threshold tables. FindEnds lists the run ends with their trims, Blobs may lower
 * them, and ToGrids then writes them into grids from which the removal masks and corner blocks are
 * made. A change to a trim has to happen before ToGrids, because later steps read only the grids.
 * The bits of comp_options switch steps on: 1 for Blobs, 2 for Corners, 4 for Correct and 8 for
 * the stricter neighbour test in rows.
 */
#include "OffsetOracle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pixtest {

using PixOffset::PixOffJob;
using PixOffset::PixOffLut;

namespace {

// The trims of the run ends over the bitmap, -1 where no run end sits. A trim
// is at most 25 pixels; a byte a pixel keeps print-size layers affordable.
struct Grid {
    int w, h;
    std::vector<int8_t> v;
    Grid(int width, int height) : w(width), h(height), v(std::size_t(width) * height, -1) {}
    int8_t& at(int x, int y) { return v[std::size_t(y) * w + x]; }
    // Outside the bitmap this answers like a pixel without a run end, so Corners can probe
    // diagonal neighbours without checks of its own. at() has no such guard.
    int get(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return -1;
        return v[std::size_t(y) * w + x];
    }
};

// Counts the entries strictly below the run length: with values 4, 6 and 9, a length of 6 gives 1
// and a length of 7 gives 2.
int ThresholdsBelow(const PixOffLut& lut, int extent) {
    int k = 0;
    for (int i = 0; i < lut.count; ++i)
        k += lut.values[i] < extent ? 1 : 0;
    return k;
}

// A missing bitmap and pixels beyond its edge read as clear, which lets FindEnds look two pixels
// past a run.
bool OtherSet(const Layer* other, int x, int y) {
    if (other == nullptr || x < 0 || y < 0 || x >= other->width || y >= other->height)
        return false;
    return other->Get(x, y);
}

// One run end of a line: where it is, how much it trims, and the blob mark.
struct End {
    int pos;
    int trim;
    // Set once a chain of the current level has taken this end in, so that it does not seed
    // another chain.
    bool seen;
};
// Ends of one line: [0] starts, [1] ends.
struct Line {
    std::vector<End> ends[2];
};

// SegFirst and SegLast bound the trimmed pixels, which lie inwards from the run end: position 10
// with trim 3 covers 10 to 12 for a start and 8 to 10 for an end. A trim of 0 gives an empty
// segment, which Touching can still match.
int SegFirst(const End& e, int side) {
    return side == 0 ? e.pos : e.pos - e.trim + 1;
}
int SegLast(const End& e, int side) {
    return side == 0 ? e.pos + e.trim - 1 : e.pos;
}

// The run ends of every row (dir 0) or column (dir 1), pixel by pixel.
std::vector<Line> FindEnds(const Layer& s, const Layer* other, const PixOffJob& job, int dir) {
    const int lines = dir == 0 ? s.height : s.width;
    const int length = dir == 0 ? s.width : s.height;
    auto px = [&](int along, int line) {
        return dir == 0 ? s.Get(along, line) : s.Get(line, along);
    };
    auto ot = [&](int along, int line) {
        return dir == 0 ? OtherSet(other, along, line) : OtherSet(other, line, along);
    };
    const PixOffLut& matte = dir == 0 ? job.matte_lut_x : job.matte_lut_y;
    const PixOffLut& glossy = dir == 0 ? job.glossy_lut_x : job.glossy_lut_y;
    // Columns need two set pixels in the other bitmap before an end counts as matte; rows need the
    // second one only with bit 8.
    const bool twoPixels = dir == 1 || (job.comp_options & 8) != 0;
    std::vector<Line> out(static_cast<std::size_t>(lines));
    for (int j = 0; j < lines; ++j) {
        int a = 0;
        while (a < length) {
            if (!px(a, j)) {
                ++a;
                continue;
            }
            int b = a;
            while (b + 1 < length && px(b + 1, j))
                ++b;
            const int len = b - a + 1;
            // Each end picks its table by what borders it, so one run can use the matte table at
            // its start and the glossy one at its end.
            const bool matteStart = ot(a - 1, j) && (!twoPixels || ot(a - 2, j));
            const bool matteEnd = ot(b + 1, j) && (!twoPixels || ot(b + 2, j));
            const int ks = ThresholdsBelow(matteStart ? matte : glossy, len);
            const int ke = ThresholdsBelow(matteEnd ? matte : glossy, len);
            // The start takes half of its count rounded down, the end half rounded up: a count of
            // 5 at both ends trims 2 and 3 pixels. The cap at len keeps each trim within its own
            // run.
            out[std::size_t(j)].ends[0].push_back({a, std::min(ks / 2, len), false});
            out[std::size_t(j)].ends[1].push_back({b, std::min((ke + 1) / 2, len), false});
            a = b + 1;
        }
    }
    return out;
}

// Touching end of one side of a line for the segment [f, l].
End* Touching(Line& line, int side, int f, int l, int sideMax) {
    // Segments touch when they overlap or meet diagonally: for [10, 12], one starting at 13 counts
    // and one starting at 14 does not.
    auto touches = [&](const End& e) {
        return SegFirst(e, side) <= l + 1 && SegLast(e, side) >= f - 1;
    };
    for (End& e : line.ends[side]) {
        if (touches(e) && e.trim == sideMax)
            return &e;
    }
    // Only a strictly larger trim replaces the candidate, so ties go to the first end in the line.
    // Null means that nothing touches.
    End* best = nullptr;
    for (End& e : line.ends[side]) {
        if (touches(e) && (best == nullptr || e.trim > best->trim))
            best = &e;
    }
    return best;
}

// Works from the deepest trim level down to 1. At level b, an unseen end with a trim of at least b
// seeds a chain that follows touching ends through the next lines. A chain that is too short and
// borders a shallower trim has its ends of exactly b lowered to b - 1, and the next level judges
// them again. The end lists must not grow meanwhile, as chains hold pointers into them.
void Blobs(std::vector<Line>& lines, const PixOffLut& matte, const PixOffLut& glossy) {
    // The same halving as in FindEnds, with starts at index 0 and ends at index 1: a table of 5
    // entries gives 2 and 3.
    const int maxTrim[2] = {std::max(matte.count / 2, glossy.count / 2),
                            std::max((matte.count + 1) / 2, (glossy.count + 1) / 2)};
    const int n = int(lines.size());
    for (int b = std::max(maxTrim[0], maxTrim[1]); b > 0; --b) {
        for (int side = 0; side < 2; ++side) {
            for (int j = 0; j < n; ++j) {
                for (std::size_t i = 0; i < lines[std::size_t(j)].ends[side].size(); ++i) {
                    End& seed = lines[std::size_t(j)].ends[side][i];
                    if (seed.trim < b || seed.seen)
                        continue;
                    const int f = SegFirst(seed, side);
                    const int l = SegLast(seed, side);
                    bool lower = false;
                    // Chains only grow downwards, so the line above the seed is checked here. The
                    // opposite side is asked only if the seed's own side shows no shallower
                    // touching end.
                    if (j > 0) {
                        End* e = Touching(lines[std::size_t(j - 1)], side, f, l, maxTrim[side]);
                        if (e && e->trim < b) {
                            lower = true;
                        } else {
                            e = Touching(lines[std::size_t(j - 1)], 1 - side, f, l,
                                         maxTrim[1 - side]);
                            lower = e && e->trim < b;
                        }
                    }
                    std::vector<End*> chain{&seed};
                    int cs = side;
                    int cf = f;
                    int cl = l;
                    for (int k = j + 1; k < n; ++k) {
                        End* e = Touching(lines[std::size_t(k)], cs, cf, cl, maxTrim[cs]);
                        if (!e) {
                            // The chain changes sides only when nothing touches on its current
                            // one; from then on cs tells how its segments are read.
                            e = Touching(lines[std::size_t(k)], 1 - cs, cf, cl, maxTrim[1 - cs]);
                            if (!e)
                                break;
                            cs = 1 - cs;
                        }
                        // A shallower end stops the chain without joining it. Running out of
                        // touching ends stops it too, but leaves lower as it was.
                        if (e->trim < b) {
                            lower = true;
                            break;
                        }
                        chain.push_back(e);
                        cf = SegFirst(*e, cs);
                        cl = SegLast(*e, cs);
                    }
                    // Level 2 asks for 6 lines and level 3 for 9. Five lines at level 2 beside a
                    // trim of 1 thus drop to 1, while deeper ends in the same chain keep their
                    // trim. Without a shallower neighbour, a chain of any length stays.
                    if (lower && int(chain.size()) < std::max(6, b * b)) {
                        for (End* e : chain) {
                            if (e->trim == b)
                                e->trim = b - 1;
                        }
                    }
                    for (End* e : chain)
                        e->seen = true;
                }
            }
            // Wiping the marks lets the other side and the next level seed afresh. At level 1 they
            // stay, so an end already taken in by a chain from the start side does not seed again.
            if (b > 1) {
                for (Line& line : lines)
                    for (auto& v : line.ends)
                        for (End& e : v)
                            e.seen = false;
            }
        }
    }
}

// Trim grids: x pass ends in rows, y pass ends in columns, at the pixel of the end.
void ToGrids(const std::vector<Line>& rows, const std::vector<Line>& cols, Grid& rs, Grid& re,
             Grid& cs, Grid& ce) {
    // Starts and ends need separate grids because a run of one pixel is both at once.
    for (int y = 0; y < int(rows.size()); ++y) {
        for (const End& e : rows[std::size_t(y)].ends[0])
            rs.at(e.pos, y) = int8_t(e.trim);
        for (const End& e : rows[std::size_t(y)].ends[1])
            re.at(e.pos, y) = int8_t(e.trim);
    }
    for (int x = 0; x < int(cols.size()); ++x) {
        for (const End& e : cols[std::size_t(x)].ends[0])
            cs.at(x, e.pos) = int8_t(e.trim);
        for (const End& e : cols[std::size_t(x)].ends[1])
            ce.at(x, e.pos) = int8_t(e.trim);
    }
}

// The straight edge length that Corners demands for a trim: 1 gives 2, 2 gives 3 and 3 gives 5.
int Ceil15(int t) {
    return int(std::ceil(1.5 * t));
}

// The blocks of the inner corner map, as a bitmap.
Layer Corners(const Grid& rs, const Grid& re, const Grid& cs, const Grid& ce, int W, int H) {
    // Where a vertical and a horizontal edge meet in an inner corner, the row trims and column
    // trims stop short of a block between them. That block is filled only if both edges run
    // straight with a constant trim.
    Layer map(W, H);
    auto fill = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                map.Set(x, y);
    };
    // Does grid g hold `trim` at every (x, y) with x in [x0, x1], y in [y0, y1]?
    auto all = [](const Grid& g, int x0, int x1, int y0, int y1, int trim) {
        // A stretch that leaves the bitmap fails as a whole, so a corner too close to the border
        // gets no block.
        if (x0 < 0 || y0 < 0 || x1 >= g.w || y1 >= g.h)
            return false;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (g.get(x, y) != trim)
                    return false;
        return true;
    };
    for (int c = 0; c <= W - 2; ++c) {
        for (int r = 0; r < H; ++r) {
            const int ts = cs.get(c, r);
            if (ts > 0) {
                // A row run ends at (c - 1, r - 1) and a column run starts at (c, r). With ts = 2
                // and h1 = 3, the 3 rows above r must end with trim 3 and the 5 columns from c
                // must start with trim 2; the block is then columns c - 3 to c - 1 in rows r and r
                // + 1.
                const int h1 = re.get(c - 1, r - 1);
                if (h1 > 0 && all(re, c - 1, c - 1, r - Ceil15(ts), r - 1, h1) &&
                    all(cs, c, c + Ceil15(h1) - 1, r, r, ts))
                    fill(std::max(0, c - h1), c - 1, r, std::min(H, r + ts) - 1);
                // The mirror image: the row run starts to the right, and the block covers columns
                // c + 1 to c + h2.
                const int h2 = rs.get(c + 1, r - 1);
                if (h2 > 0 && all(cs, c - Ceil15(h2) + 1, c, r, r, ts) &&
                    all(rs, c + 1, c + 1, r - Ceil15(ts), r - 1, h2))
                    fill(c + 1, std::min(W, c + h2 + 1) - 1, r, std::min(H, r + ts) - 1);
            }
            // Both cases upside down: the column run ends at r, so the straight rows lie below it
            // and the block grows upwards.
            const int te = ce.get(c, r);
            if (te > 0) {
                const int h1 = re.get(c - 1, r + 1);
                if (h1 > 0 && all(ce, c, c + Ceil15(h1) - 1, r, r, te) &&
                    all(re, c - 1, c - 1, r + 1, r + Ceil15(te), h1))
                    fill(std::max(0, c - h1), c - 1, std::max(0, r - te + 1), r);
                const int h2 = rs.get(c + 1, r + 1);
                if (h2 > 0 && all(ce, c - Ceil15(h2) + 1, c, r, r, te) &&
                    all(rs, c + 1, c + 1, r + 1, r + Ceil15(te), h2))
                    fill(c + 1, std::min(W, c + h2 + 1) - 1, std::max(0, r - te + 1), r);
            }
        }
    }
    return map;
}

// An empty table gives 0, which Correct takes as nothing to do if the other table gives 0 too.
int FirstValue(const PixOffLut& lut) {
    return lut.count > 0 ? lut.values[0] : 0;
}

// Gives back pixels to short runs of `target` along rows (dir 0) or columns.
void Correct(Layer& target, const Layer& removedAll, const Layer& removedCross, int m, int dir) {
    if (m <= 0)
        return;
    const int lines = dir == 0 ? target.height : target.width;
    const int length = dir == 0 ? target.width : target.height;
    auto px = [&](int a, int j) { return dir == 0 ? target.Get(a, j) : target.Get(j, a); };
    // Only pixels removed by this direction alone may come back; those the cross direction removed
    // as well stay out.
    auto ok = [&](int a, int j) {
        if (a < 0 || a >= length)
            return false;
        const int x = dir == 0 ? a : j;
        const int y = dir == 0 ? j : a;
        return removedAll.Get(x, y) && !removedCross.Get(x, y);
    };
    for (int j = 0; j < lines; ++j) {
        // All runs of the line are measured before a pixel is set, so what one run gets back
        // cannot lengthen its neighbour.
        std::vector<std::pair<int, int>> runs;
        for (int a = 0; a < length;) {
            if (!px(a, j)) {
                ++a;
                continue;
            }
            int b = a;
            while (b + 1 < length && px(b + 1, j))
                ++b;
            runs.push_back({a, b});
            a = b + 1;
        }
        std::vector<int> giveBack;
        for (auto [a, b] : runs) {
            // Each side may supply the whole shortfall: a run of 2 with m = 5 can gain 3 pixels on
            // both sides and reach 8. A side stops at its first refused pixel, which keeps the run
            // in one piece.
            const int need = m - (b - a + 1);
            if (need <= 0)
                continue;
            for (int i = 1; i <= need && ok(a - i, j); ++i)
                giveBack.push_back(a - i);
            for (int i = 1; i <= need && ok(b + i, j); ++i)
                giveBack.push_back(b + i);
        }
        for (int a : giveBack) {
            if (dir == 0)
                target.Set(a, j);
            else
                target.Set(j, a);
        }
    }
}

} // namespace

OracleResult OracleOffset(const Layer& src, const Layer* other, const PixOffJob& job) {
    const int W = src.width;
    const int H = src.height;
    // The margins are cleared in a copy, so runs end at least one pixel inside the bitmap; src is
    // still needed to restore them.
    Layer s = src;
    for (int x = 0; x < W; ++x) {
        s.Set(x, 0, false);
        s.Set(x, H - 1, false);
    }
    for (int y = 0; y < H; ++y) {
        s.Set(0, y, false);
        s.Set(W - 1, y, false);
    }

    std::vector<Line> rows = FindEnds(s, other, job, 0);
    std::vector<Line> cols = FindEnds(s, other, job, 1);
    if (job.comp_options & 1) {
        Blobs(rows, job.matte_lut_x, job.glossy_lut_x);
        Blobs(cols, job.matte_lut_y, job.glossy_lut_y);
    }
    Grid rs(W, H), re(W, H), cs(W, H), ce(W, H);
    ToGrids(rows, cols, rs, re, cs, ce);

    Layer removedX(W, H), removedY(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // The max turns -1, no run end, into zero steps. As a trim never exceeds its run, the
            // pixels set here stay inside the bitmap.
            for (int i = 0; i < std::max(rs.get(x, y), 0); ++i)
                removedX.Set(x + i, y);
            for (int i = 0; i < std::max(re.get(x, y), 0); ++i)
                removedX.Set(x - i, y);
            for (int i = 0; i < std::max(cs.get(x, y), 0); ++i)
                removedY.Set(x, y + i);
            for (int i = 0; i < std::max(ce.get(x, y), 0); ++i)
                removedY.Set(x, y - i);
        }
    }
    Layer corners(W, H);
    if (job.comp_options & 2) {
        corners = Corners(rs, re, cs, ce, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (corners.Get(x, y) && s.Get(x, y)) {
                    // Entering corner pixels in both masks stops either pass of Correct from
                    // giving them back.
                    removedX.Set(x, y);
                    removedY.Set(x, y);
                }
    }
    Layer target = AndNot(AndNot(AndNot(s, removedX), removedY), corners);
    if (job.comp_options & 4) {
        const Layer removedAll = Or(removedX, removedY);
        // The row pass changes target in place, so the column pass already measures runs with the
        // returned pixels.
        Correct(target, removedAll, removedY,
                std::max(FirstValue(job.matte_lut_x), FirstValue(job.glossy_lut_x)), 0);
        Correct(target, removedAll, removedX,
                std::max(FirstValue(job.matte_lut_y), FirstValue(job.glossy_lut_y)), 1);
    }

    OracleResult out;
    // Taken from s, whose margins are clear, so margin pixels cannot show up as removed.
    out.removed = AndNot(s, target);
    out.offset = target;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            if ((x == 0 || y == 0 || x == W - 1 || y == H - 1) && src.Get(x, y))
                out.offset.Set(x, y);
        }
    }
    return out;
}

} // namespace pixtest
