#pragma once
// Independent references for the pixel offsetter's passes, for layers made of
// axis-aligned model rectangles (walls) with support and air around them.
//
// Each reference works pixel by pixel along rows and columns from what the
// passes promise (band widths from the support and depth ramps, vacancies at
// the middle of thin walls, air gaps shared between facing edges); none uses
// the offsetter's rays, sectors or tables. They assume what the test layouts
// keep: rectangles do not touch, no other model lies within the search depth
// of a rectangle's corner rows, and depths stay more than 0.001 mm away from
// the band widths they are compared with.
//
// Also here: layers drawn from text pictures, 1-bit bitmaps written
// independently of the offsetter, and the feeding of contours in the order the
// slice manager uses. Shared by the tests and the benchmark.
#include "PixelOffsetter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace pixref {

struct Grid {
    int width = 0, height = 0;
    std::vector<uint8_t> cells;

    Grid() = default;
    Grid(int w, int h) : width(w), height(h), cells(std::size_t(w) * std::size_t(h), 0) {}
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    uint8_t& At(int x, int y) { return cells[std::size_t(y) * width + x]; }
    uint8_t At(int x, int y) const { return cells[std::size_t(y) * width + x]; }
    bool Set(int x, int y) const { return Inside(x, y) && At(x, y) != 0; }
    int Count() const {
        int n = 0;
        for (uint8_t c : cells)
            n += c != 0;
        return n;
    }
    bool operator==(const Grid&) const = default;
};

// A layer: model, support in the receiving bitmap, support in the merged bitmap.
struct Layer {
    Grid model, support, merged;
    Layer() = default;
    Layer(int w, int h) : model(w, h), support(w, h), merged(w, h) {}
    int Width() const { return model.width; }
    int Height() const { return model.height; }
    bool IsSupport(int x, int y) const { return support.Set(x, y) || merged.Set(x, y); }
};

struct Rect {
    int x0, y0, x1, y1; // pixels, half-open
};

// Picture rows top first: '#' model, 's' support, 'g' support in the merged
// bitmap, '@' model and support at once, '.' empty. Columns right of the text
// (the row padding) stay empty.
inline Layer FromPicture(const std::vector<std::string>& rows, int width) {
    const int height = int(rows.size());
    Layer layer(width, height);
    for (int r = 0; r < height; ++r) {
        const int y = height - 1 - r;
        for (int x = 0; x < int(rows[std::size_t(r)].size()) && x < width; ++x) {
            const char c = rows[std::size_t(r)][std::size_t(x)];
            layer.model.At(x, y) = c == '#' || c == '@';
            layer.support.At(x, y) = c == 's' || c == '@';
            layer.merged.At(x, y) = c == 'g';
        }
    }
    return layer;
}

// Text of a layer for failure messages, top row first: '#' model, 'o' moved or
// vacancy, 'x' cleared, 's' support, '.' empty.
inline std::string Picture(const Grid& model, const Grid& support, const Grid* marked = nullptr,
                           char markChar = 'o') {
    std::string out;
    for (int y = model.height - 1; y >= 0; --y) {
        for (int x = 0; x < model.width; ++x) {
            char c = '.';
            if (marked && marked->At(x, y))
                c = markChar;
            else if (model.At(x, y))
                c = '#';
            else if (support.At(x, y))
                c = 's';
            out += c;
        }
        out += '\n';
    }
    return out;
}

// 1 bit a pixel, leftmost pixel in the most significant bit, rows of width / 8 bytes.
// Rows of a picture drawn as filled rectangles, later ones over earlier ones.
struct Fill {
    char c;
    Rect r;
};
inline std::vector<std::string> Draw(int width, int height, const std::vector<Fill>& fills) {
    std::vector<std::string> rows(std::size_t(height), std::string(std::size_t(width), '.'));
    for (const Fill& f : fills)
        for (int y = std::max(f.r.y0, 0); y < std::min(f.r.y1, height); ++y)
            for (int x = std::max(f.r.x0, 0); x < std::min(f.r.x1, width); ++x)
                rows[std::size_t(height - 1 - y)][std::size_t(x)] = f.c;
    return rows;
}

