// Model thickening: every wall of the upper map (or of the vertical map, the
// steep overhangs) is pushed outwards by the thickening distance up to the
// wall's height, so support surrounds the model sideways; and the upright
// walls thinner than a maximum thickness are widened towards their open sides.
//
// Cells are taken per height from the top down through the height lists;
// cells whose eight neighbours already reach their height are skipped before
// any stamp, and octant flags leave out what neighbouring material fills.
// Decisions read a snapshot taken before the pass, so the order in which the
// stamps land never changes what is stamped.
#include "SlicerMath.h"
#include "SolidSlicer/ProcessState.h"
#include "ZBufPassProgress.h"
#include "ZBuffer.h"

#include <algorithm>
#include <cmath>

namespace {

int NonNegativePixelRadius(double mm, double pixel) {
    return std::max(int(mm / pixel + 0.000001), 0);
}

bool Inside(int row, int col, int width, int height) {
    return row >= 0 && row < height && col >= 0 && col < width;
}

} // namespace

void CZBuffer::ThickenModel(double tx, double ty, double sx, double sy, uint16_t* target,
                            float wallStart, float wallRange, float minDrop) {
    uint16_t* upper = m_pUpper.get();
    if (!target || !upper || !CanListCells() || !(m_PixelX > 0) || !(m_PixelY > 0))
        return;
    const double ratio = wallRange == 0 ? 1000.0 : (tx - wallStart) / wallRange;
    const bool graded = wallStart != 0 || wallRange != 0;
    const int ry = std::max(slicermath::RoundHalfUp(ty / m_PixelY), 0);
    const int rx = std::max(slicermath::RoundHalfUp(tx / m_PixelX), 0);
    if (rx < 1 && ry < 1)
        return;
    // Without rows to span, the stamp is the row itself, rx to each side.
    const std::vector<int> profile =
        ry == 0 ? std::vector<int>{rx} : InnerEdgeProfile(double(rx) / ry, ry);

    // The vertical map grows inside the model's column only: the upper map is
    // both its snapshot and its limit. The upper map itself is compared with a
    // copy of itself taken before the pass.
    const std::size_t n = CellCount();
    const bool limited = target != upper;
    const uint16_t* F = upper;
    std::unique_ptr<uint16_t[]> ownCopy;
    if (!limited) {
        uint16_t* copy = m_pWork.get();
        if (!copy) {
            ownCopy = std::make_unique_for_overwrite<uint16_t[]>(n);
            copy = ownCopy.get();
        }
        std::copy_n(target, n, copy);
        F = copy;
    }
    // Circles in mm per row radius, for the stamps of the vertical map.
    std::vector<std::vector<int>> circles;
    auto circle = [&](int radius) -> const int* {
        if (std::size_t(radius) >= circles.size())
            circles.resize(std::size_t(radius) + 1);
        if (circles[radius].empty())
            circles[radius] = InnerEdgeProfile(m_PixelY / m_PixelX, radius);
        return circles[radius].data();
    };
    std::vector<int> graded2D; // profile of a graded stamp on the upper map

    HeightLists lists;
    int64_t total = 0;
    BuildHeightLists(target, lists, total, 0, 0);
    CPassProgress progress(5, m_ProgressId, total);
    const std::ptrdiff_t w = m_Width;
    for (int P = int(lists.size()) - 1; P >= 1; --P) {
        if (!lists[P])
            continue;
        const SlowArray<PixLoc>& list = *lists[P];
        for (int64_t i = 0; i < list.Count(); ++i) {
            progress.Next();
            const int r = list[i].row, c = list[i].col;
            if (r == 0 || c == 0 || r == m_Height - 1 || c == m_Width - 1)
                continue;
            if (!AnyNeighbourBelow(F, r, c, uint16_t(P)))
                continue;
            int mx = rx, my = ry;
            if (graded) {
                const uint16_t* p = F + r * w + c;
                const int low =
                    std::min({p[-w - 1], p[-w], p[-w + 1], p[-1], p[1], p[w - 1], p[w], p[w + 1]});
                const double drop = (P - low) * m_LayerT;
                if (drop < minDrop)
                    continue;
                const double d = wallStart + ratio * drop;
                mx = NonNegativePixelRadius(std::min(tx, d), m_PixelX);
                my = NonNegativePixelRadius(std::min(ty, d), m_PixelY);
            }
            // Rows and columns beyond the frame are clipped by the stamp, so
            // a wall near the frame keeps its full shape inside it.
            if (mx < 1 && my < 1)
                continue;
            const uint8_t octants = OctantFlags(F, r, c, uint16_t(P));
            if (limited) {
                Stamp(r, c, my, mx, octants, circle(my), target, uint16_t(P), F, false);
            } else if (mx == rx && my == ry) {
                Stamp(r, c, my, mx, octants, profile.data(), target, uint16_t(P), nullptr, false);
            } else {
                graded2D = my == 0 ? std::vector<int>{mx} : InnerEdgeProfile(double(mx) / my, my);
                Stamp(r, c, my, mx, octants, graded2D.data(), target, uint16_t(P), nullptr, false);
            }
        }
        lists[P].reset();
    }
    if (sx > 0 || sy > 0)
        LayBaseBorder(sx, sy, F, target);
}

