// The carpet: a band around every wall of the model, within the carpet
// distance, raised to at least the carpet height, the slab printed under and
// around the model's first layers.
//
// The carpet value alone cannot tell carpet from model: a column of model or
// support exactly as tall as the carpet holds the same value. Taking the
// carpet out by value would erase such columns, so the pass remembers which
// cells it raised, and what each holds without the carpet.
#include "PrepProgress.h"
#include "SlicerMath.h"
#include "ZBufPassProgress.h"
#include "ZBuffer.h"

#include <algorithm>

namespace {

// Chessboard distance (capped at 255) from every cell to the nearest cell
// below height c, by one sweep forwards and one backwards.
std::vector<uint8_t> ReachOfLowCells(const uint16_t* map, int w, int h, uint16_t c) {
    std::vector<uint8_t> reach(std::size_t(w) * h);
    auto at = [&](int r, int col) -> uint8_t& { return reach[std::size_t(r) * w + col]; };
    auto relax = [](uint8_t& cell, uint8_t neighbour) {
        if (neighbour < 255 && neighbour + 1 < cell)
            cell = uint8_t(neighbour + 1);
    };
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col) {
            uint8_t& cell = at(r, col);
            cell = map[std::size_t(r) * w + col] < c ? 0 : 255;
            if (col > 0)
                relax(cell, at(r, col - 1));
            if (r > 0)
                for (int k = std::max(col - 1, 0); k <= std::min(col + 1, w - 1); ++k)
                    relax(cell, at(r - 1, k));
        }
    for (int r = h - 1; r >= 0; --r)
        for (int col = w - 1; col >= 0; --col) {
            uint8_t& cell = at(r, col);
            if (col < w - 1)
                relax(cell, at(r, col + 1));
            if (r < h - 1)
                for (int k = std::max(col - 1, 0); k <= std::min(col + 1, w - 1); ++k)
                    relax(cell, at(r + 1, k));
        }
    return reach;
}

} // namespace

void CZBuffer::ThickenCarpet(double dx, double dy, uint16_t c) {
    m_CarpetValue = c;
    m_pCarpetMarks.reset();
    m_CarpetBelow.clear();
    uint16_t* upper = m_pUpper.get();
    if (!upper || !CanListCells() || !(m_PixelX > 0) || !(m_PixelY > 0))
        return;
    const int ry = slicermath::PixelRadius(dy, m_PixelY),
              rx = slicermath::PixelRadius(dx, m_PixelX);
    if (ry < 1 || rx < 1)
        return;
    const std::size_t n = CellCount();
    // The snapshot: the coat block when there is one (it is cleared before
    // slicing), else a copy.
    std::unique_ptr<uint16_t[]> ownCopy;
    uint16_t* S = m_pCoatBlock.get();
    if (S) {
        m_bCoatBlockWritten = true;
        for (std::size_t i = 0; i < n; ++i)
            S[i] = std::max(S[i], upper[i]);
    } else {
        ownCopy = std::make_unique_for_overwrite<uint16_t[]>(n);
        S = ownCopy.get();
        std::copy_n(upper, n, S);
    }
    ReportPrepProgress(6, m_ProgressId, 0.0f);
    HeightLists lists;
    int64_t total = 0;
    BuildHeightLists(upper, lists, total, 0, 0);
    CPassProgress progress(6, m_ProgressId, total);
    std::vector<int> profile;
    // A stamp raises only cells below the carpet height; one whose square
    // holds none of them is skipped. On a model's tall surfaces that is
    // nearly every stamp.
    const std::vector<uint8_t> reach = ReachOfLowCells(upper, m_Width, m_Height, c);
    const int span = std::max(rx, ry);
    // Cells one layer high start no carpet.
    for (int P = int(lists.size()) - 1; P >= 2; --P) {
        if (!lists[P])
            continue;
        const SlowArray<PixLoc>& list = *lists[P];
        for (int64_t i = 0; i < list.Count(); ++i) {
            progress.Next();
            const int r = list[i].row, col = list[i].col;
            if (r == 0 || col == 0 || r == m_Height - 1 || col == m_Width - 1)
                continue;
            if (span < 255 && reach[std::size_t(r) * m_Width + col] > span)
                continue;
            if (!AnyNeighbourBelow(S, r, col, uint16_t(P)))
                continue;
            StampPercent(r, col, ry, rx, OctantFlags(S, r, col, uint16_t(P)), profile, upper, c);
        }
        lists[P].reset();
    }
    RecordCarpetCells(S);
}

// A cell is carpet when it holds the carpet value and would hold less without
// the carpet: less in the snapshot, and less in the lower and vertical maps
// that the preparation merges into the upper map after this pass.
void CZBuffer::RecordCarpetCells(const uint16_t* snapshot) {
    const std::size_t n = CellCount();
    const uint16_t* upper = m_pUpper.get();
    const uint16_t* lower = m_pLower;
    const uint16_t* vertical = m_pVertical.get();
    const uint16_t c = m_CarpetValue;
    auto marks = std::make_unique<uint8_t[]>((n + 7) / 8);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (upper[i] != c)
            continue;
        uint16_t below = snapshot[i];
        if (lower)
            below = std::max(below, lower[i]);
        if (vertical)
            below = std::max(below, vertical[i]);
        if (below >= c)
            continue;
        marks[i >> 3] |= uint8_t(0x80 >> (i & 7));
        any = true;
        if (below != 0)
            m_CarpetBelow.push_back({uint32_t(i), below});
    }
    if (any)
        m_pCarpetMarks = std::move(marks);
}

void CZBuffer::RemoveCarpetGrid() {
    if (!m_pUpper || m_CarpetValue == 0 || !m_pCarpetMarks)
        return;
    const std::size_t n = CellCount();
    m_AsPrepared = false;
    // Another holder of the prepared map keeps its carpet.
    if (m_pUpper.use_count() > 1) {
        std::shared_ptr<uint16_t[]> own(new uint16_t[n]);
        std::copy_n(m_pUpper.get(), n, own.get());
        m_pUpper = std::move(own);
    }
    uint16_t* upper = m_pUpper.get();
    const uint8_t* marks = m_pCarpetMarks.get();
    auto below = m_CarpetBelow.begin();
    for (std::size_t g = 0; g < (n + 7) / 8; ++g) {
        if (!marks[g])
            continue;
        for (int b = 0; b < 8; ++b) {
            if (!(marks[g] & (0x80 >> b)))
                continue;
            const std::size_t i = 8 * g + b;
            while (below != m_CarpetBelow.end() && below->index < i)
                ++below;
            // A cell raised since (an upright wall widened over the carpet)
            // is no longer carpet.
            if (upper[i] != m_CarpetValue)
                continue;
            upper[i] = below != m_CarpetBelow.end() && below->index == i ? below->below : 0;
        }
    }
    m_pCarpetMarks.reset();
    m_CarpetBelow.clear();
    if (UpperRunMin())
        SummariseUpper();
}