// A rectangle of model with support rings of `ring` pixels on the given sides.
inline std::vector<std::string> Square(int w, int h, Rect model, int ring, bool left, bool right,
                                       bool below, bool above, char support = 's') {
    std::vector<Fill> fills;
    if (left)
        fills.push_back({support, {model.x0 - ring, model.y0, model.x0, model.y1}});
    if (right)
        fills.push_back({support, {model.x1, model.y0, model.x1 + ring, model.y1}});
    if (below)
        fills.push_back({support,
                         {model.x0 - (left ? ring : 0), model.y0 - ring,
                          model.x1 + (right ? ring : 0), model.y0}});
    if (above)
        fills.push_back({support,
                         {model.x0 - (left ? ring : 0), model.y1, model.x1 + (right ? ring : 0),
                          model.y1 + ring}});
    fills.push_back({'#', model});
    return Draw(w, h, fills);
}

// The same row repeated.
inline std::vector<std::string> Rows(const std::string& row, int count) {
    return std::vector<std::string>(std::size_t(count), row);
}

inline std::vector<uint8_t> ToBits(const Grid& g) {
    std::vector<uint8_t> bits(std::size_t(g.width) * g.height / 8, 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.At(x, y))
                bits[(std::size_t(y) * g.width + x) / 8] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

inline Grid FromBits(const std::vector<uint8_t>& bits, int width, int height) {
    Grid g(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            g.At(x, y) = (bits[(std::size_t(y) * width + x) / 8] >> (7 - x % 8)) & 1;
    return g;
}

// Bounding boxes of the 4-connected model regions (each must be a rectangle).
inline std::vector<Rect> ModelRectangles(const Grid& model) {
    std::vector<Rect> rects;
    Grid seen(model.width, model.height);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < model.height; ++y)
        for (int x = 0; x < model.width; ++x) {
            if (!model.At(x, y) || seen.At(x, y))
                continue;
            Rect r{x, y, x + 1, y + 1};
            stack.assign(1, {x, y});
            seen.At(x, y) = 1;
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                r = {std::min(r.x0, cx), std::min(r.y0, cy), std::max(r.x1, cx + 1),
                     std::max(r.y1, cy + 1)};
                const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (auto& s : d) {
                    const int nx = cx + s[0], ny = cy + s[1];
                    if (model.Set(nx, ny) && !seen.At(nx, ny)) {
                        seen.At(nx, ny) = 1;
                        stack.push_back({nx, ny});
                    }
                }
            }
            rects.push_back(r);
        }
    return rects;
}

struct Point {
    double x, y;
};
using Contour = std::vector<Point>;

// Counter-clockwise outline of a rectangle on pixel boundaries, in mm.
inline Contour RectangleContour(const Rect& r, double px, double py) {
    return {{r.x0 * px, r.y0 * py},
            {r.x1 * px, r.y0 * py},
            {r.x1 * px, r.y1 * py},
            {r.x0 * px, r.y1 * py}};
}

inline std::vector<Contour> RectangleContours(const Grid& model, double px, double py) {
    std::vector<Contour> contours;
    for (const Rect& r : ModelRectangles(model))
        contours.push_back(RectangleContour(r, px, py));
    return contours;
}

// The arguments of PixelOffsetter::Init.
struct InitArgs {
    int width = 0, height = 0;
    double px = 0.05, py = 0.05;
    double band = 0.17, depthLow = 0.2, depthHigh = 0.4, supportLow = 0.1, supportHigh = 0.3;
    double step = 0.1, minRemainSupport = 0.1, airGap = 0.1;
    std::vector<std::pair<double, double>> vacancy; // (width, size) pairs, ending with size 0
    double borderDist = 0, maxSupportDepth = 0;
};

// The defaults over the whole of `layer` with pixels of px x py mm.
inline InitArgs ArgsFor(const Layer& layer, double px, double py) {
    InitArgs s;
    s.width = layer.Width();
    s.height = layer.Height();
    s.px = px;
    s.py = py;
    return s;
}

inline int Init(PixelOffsetter& o, const InitArgs& s) {
    double dist[PixelOffsetter::kVacancyPairs] = {}, size[PixelOffsetter::kVacancyPairs] = {};
    for (std::size_t i = 0; i < s.vacancy.size() && i < std::size(dist); ++i) {
        dist[i] = s.vacancy[i].first;
        size[i] = s.vacancy[i].second;
    }
    const bool table = !s.vacancy.empty();
    return o.Init(s.width, s.height, s.px, s.py, s.band, s.depthLow, s.depthHigh, s.supportLow,
                  s.supportHigh, s.step, s.minRemainSupport, s.airGap, table ? dist : nullptr,
                  table ? size : nullptr, s.borderDist, s.maxSupportDepth, 1);
}

