// The shell passes of SimpleShellModel: per (shell, material) a height map of
// z distances, then ellipses stamped from it.
#include "BitmapWords.h"
#include "EllipseBrushSet.h"
#include "ShellCore/ShellManager.h"
#include "SimpleShellModel.h"
#include "ZStackArray.h"

#include <algorithm>
#include <cstring>

namespace ShellLib {
namespace {

enum class Side { Cover, Neutral, Force };

// How the ellipse of a neighbour with height value g relates to this pixel's
// ellipse on the neighbour's side, along one axis: same or larger radius
// covers the side; a radius one less covers it only for radii above one (and
// is left undecided then); anything smaller leaves a gap, so this pixel must
// draw.
Side Classify(int g, int radius, int endEqual, int endLess) {
    if (g >= endLess)
        return Side::Force;
    if (g < endEqual)
        return Side::Cover;
    return radius <= 1 ? Side::Force : Side::Neutral;
}

// True when the 32 bytes at p all hold v.
bool Uniform32(const uint8_t* p, uint8_t v) {
    const uint64_t pattern = 0x0101010101010101ull * v;
    for (int i = 0; i < 4; ++i) {
        uint64_t chunk;
        std::memcpy(&chunk, p + 8 * i, 8);
        if (chunk != pattern)
            return false;
    }
    return true;
}

} // namespace

bool SimpleShellModel::ShellSlice(int c, uint32_t** shells) {
    if (!m_bInitialised || !m_bValid || m_bFailed || !m_bReady || c != m_nCurrentSlice || !shells)
        return false;
    // The prepared slice's own bitmaps must have been put since PrepareSlice.
    for (int a = 0; a < m_nActiveCount; ++a)
        if (!m_pCurrent[m_nActiveList[a]])
            return false;
    const int total = m_Job.GetTotalShellNum();
    for (int n = 0; n < total; ++n)
        if (!shells[n])
            return false;

    const int rowWords = m_nWidth / 32;
    const std::size_t words = std::size_t(rowWords) * m_nHeight;
    for (int i = 0; i < m_Job.EntryCount(); ++i) {
        const int first = m_Job.GetShellIdx(i);
        const uint32_t* mask = m_pCurrent[i];
        bool sums = false;
        for (int j = 0; j < m_Job.ShellCount(i); ++j) {
            uint32_t* out = shells[first + j];
            std::memset(out, 0, words * 4);
            for (int k = 0; k < kMaxShellMaterials; ++k) {
                if (!m_ShellLayers[i][j][k].m_bSignificant || !mask || !m_pCurrent[k])
                    continue;
                if (!sums) {
                    BuildMaskSums(mask);
                    sums = true;
                }
                FillHeights(i, j, k);
                if (!FillShell(i, j, k, out))
                    return false;
            }
        }
        if (m_bWallFree) {
            // Cumulative shells to rings, innermost first.
            for (int j = m_Job.ShellCount(i) - 1; j >= 1; --j) {
                uint32_t* inner = shells[first + j];
                const uint32_t* outer = shells[first + j - 1];
                for (std::size_t w = 0; w < words; ++w)
                    inner[w] ^= outer[w];
            }
        }
    }
    return true;
}

void SimpleShellModel::FillHeights(int i, int j, int k) {
    const StackSpec* spec = LayerStack(i, j, k);
    const ZStackArray* stack = spec ? spec->m_pArray.get() : nullptr;
    const bool own = k == i;
    const uint32_t* bits = m_pCurrent[k];
    const int sx = stack ? stack->StepX() : 1;
    const int sy = stack ? stack->StepY() : 1;
    const int rowWords = m_nWidth / 32;
    m_RowDist.resize(32);
    int* dist = m_RowDist.data();
    const bool aligned = 32 % sx == 0;
    uint32_t gridBits = 0;
    for (int b = 0; b < 32; b += sx)
        gridBits |= 0x80000000u >> b;

    for (int y = 0; y < m_nHeight; ++y) {
        uint8_t* row = m_pHeightMap + std::size_t(y) * m_nWidth;
        if (y % sy != 0) {
            // Between grid rows a pixel takes the value of the one above.
            std::memcpy(row, row - m_nWidth, std::size_t(m_nWidth));
            continue;
        }
        const uint32_t* line = bits + std::size_t(y) * rowWords;
        for (int w = 0; w < rowWords; ++w) {
            const uint32_t inside = ToHost(line[w]);
            // Pixels that take a distance: inside the material for its own
            // shells, outside it for shells measured against it.
            const uint32_t counted = own ? inside : ~inside;
            uint8_t* out = row + w * 32;
            if (aligned) {
                // Whole cells in this word: read their distances at once.
                if ((counted & gridBits) == 0) {
                    std::memset(out, 0, 32);
                    continue;
                }
                if (stack)
                    stack->ReadCells(y / sy, w * 32 / sx, 32 / sx, dist);
                else
                    std::fill(dist, dist + 32, 0);
                for (int b = 0; b < 32; ++b) {
                    if (b % sx != 0)
                        out[b] = out[b - 1]; // between grid columns: the one to the left
                    else
                        out[b] = (counted << b) & 0x80000000u
                                     ? uint8_t(std::clamp(dist[b / sx], 1, 255))
                                     : 0;
                }
                continue;
            }
            for (int b = 0; b < 32; ++b) {
                const int x = w * 32 + b;
                if (x % sx != 0) {
                    out[b] = row[x - 1]; // between grid columns: the one to the left
                    continue;
                }
                int d = 0;
                if (stack)
                    stack->ReadCells(y / sy, x / sx, 1, &d);
                out[b] = (counted << b) & 0x80000000u ? uint8_t(std::clamp(d, 1, 255)) : 0;
            }
        }
    }
}

void SimpleShellModel::BuildMaskSums(const uint32_t* mask) {
    const int rowWords = m_nWidth / 32;
    const int stride = rowWords + 1;
    m_MaskSums.assign(std::size_t(m_nHeight + 1) * stride, 0);
    for (int y = 0; y < m_nHeight; ++y) {
        int run = 0;
        for (int w = 0; w < rowWords; ++w) {
            run += mask[std::size_t(y) * rowWords + w] != 0;
            m_MaskSums[std::size_t(y + 1) * stride + w + 1] =
                m_MaskSums[std::size_t(y) * stride + w + 1] + run;
        }
    }
}

// True when some word of the mask within rowReach rows and wordReach words of
// (y, word) holds a pixel: only then can this word's pixels add anything.
bool SimpleShellModel::MaskNear(int y, int word, int rowReach, int wordReach) const {
    const int rowWords = m_nWidth / 32;
    const int stride = rowWords + 1;
    const int y0 = std::max(0, y - rowReach);
    const int y1 = std::min(m_nHeight, y + rowReach + 1);
    const int w0 = std::max(0, word - wordReach);
    const int w1 = std::min(rowWords, word + wordReach + 1);
    const int sum =
        m_MaskSums[std::size_t(y1) * stride + w1] - m_MaskSums[std::size_t(y0) * stride + w1] -
        m_MaskSums[std::size_t(y1) * stride + w0] + m_MaskSums[std::size_t(y0) * stride + w0];
    return sum != 0;
}

bool SimpleShellModel::FillShell(int i, int j, int k, uint32_t* out) {
    const ShellLayer& layer = m_ShellLayers[i][j][k];
    RadiusTable& table = *m_RadiusTables[i][j][k];
    const StackSpec* spec = LayerStack(i, j, k);
    const int a = layer.m_nZPixels;
    const bool own = k == i;
    const int c = m_nCurrentSlice;
    const uint32_t* mask = m_pCurrent[i];
    const int width = m_nWidth;
    const int height = m_nHeight;
    const int rowWords = width / 32;

    // Near the model's bottom and top the whole layer is shell: the stacks
    // never see beyond the slices that exist.
    const bool nearEnd = i == 0 && (k == 1 || (k == 0 && !m_ShellLayers[0][j][1].m_bSignificant)) &&
                         (c <= a || m_nSliceCount - c <= a);
    const int zRange = a > 0 && spec ? a / spec->m_nStepZ : 0;
    const int borderX = own ? m_pManager->GetPixX(layer.m_Thickness.x) : 0;
    const int borderY = own ? m_pManager->GetPixY(layer.m_Thickness.y) : 0;

    int maxRx = 0;
    int maxRy = 0;
    for (const RadiusRow& row : table.m_Rows) {
        maxRx = std::max(maxRx, row.m_nRx);
        maxRy = std::max(maxRy, row.m_nRy);
    }
    const int wordReach = maxRx / 32 + 1;
    // Columns near the bitmap's left and right edges, which count as shell.
    m_BorderBits.assign(std::size_t(rowWords), 0u);
    for (int x = 0; x < width; ++x)
        if (x < borderX || width - x <= borderX)
            m_BorderBits[x / 32] |= 0x80000000u >> (x % 32);

    // Neighbouring pixels of a row that draw the same ellipse draw as one run.
    const EllipseBrushSet* runBrush = nullptr;
    int runStart = 0;
    int runEnd = -2;
    int runRow = 0;
    auto flush = [&]() {
        if (runBrush)
            runBrush->DrawRun(runStart, runEnd, runRow, rowWords, height, mask, out);
        runBrush = nullptr;
        runEnd = -2;
    };
    for (int y = 0; y < height; ++y) {
        flush();
        runRow = y;
        const uint8_t* hm = m_pHeightMap + std::size_t(y) * width;
        const bool edgeRow = y < borderY || height - y <= borderY;
        for (int w = 0; w < rowWords; ++w) {
            if (!MaskNear(y, w, maxRy, wordReach))
                continue;
            // A word whose pixels and neighbours share one value draws no
            // ellipse: without a wall model the neighbours cover every one,
            // and a zero radius draws nothing anyway.
            const uint8_t* p = hm + w * 32;
            const uint8_t f0 = p[0];
            const RadiusRow& r0 = table.m_Rows[f0];
            if ((m_bWallFree || (r0.m_nRx == 0 && r0.m_nRy == 0)) && Uniform32(p, f0) &&
                (w == 0 || p[-1] == f0) && (w == rowWords - 1 || p[32] == f0) &&
                (y == 0 || Uniform32(p - width, f0)) &&
                (y + 1 == height || Uniform32(p + width, f0))) {
                const uint32_t self =
                    f0 <= zRange || nearEnd || edgeRow ? 0xFFFFFFFFu : m_BorderBits[w];
                if (self)
                    out[std::size_t(y) * rowWords + w] |=
                        ToMemory(self) & mask[std::size_t(y) * rowWords + w];
                continue;
            }
            uint32_t self = 0;
            for (int b = 0; b < 32; ++b) {
                const int x = w * 32 + b;
                const int f = hm[x];
                const RadiusRow& r = table.m_Rows[f];
                bool draw = false;
                if (r.m_nRx != 0 || r.m_nRy != 0) {
                    if (!m_bWallFree) {
                        draw = f > 0;
                    } else {
                        // Skip the ellipse when the neighbours' ellipses
                        // already cover it along one axis.
                        const Side left =
                            x > 0 ? Classify(hm[x - 1], r.m_nRx, r.m_nEndEqualX, r.m_nEndLessX)
                                  : Side::Cover;
                        const Side right = x + 1 < width ? Classify(hm[x + 1], r.m_nRx,
                                                                    r.m_nEndEqualX, r.m_nEndLessX)
                                                         : Side::Cover;
                        const Side below = y > 0 ? Classify(hm[int64_t(x) - width], r.m_nRy,
                                                            r.m_nEndEqualY, r.m_nEndLessY)
                                                 : Side::Cover;
                        const Side above = y + 1 < height ? Classify(hm[x + width], r.m_nRy,
                                                                     r.m_nEndEqualY, r.m_nEndLessY)
                                                          : Side::Cover;
                        const bool forced = left == Side::Force || right == Side::Force ||
                                            below == Side::Force || above == Side::Force;
                        const bool covered = (left == Side::Cover && right == Side::Cover) ||
                                             (below == Side::Cover && above == Side::Cover);
                        draw = forced || !covered;
                    }
                }
                if (draw) {
                    const EllipseBrushSet*& brush = table.m_Brushes[f];
                    if (!brush)
                        brush = m_pManager->GetEllipseSet(r.m_nRx, r.m_nRy);
                    if (!brush)
                        return false; // no memory for the brushes: the pass fails
                    if (brush == runBrush && x == runEnd + 1) {
                        runEnd = x;
                    } else {
                        flush();
                        runBrush = brush;
                        runStart = runEnd = x;
                    }
                } else if (f <= zRange || nearEnd || edgeRow || x < borderX ||
                           width - x <= borderX) {
                    self |= 0x80000000u >> b;
                }
            }
            if (self)
                out[std::size_t(y) * rowWords + w] |=
                    ToMemory(self) & mask[std::size_t(y) * rowWords + w];
        }
    }
    flush();
    return true;
}

} // namespace ShellLib
