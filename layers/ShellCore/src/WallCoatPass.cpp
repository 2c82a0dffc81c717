// The per-layer pass of WallShellModel.
#include "BitmapWords.h"
#include "EllipseBrushSet.h"
#include "WallShellModel.h"

#include "PixOffset/BitmapFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ShellLib {

void WallShellModel::WriteDiagnostic(const uint32_t* model) const {
    // A developer's view of the layer being coated; nothing depends on it.
    if (m_sDiagnosticFolder.empty())
        return;
    const std::string path = m_sDiagnosticFolder + "/model.bmp";
    StoreBitmap(path.c_str(), m_nWidth, m_nHeight, model, false, nullptr);
}

// Rewrites every byte of the flag map from the layer's bitmaps, which also wipes the band bits
// left by the previous layer. It has to run before any stamping or border search.
void WallShellModel::BuildFlags(const uint32_t* model, const uint32_t* support) {
    const int rowWords = m_nWidth / 32;
    // Model pixels grown by one in all eight directions, word by word; the
    // border is what that adds.
    auto grownRow = [&](int y, std::vector<uint32_t>& grown) {
        for (int w = 0; w < rowWords; ++w) {
            uint32_t g = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const int ny = y + dy;
                if (ny < 0 || ny >= m_nHeight)
                    continue;
                const uint32_t* line = model + std::size_t(ny) * rowWords;
                const uint32_t cur = ToHost(line[w]);
                const uint32_t prev = w > 0 ? ToHost(line[w - 1]) : 0u;
                const uint32_t next = w + 1 < rowWords ? ToHost(line[w + 1]) : 0u;
                // A right shift brings in the left neighbour and a left shift the right one, since
                // bit 31 is the leftmost pixel. The outer terms carry pixels across word edges: a
                // model pixel at x = 31 is bit 0 of word 0 and reaches x = 32 through prev << 31.
                g |= cur | (cur >> 1) | (prev << 31) | (cur << 1) | (next >> 31);
            }
            grown[w] = g;
        }
    };
    std::vector<uint32_t> grown(static_cast<std::size_t>(rowWords), 0u);
    for (int y = 0; y < m_nHeight; ++y) {
        grownRow(y, grown);
        uint8_t* row = m_pFlags + std::size_t(y) * m_nWidth;
        for (int w = 0; w < rowWords; ++w) {
            const std::size_t i = std::size_t(y) * rowWords + w;
            const uint32_t outside = ~ToHost(model[i]);
            // Without matte the support bit stays clear throughout, so every border pixel counts
            // as glossy and uses side 0.
            const uint32_t matte = m_bUseMatte && support ? ToHost(support[i]) : 0u;
            const uint32_t border = grown[w] & outside;
            uint8_t* out = row + w * 32;
            for (int b = 0; b < 32; ++b) {
                const int shift = 31 - b;
                out[b] =
                    uint8_t(((outside >> shift) & 1) * kOutside |
                            ((matte >> shift) & 1) * kSupport | ((border >> shift) & 1) * kBorder);
            }
        }
    }
}

void WallShellModel::StampBandRun(const LevelWindow& window, int x0, int x1, int y) {
    // The windows of a run of border pixels with the same side, OR-ed
    // together: each span of a window row covers its columns from the first
    // centre to the last.
    const int y0 = std::max(0, y - window.ry);
    const int y1 = std::min(m_nHeight - 1, y + window.ry);
    for (int ty = y0; ty <= y1; ++ty) {
        uint8_t* target = m_pFlags + std::size_t(ty) * m_nWidth;
        for (const BandSpan& span : window.spans[std::size_t(ty - y + window.ry)]) {
            // Neighbouring centres give overlapping or touching copies of the span, so their union
            // has no gaps. A run from 10 to 12 with a span of -2 to 2 covers 8 to 14, then is
            // clipped to the row.
            const int a = std::max(0, x0 + span.first);
            const int b = std::min(m_nWidth - 1, x1 + span.last);
            for (int tx = a; tx <= b; ++tx)
                target[tx] |= span.flags;
        }
    }
}

// Scans and stamps the same map in one go. This works because stamping only adds kBand and
// kLevel0, while the scan looks only at kBorder and kSupport.
void WallShellModel::StampBand(int coat) {
    for (int y = 0; y < m_nHeight; ++y) {
        const uint8_t* row = m_pFlags + std::size_t(y) * m_nWidth;
        int x = 0;
        while (x < m_nWidth) {
            if (!(row[x] & kBorder)) {
                ++x;
                continue;
            }
            const uint8_t finish = row[x] & kSupport;
            int end = x;
            while (end + 1 < m_nWidth && (row[end + 1] & kBorder) &&
                   (row[end + 1] & kSupport) == finish)
                ++end;
            const LevelWindow& window = m_Windows[coat][finish ? 1 : 0];
            // A negative radius marks a side whose radii both rounded to 0, which has no spans to
            // stamp.
            if (window.rx >= 0)
                StampBandRun(window, x, end, y);
            x = end + 1;
        }
    }
}