enum class Pass { Outline, Vacancy, Trim };

// One pass as the slice manager runs it: the outline pass feeds the contours
// twice (pass index 0, then 1) before its end call.
inline void RunPass(PixelOffsetter& offsetter, Pass pass, const std::vector<Contour>& contours,
                    uint8_t* model, uint8_t* receiving, uint8_t* merged) {
    offsetter.BeginSlice(model, receiving, merged);
    const int feeds = pass == Pass::Outline ? 2 : 1;
    for (int feed = 0; feed < feeds; ++feed)
        for (const Contour& c : contours) {
            const int n = int(c.size());
            for (int i = 0; i <= n; ++i) {
                const Point a = c[std::size_t(i % n)], b = c[std::size_t((i + 1) % n)];
                const bool first = i == 0, end = i == n;
                switch (pass) {
                case Pass::Outline:
                    offsetter.OutlineEdge(a.x, a.y, b.x, b.y, first, end, feed, false);
                    break;
                case Pass::Vacancy:
                    offsetter.VacancyEdge(a.x, a.y, b.x, b.y, first, end, feed);
                    break;
                case Pass::Trim:
                    offsetter.TrimEdge(a.x, a.y, b.x, b.y, first, end, feed);
                    break;
                }
            }
        }
    switch (pass) {
    case Pass::Outline:
        offsetter.EndOutline();
        break;
    case Pass::Vacancy:
        offsetter.EndVacancy();
        break;
    case Pass::Trim:
        offsetter.EndTrim();
        break;
    }
}

// The three bitmaps of a layer after a pass.
struct Result {
    Grid model, receiving, merged;
};

inline Result RunOnLayer(PixelOffsetter& o, Pass pass, const Layer& layer,
                         const std::vector<Contour>& contours) {
    auto m = ToBits(layer.model), r = ToBits(layer.support), g = ToBits(layer.merged);
    RunPass(o, pass, contours, m.data(), r.data(), g.data());
    const int w = layer.Width(), h = layer.Height();
    return {FromBits(m, w, h), FromBits(r, w, h), FromBits(g, w, h)};
}

// ---------------------------------------------------------------------------
// Outline pass

struct OutlineParams {
    double px, py;
    double band;                    // outline band, mm
    double depthLow, depthHigh;     // model-depth ramp
    double supportLow, supportHigh; // outside-support ramp
};

// The model pixels the outline pass moves. Each side of a rectangle (a run end
// along a row or column whose outer neighbour lies inside the image) acts on
// the pixels of its run: with w = band scaled by the support width beyond the
// side and c = w scaled by the wall's depth, the pixels within c move; beyond c
// and up to the protected depth they keep their place (up to the band when c
// is 0, or when the wall reaches the band's last pixel; else up to w). A pixel
// moves when a side moves it and no side keeps it.
inline Grid ReferenceOutlineMoved(const Layer& layer, const OutlineParams& p) {
    const int w = layer.Width(), h = layer.Height();
    Grid moved(w, h);
    auto ramp = [](double v, double lo, double hi) {
        return std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
    };
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!layer.model.At(x, y))
                continue;
            bool moves = false, keeps = false;
            for (auto& d : dirs) {
                const double a = d[0] != 0 ? p.px : p.py;
                int ex = x, ey = y;
                while (layer.model.Set(ex + d[0], ey + d[1])) {
                    ex += d[0];
                    ey += d[1];
                }
                const int ox = ex + d[0], oy = ey + d[1];
                if (!layer.model.Inside(ox, oy))
                    continue; // a side on the image border is no edge
                int supportCount = 0;
                for (int sx = ox, sy = oy; layer.model.Inside(sx, sy) && layer.IsSupport(sx, sy) &&
                                           !layer.model.At(sx, sy);
                     sx += d[0], sy += d[1])
                    ++supportCount;
                int run = 1;
                for (int rx = ex - d[0], ry = ey - d[1]; layer.model.Set(rx, ry);
                     rx -= d[0], ry -= d[1])
                    ++run;
                const double bandW = p.band * ramp(supportCount * a, p.supportLow, p.supportHigh);
                const double wall = std::min(run * a, p.depthHigh);
                const double c =
                    wall < p.depthLow ? 0 : bandW * ramp(wall, p.depthLow, p.depthHigh);
                const double depth = (std::abs(ex - x) + std::abs(ey - y) + 1) * a;
                const int bandPixels = int(std::floor((p.band + 0.00001) / a));
                const bool wallReachesBand = run >= bandPixels;
                double keepTo = 0;
                if (c < 0.001)
                    keepTo = p.band + 0.00001;
                else
                    keepTo =
                        std::max(wallReachesBand ? bandPixels * a : 0.0, c < bandW ? bandW : 0.0);
                if (c >= 0.001 && depth <= c)
                    moves = true;
                else if (depth <= keepTo)
                    keeps = true;
            }
            moved.At(x, y) = moves && !keeps;
        }
    return moved;
}

