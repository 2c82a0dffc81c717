// The machinery of the widening passes: height lists, stamp profiles, octant
// flags and the elliptical stamp.
//
// A stamp centred on (r, c) with row radius ry covers rows r - ry .. r + ry;
// row offset k covers columns c - w .. c + w with w = profile[ry - |k|]. The
// eight octants are cut by the centre column, the centre row and the two
// diagonals at column offsets +-trunc(|k| pixelY / pixelX):
//
//              previous rows (k < 0)          next rows (k > 0)
//           2 \  3  |  4  / 5              1 /  0  |  7  \ 6
//
// A set octant bit means neighbouring material already fills that octant, so
// it is not stamped. Cells on a diagonal always stay stamped; a cell on the
// centre column or row is dropped only when both octants beside it are.
#include "SlicerMath.h"
#include "ZBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {} // namespace

std::vector<int> CZBuffer::PlainProfile(int rx, int ry) {
    if (ry <= 0)
        return {std::max(rx, 0)};
    std::vector<int> profile(ry + 1);
    for (int k = 0; k <= ry; ++k)
        profile[k] = slicermath::RoundHalfUp(double(rx) / ry * std::sqrt(double(k) * (2 * ry - k)));
    return profile;
}

std::vector<int> CZBuffer::InnerEdgeProfile(double s, int ry) {
    if (ry <= 0)
        return {1};
    std::vector<int> profile(ry + 1);
    profile[0] = slicermath::RoundHalfUp(s * std::sqrt(ry - 0.25));
    for (int k = 1; k <= ry; ++k)
        profile[k] = slicermath::RoundHalfUp(s * std::sqrt(double(k) * (2 * ry - k)));
    return profile;
}

void CZBuffer::BuildHeightLists(const uint16_t* map, HeightLists& lists, int64_t& total,
                                int rowMargin, int colMargin) const {
    lists.clear();
    total = 0;
    if (m_LayerCount < 0 || !map)
        return;
    lists.resize(std::size_t(m_LayerCount) + 1);
    if (!CanListCells())
        return;
    const int w = m_Width, h = m_Height;
    const int r0 = std::max(rowMargin, 0), r1 = h - std::max(rowMargin, 0);
    const int c0 = std::max(colMargin, 0), c1 = w - std::max(colMargin, 0);
    // The table reaches the highest cell, which may stand above the layer
    // count: the cover layers raise a model's top one layer above it (and a
    // caller's map holds what it holds). A pass that skipped those cells would
    // lay no carpet and widen no wall around the model's highest walls.
    uint16_t highest = 0;
    for (int r = r0; r < r1; ++r) {
        const uint16_t* row = map + std::size_t(r) * w;
        for (int c = c0; c < c1; ++c)
            highest = std::max(highest, row[c]);
    }
    if (highest > m_LayerCount)
        lists.resize(std::size_t(highest) + 1);
    auto qualifies = [&](int r, int c) {
        const std::size_t i = std::size_t(r) * w + c;
        const uint16_t v = map[i];
        if (v == 0)
            return false;
        if (r == 0 || r == h - 1 || c == 0 || c == w - 1)
            return true;
        return !(map[i - 1] == v && map[i + 1] == v && map[i - w] == v && map[i + w] == v);
    };
    std::vector<int64_t> counts(lists.size(), 0);
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c)
            if (qualifies(r, c))
                ++counts[map[std::size_t(r) * w + c]];
    for (std::size_t v = 0; v < counts.size(); ++v) {
        if (counts[v] > 0)
            lists[v] = std::make_unique<SlowArray<PixLoc>>(counts[v]);
        total += counts[v];
    }
    for (int r = r0; r < r1; ++r)
        for (int c = c1 - 1; c >= c0; --c)
            if (qualifies(r, c))
                lists[map[std::size_t(r) * w + c]]->Append({uint16_t(r), uint16_t(c)});
}

uint8_t CZBuffer::OctantFlags(const uint16_t* map, int r, int c, uint16_t P) const {
    auto at = [&](int row, int col) {
        const bool inside = row >= 0 && row < m_Height && col >= 0 && col < m_Width;
        return inside && Cell(map, row, col) >= P;
    };
    const bool nl = at(r + 1, c - 1), nc = at(r + 1, c), nr = at(r + 1, c + 1);
    const bool sl = at(r, c - 1), sr = at(r, c + 1);
    const bool pl = at(r - 1, c - 1), pc = at(r - 1, c), pr = at(r - 1, c + 1);
    return uint8_t((nl && nc) << 0 | (sl && nl) << 1 | (sl && pl) << 2 | (pl && pc) << 3 |
                   (pr && pc) << 4 | (pr && sr) << 5 | (nr && sr) << 6 | (nr && nc) << 7);
}

uint8_t CZBuffer::OctantFlagsNonZero(const uint16_t* map, int r, int c) const {
    return OctantFlags(map, r, c, 1);
}

bool CZBuffer::IsSkipped(uint8_t o, int k, int j, int d) {
    if ((o & 0x0F) == 0x0F && j < 0)
        return true;
    if ((o & 0xF0) == 0xF0 && j > 0)
        return true;
    if ((o & 0x3C) == 0x3C && k < 0)
        return true;
    if ((o & 0xC3) == 0xC3 && k > 0)
        return true;
    auto bit = [o](int b) { return (o >> b & 1) != 0; };
    if (k == 0)
        return j < 0 ? bit(1) && bit(2) : j > 0 ? bit(5) && bit(6) : false;
    if (j == d || j == -d)
        return false;
    if (k > 0) {
        if (j < -d)
            return bit(1);
        if (j < 0)
            return bit(0);
        if (j == 0)
            return bit(0) && bit(7);
        return j < d ? bit(7) : bit(6);
    }
    if (j < -d)
        return bit(2);
    if (j < 0)
        return bit(3);
    if (j == 0)
        return bit(3) && bit(4);
    return j < d ? bit(4) : bit(5);
}

