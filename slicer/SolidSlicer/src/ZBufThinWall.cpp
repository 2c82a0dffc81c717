// Model thickening that keeps thin walls free.
//
// Plain model thickening raises the column around every wall to the wall's
// height, which buries a thin fin in support up to its top. Here the upper map
// is first searched for thin walls: cells from which, along at least three of
// the row, the column and the two diagonals, the material drops by more than
// 20 layers on both sides within the thin-wall width. Such a cell gets a
// thin-wall level (the layer just above the higher of the two sides), and the
// thickening around it stops at that level:
//
//        fin                      fin
//        | |                      | |
//        | |        becomes       | |
//     ___| |___                ...| |...   <- one layer of support at the
//    |_________|              |_________|      fin's foot, not up to its top
//
// Thin-wall levels are spread by the clean distance and one pixel, the
// rims of the model are rebuilt as seeds (at their thin-wall level where they
// have one), grown by the thickening, and the model is laid back over them.
#include "SlicerMath.h"
#include "ZBufPassProgress.h"
#include "ZBuffer.h"

#include <algorithm>
#include <cmath>

namespace {

// A wall counts as thin only when it stands more than this many layers above
// the material on both sides.
constexpr int kThinWallDrop = 20;

} // namespace

// The parameters of the thin-wall check, in pixels and layers.
struct CZBuffer::ThinWallCheck {
    int tX, tY, tD; // thin-wall width along rows, columns, diagonal steps
    int aspect;     // columns per row of a diagonal step
    int wallLayers; // height of a wall standing on an overhang
    int thinLayers; // the thin-wall width in layers
};

CZBuffer::LineLevel CZBuffer::ThinLineLevel(const uint16_t* map, int r, int c, int dr, int dc,
                                            int window, int wallLayers) const {
    const int v = Cell(map, r, c);
    const uint16_t* work = m_pLower;
    auto inside = [&](int row, int col) {
        return row >= 0 && row < m_Height && col >= 0 && col < m_Width;
    };
    // Side 0 walks along (dr, dc), side 1 against it.
    int reach[2] = {0, 0}, minimum[2] = {v, v}, at[2] = {0, 0};
    bool ended[2] = {false, false}, zeroed[2] = {false, false};
    int opposite[2];
    for (int s = 0; s < 2; ++s) {
        const int sign = s == 0 ? 1 : -1;
        const int row = r - sign * dr, col = c - sign * dc;
        opposite[s] = inside(row, col) ? Cell(map, row, col) : 0;
    }
    auto step = [&](int s) {
        const int sign = s == 0 ? 1 : -1, k = reach[s] + 1;
        const int row = r + sign * k * dr, col = c + sign * k * dc;
        if (!inside(row, col)) {
            ended[s] = true;
            return;
        }
        reach[s] = k;
        const int value = Cell(map, row, col);
        if (value < minimum[s]) {
            minimum[s] = value;
            at[s] = k;
        }
        // The cell is the top of a wall whose other side hardly drops, and
        // this side reaches material hanging at or above the cell's top: the
        // wall stands on an overhang's edge, not free.
        if (v - opposite[s] < wallLayers && work && Cell(work, row, col) >= v) {
            ended[s] = zeroed[s] = true;
            minimum[s] = 0;
            at[s] = k;
        }
    };
    // A wall of `window` cells and the cell beyond it on each side.
    const int budget = std::max(window, 0) + 1;
    auto room = [&] { return reach[0] + reach[1] < budget; };
    while (room() && !(ended[0] && ended[1])) {
        if (!ended[0])
            step(0);
        while (room() && !ended[1] && (ended[0] || minimum[1] > minimum[0]))
            step(1);
    }
    const int high = std::max(minimum[0], minimum[1]);
    LineLevel line;
    line.level = high == 0 && (zeroed[0] || zeroed[1]) ? 0 : high + 1;
    auto foot = [&](int s) { return at[s] ? at[s] : reach[s] + 1; };
    line.width = foot(0) + foot(1) - 1;
    return line;
}

int CZBuffer::ThinWallLevel(const uint16_t* map, int r, int c, const ThinWallCheck& p) const {
    const int v = Cell(map, r, c);
    const LineLevel row = ThinLineLevel(map, r, c, 0, 1, p.tX, p.wallLayers);
    const LineLevel column = ThinLineLevel(map, r, c, 1, 0, p.tY, p.wallLayers);
    if (row.level >= v - kThinWallDrop && column.level >= v - kThinWallDrop)
        return v;
    LineLevel first = ThinLineLevel(map, r, c, 1, p.aspect, p.tY, p.wallLayers);
    LineLevel second = ThinLineLevel(map, r, c, 1, -p.aspect, p.tY, p.wallLayers);
    // A diagonal wider than its window while the other is not is running
    // along a wall rather than across it.
    if (std::abs(first.width - second.width) > 2) {
        if (first.width > p.tD)
            first.level = v;
        if (second.width > p.tD)
            second.level = v;
    }
    int levels[4] = {row.level, column.level, first.level, second.level};
    std::sort(levels, levels + 4);
    return levels[1];
}