// ---------------------------------------------------------------------------
// Vacancy pass

struct VacancyParams {
    double px, py;
    std::vector<std::pair<double, double>> table; // (wall width, vacancy size), ending with size 0
    double borderDist;
    double maxSupportDepth;
    double step = 0.1;
};

inline double VacancySize(const VacancyParams& p, double width) {
    if (p.table.empty() || width <= p.table.front().first)
        return 0;
    for (std::size_t k = 0; k + 1 < p.table.size(); ++k)
        if (width > p.table[k].first && width <= p.table[k + 1].first)
            return p.table[k].second;
    return 0;
}

// Every pixel within the border distance of (x, y) inside the image is model.
inline bool BorderInModel(const Layer& layer, const VacancyParams& p, int x, int y) {
    const int a = int(p.borderDist / p.px) + 1, b = int(p.borderDist / p.py) + 1;
    for (int j = -b; j <= b; ++j)
        for (int i = -a; i <= a; ++i) {
            if ((i == 0 && j == 0) || std::hypot(i * p.px, j * p.py) > p.borderDist)
                continue;
            if (layer.model.Inside(x + i, y + j) && !layer.model.At(x + i, y + j))
                return false;
        }
    return true;
}

// The vacancy pixels of vertical walls whose rows hold an odd number of
// pixels. Across each row of a wall both edges measure the wall: when its
// width lies in the table's range (and, with a maximum support depth, the wall
// and the support beside it stand free and no deeper than it) up to four
// pixels at the middle become vacancies, each only while the vacancy stays
// within the table's size. The row is then completed to trunc((size + 0.1 px)
// / px) pixels, visiting the middle, left, right, further left, ... Every
// vacancy needs model all around within the border distance.
inline Grid ReferenceVacancies(const Layer& layer, const VacancyParams& p) {
    const int w = layer.Width(), h = layer.Height();
    Grid vac(w, h);
    const double minPixel = std::min(p.px, p.py);
    const double vacMin = 0.999 * p.table.front().first, vacMax = 1.001 * p.table.back().first;
    const int wallSearch = int(vacMax / minPixel + 3);
    const int vacMinPx = int(vacMin / p.px + 0.8), vacMaxPx = int(vacMax / p.px + 0.8);
    const int maxSupportPx = int(p.maxSupportDepth / p.px + 0.8);
    const int clearPx = int(p.maxSupportDepth / minPixel + 3);
    const float stepF = float(p.step);
    auto material = [&](int x, int y) { return layer.model.At(x, y) || layer.IsSupport(x, y); };
    // Last material column beyond the wall end, or -1 when the material goes on.
    auto freeEnd = [&](int y, int from, int dir, int& last) {
        last = from;
        int empty = 0;
        for (int n = 1; n <= clearPx; ++n) {
            const int x = from + dir * n;
            if (x < 0 || x >= w)
                return true;
            if (material(x, y)) {
                last = x;
                empty = 0;
            } else {
                const double stretch = ++empty * p.px;
                if (stretch * stretch > double(stepF * stepF))
                    return true;
            }
        }
        return false;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            if (!layer.model.At(x, y)) {
                ++x;
                continue;
            }
            const int q = x;
            while (x < w && layer.model.At(x, y))
                ++x;
            const int pEnd = x, j = pEnd - q, r = (q + pEnd) / 2;
            std::vector<bool> mark(std::size_t(j), false);
            // Edge measurement.
            const double width = j >= 2 ? j * p.px : 0;
            bool standsFree = true;
            if (p.maxSupportDepth > 0) {
                int left = 0, right = 0;
                standsFree = freeEnd(y, q, -1, left) && freeEnd(y, pEnd - 1, 1, right) &&
                             (right - left + 1) * p.px <= p.maxSupportDepth;
            }
            if (j < wallSearch && width >= vacMin && width <= vacMax && standsFree) {
                const double size = VacancySize(p, width);
                int e = 0;
                while (e < 4 && (e + 1) * p.px <= size)
                    ++e;
                const int half = e >= 4 ? 2 : (e >= 2 ? 1 : 0);
                for (int k = -half; k <= half && e > 0; ++k)
                    if (BorderInModel(layer, p, r + k, y))
                        mark[std::size_t(r + k - q)] = true;
            }
            // Completion of the row.
            int jj = j;
            bool keep = jj >= vacMinPx && jj <= vacMaxPx;
            if (keep && maxSupportPx > 0) {
                for (int s = q - 1; s >= 0 && jj <= maxSupportPx && layer.IsSupport(s, y); --s)
                    ++jj;
                for (int s = pEnd; s < w && jj <= maxSupportPx && layer.IsSupport(s, y); ++s)
                    ++jj;
                keep = jj <= maxSupportPx;
            }
            if (keep) {
                const int wanted = int((VacancySize(p, (jj + 0.01) * p.px) + 0.1 * p.px) / p.px);
                int have = 0;
                for (bool b : mark)
                    have += b;
                for (int k = 0, placed = 0; placed < wanted - have && k < 2 * j + 2; ++k) {
                    const int cx = r + ((k + 1) / 2) * (k % 2 ? -1 : 1);
                    if (cx < q || cx >= pEnd || mark[std::size_t(cx - q)])
                        continue;
                    ++placed;
                    if (BorderInModel(layer, p, cx, y))
                        mark[std::size_t(cx - q)] = true;
                }
            }
            for (int k = 0; k < j; ++k)
                vac.At(q + k, y) = mark[std::size_t(k)];
        }
    return vac;
}

