// Support thickening: the lower map (heights of the down-facing surfaces) is
// widened around every overhang edge, so the support under an overhang grows
// sideways by the thickening distance; the thin-support variant also widens
// support walls thinner than a width that grows with their height.
//
// Cells are taken per height from the top down through the height lists, so
// only the rims of plateaus are visited. Temporary arrays live in local owners
// and go when a cancel passes through.
#include "PrepProgress.h"
#include "SlicerMath.h"
#include "ZBufPassProgress.h"
#include "ZBuffer.h"

#include <algorithm>
#include <cmath>

namespace {

// Pixel radius of a length: truncated, with a little room for a length that
// is meant to be a whole number of pixels.
// The looked-at neighbours of the filter, in order; the previous row's left
// one is left out.
constexpr int kFilterRows[7] = {-1, -1, 0, 0, 1, 1, 1};
constexpr int kFilterCols[7] = {0, 1, -1, 1, -1, 0, 1};

constexpr int kMaxFilterIterations = 26;

} // namespace

struct CZBuffer::ThinWall {
    int wRefX, wRefY, wRefD; // width at the reference height, pixels along X, Y, diagonal
    int w0X, w0Y, w0D;       // width at height 0
    int probe;               // probe depth, layers
    int ref;                 // reference height, layers
    int aspect;              // columns per row of a diagonal step
};

namespace {

// One visit of the filter to cell i. Returns the index of the other cell it
// lowered (i itself when only the cell changed), or -1 when nothing changed.
std::ptrdiff_t FilterCell(uint16_t* m, std::size_t i, int w) {
    uint16_t M = 0, S = 0;
    std::size_t at = i;
    for (int k = 0; k < 7; ++k) {
        const std::size_t n = i + std::ptrdiff_t(kFilterRows[k]) * w + kFilterCols[k];
        if (m[n] >= M) {
            S = M;
            M = m[n];
            at = n;
        }
    }
    std::ptrdiff_t changed = -1;
    if (m[i] > M) {
        m[i] = M;
        changed = std::ptrdiff_t(i);
    }
    if (m[i] == M && S > 0 && S < M) {
        m[i] = S;
        m[at] = S;
        changed = std::ptrdiff_t(at);
    }
    return changed;
}

constexpr int kTileColumns = 64;

} // namespace

void CZBuffer::FilterLower(int colMargin, int rowMargin, uint16_t* map) {
    uint16_t* m = map ? map : m_pLower;
    if (!m)
        return;
    const int w = m_Width, h = m_Height;
    // A margin of at least one keeps every looked-at neighbour inside the frame.
    const int a = std::max(colMargin, 1), b = std::max(rowMargin, 1);
    if (w - a <= a || h - b <= b)
        return;
    // A cell's outcome depends on the cells around it only. The frame is cut
    // into tiles of one row by 64 columns; a tile whose last visit changed
    // nothing, and none of whose eight neighbour tiles has changed since,
    // would change nothing again and is skipped. The stamps count events, so
    // "since" is exact: the result is that of visiting every cell.
    const int tiles = (w + kTileColumns - 1) / kTileColumns;
    auto tile = [tiles](int r, int t) { return std::size_t(r) * tiles + t; };
    std::vector<uint64_t> modified(std::size_t(h) * tiles, 0), visited(modified.size(), 0);
    uint64_t clock = 0;
    auto changedSince = [&](int r, int t, uint64_t since) {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dt = std::max(t - 1, 0); dt <= std::min(t + 1, tiles - 1); ++dt)
                if (modified[tile(r + dr, dt)] >= since)
                    return true;
        return false;
    };
    float fraction = 0;
    for (int iteration = 0; iteration < kMaxFilterIterations; ++iteration) {
        ReportPrepProgress(9, m_ProgressId, fraction);
        fraction = std::min(1.0f, fraction + 0.04f);
        bool changed = false;
        for (int r = b; r < h - b; ++r) {
            for (int t = a / kTileColumns; t * kTileColumns < w - a; ++t) {
                const uint64_t last = visited[tile(r, t)];
                if (last != 0 && !changedSince(r, t, last))
                    continue;
                visited[tile(r, t)] = ++clock;
                const int c0 = std::max(a, t * kTileColumns);
                const int c1 = std::min(w - a, (t + 1) * kTileColumns);
                for (int c = c0; c < c1; ++c) {
                    const std::size_t i = std::size_t(r) * w + c;
                    if (m[i] == 0)
                        continue;
                    const std::ptrdiff_t other = FilterCell(m, i, w);
                    if (other < 0)
                        continue;
                    changed = true;
                    modified[tile(r, t)] = ++clock;
                    modified[tile(int(other / w), int(other % w) / kTileColumns)] = clock;
                }
            }
        }
        if (!changed)
            break;
    }
}