void CZBuffer::LayBaseBorder(double sx, double sy, const uint16_t* F, uint16_t* target) const {
    const int bx = NonNegativePixelRadius(sx, m_PixelX), by = NonNegativePixelRadius(sy, m_PixelY);
    if (bx < 1 && by < 1)
        return;
    const std::vector<int> profile = PlainProfile(bx, by);
    for (int r = by; r < m_Height - by; ++r) {
        ThrowIfCancelled();
        for (int c = bx; c < m_Width - bx; ++c)
            if (Cell(F, r, c) != 0 && AnyNeighbourBelow(F, r, c, 1))
                Stamp(r, c, by, bx, OctantFlagsNonZero(F, r, c), profile.data(), target, 1, F,
                      false);
    }
}

void CZBuffer::GrowMap(double dx, double dy, uint16_t* map, const uint16_t* block) {
    const int rx = NonNegativePixelRadius(dx, m_PixelX), ry = NonNegativePixelRadius(dy, m_PixelY);
    if (rx <= 0 || ry <= 0 || !map || !CanListCells())
        return;
    // The stamp is a circle in mm of the row radius.
    const std::vector<int> circle = InnerEdgeProfile(m_PixelY / m_PixelX, ry);
    HeightLists lists;
    int64_t total = 0;
    BuildHeightLists(map, lists, total, ry, rx);
    CPassProgress progress(5, m_ProgressId, total);
    for (int P = int(lists.size()) - 1; P >= 1; --P) {
        if (!lists[P])
            continue;
        const SlowArray<PixLoc>& list = *lists[P];
        for (int64_t i = 0; i < list.Count(); ++i) {
            progress.Next();
            const int r = list[i].row, c = list[i].col;
            const uint8_t octants = block ? OctantFlags(block, r, c, uint16_t(P)) : 0;
            const uint16_t* limit = block && Cell(block, r, c) >= P ? block : nullptr;
            Stamp(r, c, ry, rx, octants, circle.data(), map, uint16_t(P), limit, false);
        }
        lists[P].reset();
    }
}

void CZBuffer::StampPercent(int r, int c, int ry, int rx, uint8_t octants,
                            std::vector<int>& profile, uint16_t* target, uint16_t P) const {
    if (octants == 0xFF || ry < 0 || rx < 0)
        return;
    // A stamp without rows has no ratio: it is the centre row, rx to each side.
    int e = 0;
    if (ry == 0) {
        profile.assign(1, rx);
    } else {
        e = 100 * rx / ry;
        profile.resize(std::size_t(ry) + 1);
        for (int i = 0; i <= ry; ++i)
            profile[i] = slicermath::RoundHalfUp(e * std::sqrt(double(2 * ry - i) * i) / 100);
    }
    int kHi = std::min(ry, m_Height - r - 1), kLo = std::max(-ry, -r);
    if ((octants & 0x3C) == 0x3C)
        kLo = std::max(kLo, 0);
    if ((octants & 0xC3) == 0xC3)
        kHi = std::min(kHi, 0);
    for (int k = kHi; k >= kLo; --k) {
        const int half = profile[ry - std::abs(k)];
        const int lo = std::max(-half, -c), hi = std::min(half, m_Width - c - 1);
        const int d = e * std::abs(k) / 100;
        uint16_t* line = target + std::size_t(r + k) * m_Width + c;
        for (int j = lo; j <= hi; ++j)
            if (line[j] < P && (octants == 0 || !IsSkipped(octants, k, j, d)))
                line[j] = P;
    }
}