// Finds the border pixel nearest to a band pixel and fills the record that WallCheckPasses needs.
// A false result means that there is nothing to check against, and ProcessSlice then keeps the
// pixel.
bool WallShellModel::FindBorderPoint(int coat, int px, int py, Record& record) const {
    const int side = m_nDirection[coat] == 1 ? 1 : 0;
    const LevelWindow& window = m_Windows[coat][side];
    if (window.rx < 0)
        return false;
    // The tables cover the bound and the largest coat; a coat reaching
    // further is searched only as far as they do.
    const int rx = std::min({window.rx, m_nBoundX, m_nLargestX});
    const int ry = std::min({window.ry, m_nBoundY, m_nLargestY});
    const int y0 = std::max(0, py - ry);
    const int y1 = std::min(m_nHeight - 1, py + ry);
    const int x0 = std::max(0, px - rx);
    const int x1 = std::min(m_nWidth - 1, px + rx);
    bool found = false;
    int bestDistance = 0;
    int bestColumn = 0;
    for (int y = y0; y <= y1; ++y) {
        const uint8_t* row = m_pFlags + std::size_t(y) * m_nWidth;
        for (int x = x0; x <= x1; ++x) {
            // Border pixels are few: pass over eight flags at a time.
            if (x + 8 <= x1 + 1) {
                // Each byte of the mask is kBorder, so byte order does not matter, but the mask
                // must change if that bit does. The read stays within x1, and x += 7 plus the
                // loop's own step makes eight. A group with a border pixel in it is examined one
                // flag at a time.
                uint64_t chunk;
                std::memcpy(&chunk, row + x, 8);
                if ((chunk & 0x0404040404040404ull) == 0) {
                    x += 7;
                    continue;
                }
            }
            if (!(row[x] & kBorder))
                continue;
            // Distances are scaled so that the corner of the bound window is 10000; anything at
            // that value or above is out of reach. Equal distances go to the smaller column
            // offset, and after that to the pixel met first in row order.
            const int distance = GetWallDistance(x - px, y - py);
            if (distance >= 10000)
                continue;
            const int column = std::abs(x - px);
            if (!found || distance < bestDistance ||
                (distance == bestDistance && column < bestColumn)) {
                found = true;
                bestDistance = distance;
                bestColumn = column;
                record.bx = x;
                record.by = y;
            }
        }
    }
    if (!found)
        return false;
    // When one side has the larger radius, only a nearest border pixel of that side leads to a
    // wall check. A direction of -1 means equal radii and accepts either side.
    const bool support = m_pFlags[std::size_t(record.by) * m_nWidth + record.bx] & kSupport;
    if (m_nDirection[coat] >= 0 && support != (side == 1))
        return false;
    record.distance = bestDistance;
    // The offset runs from the pixel to its border point. The level window is symmetric, so the
    // sign makes no difference there, while the sector table is built for this sign and yields the
    // direction from the border point towards the pixel.
    record.level = GetLevelAt(coat, side, record.bx - px, record.by - py);
    const int cols = 2 * m_nLargestX + 1;
    record.sector = m_SectorWindow[std::size_t(m_nLargestY + record.by - py) * cols +
                                   (m_nLargestX + record.bx - px)];
    return true;
}

// Looks from the border point along the wedge of its sector for an opposite border, and fails on
// the first one that is near enough to make the wall thin.
bool WallShellModel::WallCheckPasses(const Record& record) const {
    const Wedge& wedge = m_Wedges[record.sector];
    for (int r = 0; r < wedge.rowCount; ++r) {
        const int dy = wedge.firstRow + r - m_nBoundY;
        const int qy = record.by + dy;
        if (qy < 0 || qy >= m_nHeight)
            continue;
        const auto& span = m_WedgeSpans[std::size_t(wedge.firstSpan) + r];
        const uint8_t* row = m_pFlags + std::size_t(qy) * m_nWidth;
        for (int col = span.first; col <= span.second; ++col) {
            const int dx = col - m_nBoundX;
            const int qx = record.bx + dx;
            if (qx < 0 || qx >= m_nWidth || !(row[qx] & kBorder))
                continue;
            // The other border must lie farther away than the pixel and have a lower wall level.
            // For a pixel at level 2 and distance 3000, a border at level 1 and distance 5000
            // drops it, whereas one at distance 2000 lies before the pixel and is ignored.
            if (GetWallLevel(dx, dy) < record.level && GetWallDistance(dx, dy) > record.distance)
                return false;
        }
    }
    return true;
}