void CZBuffer::ThickenSupport(double thX, double thY, bool modelNotThickened) {
    const int rx = slicermath::PixelRadius(thX, m_PixelX),
              ry = slicermath::PixelRadius(thY, m_PixelY);
    uint16_t* lower = m_pLower;
    const uint16_t* upper = m_pUpper.get();
    if (rx <= 0 || ry <= 0 || !lower || !upper || !CanListCells())
        return;
    FilterLower(rx, ry);
    const std::vector<int> profile = PlainProfile(rx, ry);
    HeightLists lists;
    int64_t total = 0;
    BuildHeightLists(lower, lists, total, ry, rx);
    CPassProgress progress(5, m_ProgressId, total);
    for (int P = m_LayerCount - 1; P >= 1; --P) {
        if (!lists[P])
            continue;
        const SlowArray<PixLoc>& list = *lists[P];
        for (int64_t i = 0; i < list.Count(); ++i) {
            progress.Next();
            const int r = list[i].row, c = list[i].col;
            if (!AnyNeighbourBelow(upper, r, c, uint16_t(P)))
                continue;
            StampBlocked(r, c, ry, rx, OctantFlags(upper, r, c, uint16_t(P)), profile.data(), lower,
                         uint16_t(P), upper);
        }
        lists[P].reset();
    }
    if (!modelNotThickened)
        return;
    // A one-layer border of the thickening width around the footprint.
    for (int r = ry; r < m_Height - ry; ++r)
        for (int c = rx; c < m_Width - rx; ++c)
            if (Cell(upper, r, c) != 0 && AnyNeighbourBelow(upper, r, c, 1))
                Stamp(r, c, ry, rx, OctantFlagsNonZero(upper, r, c), profile.data(), lower, 1,
                      upper, false);
}

bool CZBuffer::RadiusTwoProbe(int r, int c, uint16_t P, const std::vector<int>& widths) const {
    for (int j = 0; j < int(widths.size()); ++j) {
        const int row = r + j - 2;
        if (row < 0 || row >= m_Height)
            continue;
        for (int col : {c - widths[j], c + widths[j]}) {
            if ((row == r && col == c) || col < 0 || col >= m_Width)
                continue;
            if (Cell(m_pLower, row, col) >= P)
                return true;
        }
    }
    return false;
}

int CZBuffer::MeasureWall(int r, int c, int dRow, int dCol, int g, int depth, int wMax, int w0,
                          int ref) const {
    const uint16_t* lower = m_pLower;
    const uint16_t* upper = m_pUpper.get();
    int threshold = g - depth;
    int result = 0;
    int reach[2] = {0, 0}; // wall cells found beyond the centre on each side
    // Walks one side outwards while cells hold the threshold. False when the
    // walk ends without an edge: model material standing above the centre,
    // the end of the allowed range or of the frame.
    auto walk = [&](int side, int& edgeValue) {
        const int sign = side == 0 ? 1 : -1;
        for (;;) {
            const int k = reach[side] + 1;
            if (k > wMax + 1)
                return false;
            const int row = r + sign * k * dRow, col = c + sign * k * dCol;
            if (row < 0 || row >= m_Height || col < 0 || col >= m_Width)
                return false;
            const int v = Cell(lower, row, col);
            if (v < g && Cell(upper, row, col) > g)
                return false;
            if (v >= threshold) {
                reach[side] = k;
                continue;
            }
            edgeValue = v;
            return true;
        }
    };
    for (;;) {
        int e1 = 0, e2 = 0;
        if (!walk(0, e1) || !walk(1, e2))
            return result;
        const int m = reach[0] + reach[1] + 2; // steps from one edge cell to the other
        if (m > wMax)
            return result;
        const int edge = std::max(e1, e2);
        const int drop = g - edge;
        const int need = ref > 0 ? (w0 + (wMax - w0) * std::min(drop, ref) / ref) & 0xFFFF : wMax;
        if (need >= m && need - m > result)
            result = need - m;
        if (edge == 0)
            return result;
        // Continue outwards over the higher edge: a stepped wall is measured
        // again at the next level down.
        threshold = edge;
    }
}