void CZBuffer::ThickenModelStyle1(double tx, double ty, double sx, double sy, double thinWidth,
                                  double wallHeight, double clean) {
    uint16_t* upper = m_pUpper.get();
    if (!upper || !CanListCells() || !(m_PixelX > 0) || !(m_PixelY > 0) || !(m_LayerT > 0))
        return;
    const int rx = slicermath::RoundHalfUp(tx / m_PixelX),
              ry = slicermath::RoundHalfUp(ty / m_PixelY);
    if (rx < 1 || ry < 1)
        return;
    clean = std::min(clean, tx);
    const int top = m_LayerCount + 1;
    ThinWallCheck p;
    p.aspect = std::max(1, slicermath::RoundHalfUp(m_PixelY / m_PixelX));
    p.tX = std::max(slicermath::RoundHalfUp(thinWidth / m_PixelX), 0);
    p.tY = std::max(slicermath::RoundHalfUp(thinWidth / m_PixelY), 0);
    p.tD = std::max(slicermath::RoundHalfUp(thinWidth / m_PixelX /
                                            std::sqrt(double(p.aspect) * p.aspect + 1.0)),
                    0);
    p.wallLayers = std::max(slicermath::RoundHalfUp(wallHeight / m_LayerT), 0);
    p.thinLayers = std::max(slicermath::RoundHalfUp(thinWidth / m_LayerT), 0);

    // Marks: top - thin-wall level, so that growing the marks (a maximum)
    // spreads the lowest level.
    const std::size_t n = CellCount();
    const int w = m_Width, h = m_Height;
    auto B = std::make_unique<uint16_t[]>(n);
    CPassProgress progress(8, m_ProgressId, int64_t(std::max(w - 2, 0)) * std::max(h - 2, 0));
    for (int r = 1; r < h - 1; ++r)
        for (int c = 1; c < w - 1; ++c) {
            progress.Next();
            const int v = Cell(upper, r, c);
            if (!AnyNeighbourBelow(upper, r, c, uint16_t(v)))
                continue;
            const int G = ThinWallLevel(upper, r, c, p);
            if (G > 0 && G < v - kThinWallDrop)
                B[std::size_t(r) * w + c] = uint16_t(top - G);
        }
    if (clean > 0)
        GrowMap(clean, clean, B.get(), nullptr);
    Dilate1(B.get());
    for (std::size_t i = 0; i < n; ++i)
        if (B[i])
            B[i] = uint16_t(top - B[i]);

    // Seeds: the rims of the model, at their thin-wall level where they have
    // one, except the rims of thin overhanging sheets and of walls standing
    // on an overhang.
    auto C = std::make_unique_for_overwrite<uint16_t[]>(n);
    std::copy_n(upper, n, C.get());
    std::fill_n(upper, n, uint16_t(0));
    const uint16_t* work = m_pLower;
    const uint16_t* vertical = m_pVertical.get();
    for (int r = 1; r < h - 1; ++r) {
        ThrowIfCancelled();
        for (int c = 1; c < w - 1; ++c) {
            const std::size_t i = std::size_t(r) * w + c;
            const int J = C[i];
            if (!AnyNeighbourBelow(C.get(), r, c, uint16_t(J)))
                continue;
            const int below = work ? work[i] : 0;
            const int steep = vertical ? vertical[i] : 0;
            bool seed = below >= J || J - below >= p.thinLayers || steep >= J;
            if (seed && steep == J && p.wallLayers > 0 &&
                !AnyNeighbourBelow(C.get(), r, c, uint16_t(std::max(J - p.wallLayers + 1, 0))))
                seed = false;
            if (!seed)
                continue;
            const int L = B[i];
            upper[i] = uint16_t(L != 0 && L < J ? L : J);
        }
    }
    GrowMap(tx, ty, upper, C.get());
    for (std::size_t i = 0; i < n; ++i)
        upper[i] = std::max(upper[i], C[i]);
    if (sx > 0 || sy > 0)
        LayBaseBorder(sx, sy, C.get(), upper);
    // Around a thin wall nothing stands above its level, except the model.
    for (std::size_t i = 0; i < n; ++i)
        if (B[i] != 0 && B[i] < upper[i])
            upper[i] = std::max(B[i], C[i]);
}