void CZBuffer::StampRows(int r, int c, int ry, int up, int down, int leftLimit, int rightLimit,
                         uint8_t octants, const int* profile, uint16_t* target, uint16_t P,
                         const uint16_t* block) const {
    const int first = std::max(r - down, 0), last = std::min(r + up, m_Height - 1);
    for (int row = first; row <= last; ++row) {
        const int k = row - r;
        const int w = profile[ry - std::abs(k)];
        int lo = std::max(c - std::min(w, leftLimit), 0);
        int hi = std::min(c + std::min(w, rightLimit), m_Width - 1);
        const int d = int(std::trunc(std::abs(k) * m_PixelY / m_PixelX));
        uint16_t* line = target + std::size_t(row) * m_Width;
        if (block) {
            const uint16_t* b = block + std::size_t(row) * m_Width;
            for (int j = c - 1; j >= lo; --j)
                if (b[j] >= P) {
                    lo = j + 1;
                    break;
                }
            for (int j = c + 1; j <= hi; ++j)
                if (b[j] >= P) {
                    hi = j - 1;
                    break;
                }
        }
        for (int j = lo; j <= hi; ++j)
            if (line[j] < P && (octants == 0 || !IsSkipped(octants, k, j - c, d)))
                line[j] = P;
    }
}

namespace {

// Rows a stamp may reach on one side: it ends before the first row offset
// whose three probe cells all reach P.
template <typename Reaches> int RowReach(int radius, int step, Reaches reaches, int r, int c) {
    for (int k = 1; k <= radius; ++k) {
        const int row = r + step * k;
        if (reaches(row, c - k) && reaches(row, c) && reaches(row, c + k))
            return k - 1;
    }
    return radius;
}

} // namespace

void CZBuffer::StampBlocked(int r, int c, int ry, int rx, uint8_t octants, const int* profile,
                            uint16_t* target, uint16_t P, const uint16_t* block) const {
    if (octants == 0xFF || ry < 0)
        return;
    auto reaches = [&](int row, int col) {
        const bool inside = row >= 0 && row < m_Height && col >= 0 && col < m_Width;
        return inside && Cell(block, row, col) >= P;
    };
    const int up = RowReach(ry, +1, reaches, r, c);
    const int down = RowReach(ry, -1, reaches, r, c);
    // Sideways the probe steps `a` columns per row, a column limit per step.
    const int a = std::max(1, slicermath::RoundHalfUp(m_PixelY / m_PixelX));
    int leftLimit = INT_MAX, rightLimit = INT_MAX;
    const int steps = std::min(ry, rx);
    for (int k = 1; k <= steps && leftLimit == INT_MAX; ++k) {
        const int col = c - k * a;
        if (reaches(r - k, col) && reaches(r, col) && reaches(r + k, col))
            leftLimit = k - 1;
    }
    for (int k = 1; k <= steps && rightLimit == INT_MAX; ++k) {
        const int col = c + k * a;
        if (reaches(r - k, col) && reaches(r, col) && reaches(r + k, col))
            rightLimit = k - 1;
    }
    StampRows(r, c, ry, up, down, leftLimit, rightLimit, octants, profile, target, P, block);
}

void CZBuffer::Stamp(int r, int c, int ry, int rx, uint8_t octants, const int* profile,
                     uint16_t* target, uint16_t P, const uint16_t* limit,
                     bool recomputeProfile) const {
    (void)rx; // the profile carries the column radius
    if (octants == 0xFF || ry < 0)
        return;
    std::vector<int> circle;
    if (recomputeProfile) {
        circle = InnerEdgeProfile(m_PixelY / m_PixelX, ry);
        profile = circle.data();
    }
    int up = ry, down = ry;
    if (limit) {
        auto reaches = [&](int row, int col) {
            const bool inside = row >= 0 && row < m_Height && col >= 0 && col < m_Width;
            return inside && Cell(limit, row, col) >= P;
        };
        up = RowReach(ry, +1, reaches, r, c);
        down = RowReach(ry, -1, reaches, r, c);
    }
    StampRows(r, c, ry, up, down, INT_MAX, INT_MAX, octants, profile, target, P, limit);
}

void CZBuffer::Dilate1(uint16_t* map) {
    HeightLists lists;
    int64_t total = 0;
    BuildHeightLists(map, lists, total, 0, 0);
    for (int P = int(lists.size()) - 1; P >= 1; --P) {
        if (!lists[P])
            continue;
        const SlowArray<PixLoc>& list = *lists[P];
        for (int64_t i = 0; i < list.Count(); ++i) {
            const int r = list[i].row, c = list[i].col;
            for (int row = std::max(r - 1, 0); row <= std::min(r + 1, m_Height - 1); ++row)
                for (int col = std::max(c - 1, 0); col <= std::min(c + 1, m_Width - 1); ++col) {
                    uint16_t& cell = map[std::size_t(row) * m_Width + col];
                    cell = std::max(cell, uint16_t(P));
                }
        }
        lists[P].reset();
    }
}