// Relies on the band bits that the last wall-checked coat left in the flag map, after its
// thin-wall pixels were dropped. Clearing them earlier would leave only the border pixels to stamp
// from.
bool WallShellModel::StampLaterCoat(int coat, const uint32_t* model, uint32_t* out) {
    const int rowWords = m_nWidth / 32;
    const bool matteBand = m_nDirection[coat] == 1;
    // Side of the ellipse a pixel stamps: -1 none, 0 glossy, 1 matte.
    auto sideOf = [&](uint8_t flag) {
        if (flag & kBorder)
            return flag & kSupport ? 1 : 0;
        if (!(flag & kOutside) && (flag & kBand))
            return matteBand ? 1 : 0;
        return -1;
    };
    for (int y = 0; y < m_nHeight; ++y) {
        const uint8_t* row = m_pFlags + std::size_t(y) * m_nWidth;
        int x = 0;
        while (x < m_nWidth) {
            const int side = sideOf(row[x]);
            if (side < 0) {
                ++x;
                continue;
            }
            // A run of neighbours with the same ellipse stamps as one.
            int end = x;
            while (end + 1 < m_nWidth && sideOf(row[end + 1]) == side)
                ++end;
            m_pPlainBrushes[coat][side]->DrawRun(x, end, y, rowWords, m_nHeight, model, out);
            x = end + 1;
        }
    }
    return true;
}

bool WallShellModel::ProcessSlice(const uint32_t* model, const uint32_t* support,
                                  uint32_t** coats) {
    // A checked count of 0 has to be refused here, because the later coats read coats[m_nChecked -
    // 1].
    if (!m_bInitialised || !m_bValid || m_bFailed || m_nChecked == 0 || !model || !coats)
        return false;
    if (m_bUseMatte && !support)
        return false;
    for (int d = 0; d < m_nCoats; ++d)
        if (!coats[d])
            return false;

    WriteDiagnostic(model);
    BuildFlags(model, support);
    const int rowWords = m_nWidth / 32;
    const std::size_t words = std::size_t(rowWords) * m_nHeight;
    // With its own map the model starts from empty bitmaps. With a shared map the coats keep what
    // they already hold and the bands are OR-ed on top.
    if (m_bOwnsMap)
        for (int d = 0; d < m_nCoats; ++d)
            std::memset(coats[d], 0, words * 4);

    for (int i = 0; i < m_nChecked; ++i) {
        if (i > 0)
            for (std::size_t p = 0; p < std::size_t(m_nWidth) * m_nHeight; ++p)
                m_pFlags[p] &= uint8_t(~(kBand | kLevel0));
        StampBand(i);
        for (int y = 0; y < m_nHeight; ++y) {
            uint8_t* row = m_pFlags + std::size_t(y) * m_nWidth;
            for (int x = 0; x < m_nWidth; ++x) {
                // Only model pixels in the band but beyond level 0 are checked. Clearing kBand
                // during the scan does not influence later pixels, since the search and the wall
                // check read only the border and support bits.
                if ((row[x] & (kOutside | kBand | kLevel0)) != kBand)
                    continue;
                Record record;
                if (FindBorderPoint(i, x, y, record) && !WallCheckPasses(record))
                    row[x] &= uint8_t(~kBand);
            }
        }
        uint32_t* out = coats[i];
        for (int y = 0; y < m_nHeight; ++y) {
            const uint8_t* row = m_pFlags + std::size_t(y) * m_nWidth;
            for (int w = 0; w < rowWords; ++w) {
                uint32_t bits = 0;
                for (int b = 0; b < 32; ++b)
                    if ((row[w * 32 + b] & (kOutside | kBand)) == kBand)
                        bits |= 0x80000000u >> b;
                out[std::size_t(y) * rowWords + w] |= ToMemory(bits);
            }
        }
    }

    // Later coats take in the last checked coat, so up to this point the bitmaps hold whole areas
    // counted from the border, not rings.
    for (int j = m_nChecked; j < m_nCoats; ++j) {
        StampLaterCoat(j, model, coats[j]);
        const uint32_t* last = coats[m_nChecked - 1];
        for (std::size_t w = 0; w < words; ++w)
            coats[j][w] |= last[w];
    }

    // Goes from the outermost index down so that coat k - 1 is still a whole area when it is taken
    // out of coat k. Areas 0011, 0111 and 1111 become 0011, 0100 and 1000; going upwards would
    // subtract rings instead.
    for (int k = m_nCoats - 1; k >= 1; --k)
        for (std::size_t w = 0; w < words; ++w)
            coats[k][w] ^= coats[k - 1][w];
    return true;
}

} // namespace ShellLib