uint8_t CZBuffer::MeasureVerticalWall(const uint16_t* C, int r, int c, int H, int hL, int wX,
                                      int wY, int wD, double& f) const {
    struct Direction {
        int dRow, dCol, allowed;
        double pitch;          // mm per step
        uint8_t ahead, behind; // octants beyond the side walked forwards, backwards
    };
    const int a = std::max(1, slicermath::RoundHalfUp(m_PixelY / m_PixelX));
    const double diagonal = std::sqrt(2.0) * m_PixelY;
    const Direction directions[4] = {
        {0, 1, wX, m_PixelX, 0x60, 0x06},  // right 5 6, left 1 2
        {1, 0, wY, m_PixelY, 0x81, 0x18},  // next rows 0 7, previous rows 3 4
        {1, a, wD, diagonal, 0xC0, 0x0C},  // next right 6 7, previous left 2 3
        {1, -a, wD, diagonal, 0x03, 0x30}, // next left 0 1, previous right 4 5
    };
    auto belongs = [&](int row, int col) { return H - int(Cell(C, row, col)) < hL; };
    uint8_t octants = 0;
    f = 0;
    for (const Direction& d : directions) {
        int reach[2] = {0, 0};
        bool edge[2] = {false, false};
        for (int side = 0; side < 2; ++side) {
            const int sign = side == 0 ? 1 : -1;
            int k = 1;
            for (; k <= d.allowed + 1; ++k) {
                const int row = r + sign * k * d.dRow, col = c + sign * k * d.dCol;
                if (!Inside(row, col, m_Width, m_Height))
                    break;
                if (!belongs(row, col)) {
                    edge[side] = true;
                    break;
                }
            }
            reach[side] = k - 1;
        }
        // A side that runs on is the wall's inside: nothing is stamped there.
        if (!edge[0])
            octants |= d.ahead;
        if (!edge[1])
            octants |= d.behind;
        const int width = reach[0] + reach[1] + 1;
        if (width <= 1) {
            octants |= d.ahead | d.behind;
            continue;
        }
        if (edge[0] && edge[1])
            f = std::max(f, (d.allowed - width) * d.pitch);
    }
    return octants;
}

void CZBuffer::ThickenVerticalWalls(double tx, double ty, double maxThick, double minHeight) {
    uint16_t* upper = m_pUpper.get();
    if (!upper || !CanListCells() || !(m_LayerT > 0))
        return;
    const int rx = NonNegativePixelRadius(tx, m_PixelX), ry = NonNegativePixelRadius(ty, m_PixelY);
    const int wX = NonNegativePixelRadius(maxThick, m_PixelX),
              wY = NonNegativePixelRadius(maxThick, m_PixelY);
    const int wD = std::max(int(maxThick / m_PixelY / std::sqrt(2.0) + 0.000001), 0);
    const int hL = NonNegativePixelRadius(minHeight, m_LayerT);
    if (rx <= 0 || ry <= 0 || wX == 0)
        return;
    const std::size_t n = CellCount();
    auto C = std::make_unique_for_overwrite<uint16_t[]>(n);
    std::copy_n(upper, n, C.get());
    HeightLists lists;
    int64_t total = 0;
    BuildHeightLists(upper, lists, total, ry, rx);
    std::vector<int> profile;
    int64_t visited = 0;
    for (int H = int(lists.size()) - 1; H >= std::max(hL + 1, 1); --H) {
        if (!lists[H])
            continue;
        const SlowArray<PixLoc>& list = *lists[H];
        for (int64_t i = 0; i < list.Count(); ++i) {
            if (visited++ % 1000 == 0)
                ThrowIfCancelled();
            const int r = list[i].row, c = list[i].col;
            double f = 0;
            const uint8_t octants = MeasureVerticalWall(C.get(), r, c, H, hL, wX, wY, wD, f);
            // Six or more skipped octants in a row from the first: the wall is
            // open only in a sliver, and that side is left as it is.
            int k = 0;
            for (unsigned v = octants; k < 6 && (v & 3); ++k)
                v >>= 1;
            if (k == 6 && (octants & 0x81))
                continue;
            StampPercent(r, c, NonNegativePixelRadius(f, m_PixelY),
                         NonNegativePixelRadius(f, m_PixelX), octants, profile, upper, uint16_t(H));
        }
        lists[H].reset();
    }
}