int CZBuffer::MeasureThinWall(int r, int c, int h, const ThinWall& p, uint8_t& octants) const {
    octants = 0xFF;
    if (h < p.probe)
        return 0;
    const double f = p.ref > 0 ? std::min(h, p.ref) / double(p.ref) : 1.0;
    const int wX = int(p.w0X + (p.wRefX - p.w0X) * f);
    const int wY = int(p.w0Y + (p.wRefY - p.w0Y) * f);
    const int wD = int(p.w0D + (p.wRefD - p.w0D) * f);
    const int alongRow = MeasureWall(r, c, 0, 1, h, p.probe, wX, p.w0X, p.ref);
    const int alongColumn = MeasureWall(r, c, 1, 0, h, p.probe, wY, p.w0Y, p.ref);
    int R = 0;
    if (alongRow > 0) {
        octants &= uint8_t(~0x66); // left and right of the diagonals
        R = alongRow;
    }
    if (alongColumn > 0) {
        octants &= uint8_t(~0x99); // between the diagonals, above and below
        R = std::max(R, slicermath::RoundHalfUp(alongColumn * m_PixelY / m_PixelX));
    }
    if (MeasureWall(r, c, -1, -p.aspect, h, p.probe, wD, p.w0D, p.ref) == 0)
        octants |= 0xCC; // previous rows left, next rows right
    if (MeasureWall(r, c, -1, p.aspect, h, p.probe, wD, p.w0D, p.ref) == 0)
        octants |= 0x33; // next rows left, previous rows right
    return R;
}

void CZBuffer::ThickenThinSupport(double th, double w0, double wRef, double probe, double ref) {
    const int rx = slicermath::PixelRadius(th, m_PixelX),
              ry = slicermath::PixelRadius(th, m_PixelY);
    uint16_t* lower = m_pLower;
    const uint16_t* upper = m_pUpper.get();
    if (rx <= 0 || ry <= 0 || !lower || !upper || !CanListCells())
        return;
    FilterLower(rx, ry);
    ThinWall p;
    p.wRefX = uint16_t(slicermath::PixelRadius(wRef, m_PixelX));
    p.wRefY = uint16_t(slicermath::PixelRadius(wRef, m_PixelY));
    p.wRefD = uint16_t(int(wRef / m_PixelY / std::sqrt(2.0) + 0.000001));
    p.w0X = uint16_t(slicermath::PixelRadius(w0, m_PixelX));
    p.w0Y = uint16_t(slicermath::PixelRadius(w0, m_PixelY));
    p.w0D = uint16_t(int(w0 / m_PixelY / std::sqrt(2.0) + 0.000001));
    p.probe = uint16_t(slicermath::PixelRadius(probe, m_LayerT));
    p.ref = uint16_t(slicermath::PixelRadius(ref, m_LayerT));
    p.aspect = std::max(1, slicermath::RoundHalfUp(m_PixelY / m_PixelX));

    // Circles in millimetres for the row radii a thin wall may need.
    std::vector<std::vector<int>> circles(std::size_t(std::max(p.wRefY, 0)) + 1);
    for (int k = 1; k <= p.wRefY; ++k)
        circles[k] = InnerEdgeProfile(m_PixelY / m_PixelX, k);
    const std::vector<int> profile = PlainProfile(rx, ry);
    std::vector<int> probeWidths(5);
    for (int j = 0; j <= 4; ++j)
        probeWidths[j] =
            slicermath::RoundHalfUp(std::sqrt(double(j) * (4 - j)) * m_PixelY / m_PixelX);

    HeightLists lists;
    int64_t total = 0;
    BuildHeightLists(lower, lists, total, ry, rx);
    CPassProgress progress(7, m_ProgressId, total);
    for (int P = m_LayerCount - 1; P >= 0; --P) {
        if (!lists[P])
            continue;
        const SlowArray<PixLoc>& list = *lists[P];
        for (int64_t i = 0; i < list.Count(); ++i) {
            progress.Next();
            const int r = list[i].row, c = list[i].col;
            if (!AnyNeighbourBelow(upper, r, c, uint16_t(P)))
                continue;
            // An overhang with no support of its height around it is left alone.
            if (!RadiusTwoProbe(r, c, uint16_t(P), probeWidths))
                continue;
            uint8_t octants = 0xFF;
            int R = MeasureThinWall(r, c, P, p, octants);
            if (R > rx) {
                R = std::min({R, c, m_Width - c - 1});
                const int wanted = std::max(R / p.aspect, 1);
                int Ry = std::min({wanted, r, m_Height - r - 1});
                if (Ry < wanted)
                    R = Ry * p.aspect;
                Ry = std::min(Ry, p.wRefY - 1);
                if (Ry >= 1 && R >= 1)
                    StampBlocked(r, c, Ry, R, octants, circles[Ry].data(), lower, uint16_t(P),
                                 upper);
            }
            StampBlocked(r, c, ry, rx, OctantFlags(upper, r, c, uint16_t(P)), profile.data(), lower,
                         uint16_t(P), upper);
        }
        lists[P].reset();
    }
}