// ---------------------------------------------------------------------------
// Air-gap pass

struct GapParams {
    double px, py;
    double gap;
    double minSupport;
};

// The support pixels the air-gap pass clears: from every model pixel B at a
// side of a rectangle, outward along the row or column: the support must
// reach past the gap (plus half a pixel), else nothing; a model pixel F met
// over support before minSupport + 2 gap shares the gap: each side clears
// (|BF| - minSupport) / 2, nothing when |BF| <= minSupport; otherwise the gap.
inline Grid ReferenceGapCleared(const Layer& layer, const GapParams& p) {
    const int w = layer.Width(), h = layer.Height();
    Grid cleared(w, h);
    const double search = p.gap + std::min(p.px, p.py) / 2;
    const double shareLimit = p.minSupport + 2 * p.gap;
    const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!layer.model.At(x, y))
                continue;
            for (auto& d : dirs) {
                if (!layer.model.Inside(x + d[0], y + d[1]) || layer.model.At(x + d[0], y + d[1]))
                    continue;
                const double a = d[0] != 0 ? p.px : p.py;
                double band = p.gap;
                bool none = false;
                for (int k = 1;; ++k) {
                    const int qx = x + k * d[0], qy = y + k * d[1];
                    if (!layer.model.Inside(qx, qy))
                        break;
                    const double dist = k * a;
                    const bool support = layer.IsSupport(qx, qy) && !layer.model.At(qx, qy);
                    if (dist <= search) {
                        if (!support) {
                            none = true;
                            break;
                        }
                        continue;
                    }
                    if (dist >= shareLimit)
                        break;
                    if (support)
                        continue;
                    if (layer.model.At(qx, qy)) {
                        if (dist <= p.minSupport)
                            none = true;
                        else
                            band = (dist - p.minSupport) / 2;
                    }
                    break;
                }
                if (none)
                    continue;
                for (int k = 1; k * a <= band; ++k) {
                    const int qx = x + k * d[0], qy = y + k * d[1];
                    if (!layer.model.Inside(qx, qy))
                        break;
                    cleared.At(qx, qy) = 1;
                }
            }
        }
    return cleared;
}

} // namespace pixref
