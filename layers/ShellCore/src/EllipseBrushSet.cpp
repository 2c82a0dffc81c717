/*
 * Precomputes an ellipse at 32 horizontal bit offsets so that stamping it at a pixel needs only
 * whole-word AND and OR. The constructor turns the half-widths from GetEllipseSegments into bit
 * rows; Place picks the brush and word position for a column, and Draw clips it to the bitmap and
 * merges it through the mask. DrawRun skips the brushes and builds spans from the same
 * half-widths.
 */
#include "EllipseBrushSet.h"

#include "BitmapWords.h"
#include "ShellCore/ShellManager.h"

#include <algorithm>
#include <cstdlib>

namespace ShellLib {
namespace {

// Rounds towards minus infinity, so columns left of the bitmap get negative words: -1 gives -1 and
// -33 gives -2, where plain division would give 0 and -1.
int FloorDiv32(int v) {
    return v >= 0 ? v / 32 : -((-v + 31) / 32);
}

} // namespace

EllipseBrushSet::EllipseBrushSet(int rx, int ry)
    : m_nRx(rx), m_nRy(ry), m_nRowWords(ShellManager::EllipseRowWords(rx)) {
    const int rows = 2 * ry + 1;
    m_Half.resize(std::size_t(ry) + 1);
    ShellManager::GetEllipseSegments(rx, ry, m_Half.data());
    const std::vector<int>& half = m_Half;
    m_Words.assign(std::size_t(32) * std::size_t(m_nRowWords) * std::size_t(rows), 0u);
    for (int s = 0; s < 32; ++s) {
        uint32_t* brush = m_Words.data() + std::size_t(s) * m_nRowWords * rows;
        for (int j = 0; j <= ry; ++j) {
            const int first = s + rx - half[j];
            const int last = s + rx + half[j];
            for (int row : {ry - j, ry + j}) {
                uint32_t* words = brush + std::size_t(row) * m_nRowWords;
                // The end masks trim the span inside its first and last word, and both apply when
                // it fits in one. Bits 5 to 9 give 0x07FFFFFF & 0xFFC00000 = 0x07C00000.
                for (int word = first >> 5; word <= last >> 5; ++word) {
                    uint32_t bits = 0xFFFFFFFFu;
                    if (word == first >> 5)
                        bits &= 0xFFFFFFFFu >> (first & 31);
                    if (word == last >> 5)
                        bits &= 0xFFFFFFFFu << (31 - (last & 31));
                    words[word] |= ToMemory(bits);
                }
                if (j == 0)
                    break;
            }
        }
    }
}

const uint32_t* EllipseBrushSet::Place(int x, int& firstWord, int& endWord) const {
    // Finds the word holding column x - rx, and shift is that column's bit in it. With rx 5 and x
    // 3, t is 30, so shift is 30 and firstWord is 32 / 32 less than 0, or -1; the centre, bit 35
    // from there, is column 3.
    const int rounded = (m_nRx + 31) / 32 * 32;
    const int t = x + rounded - m_nRx;
    const int word = FloorDiv32(t);
    const int shift = t - 32 * word;
    firstWord = word - rounded / 32;
    endWord = FloorDiv32(x + m_nRx) + 1;
    return m_Words.data() + std::size_t(shift) * m_nRowWords * (2 * m_nRy + 1);
}

void EllipseBrushSet::Draw(int x, int y, int rowWords, int height, const uint32_t* mask,
                           uint32_t* out) const {
    int firstWord = 0;
    int endWord = 0;
    const uint32_t* brush = Place(x, firstWord, endWord);
    const int w0 = std::max(0, firstWord);
    const int w1 = std::min(endWord, rowWords);
    const int r0 = std::max(0, y - m_nRy);
    const int r1 = std::min(y + m_nRy + 1, height);
    if (w0 >= w1 || r0 >= r1)
        return;
    for (int r = r0; r < r1; ++r) {
        const uint32_t* b = brush + std::size_t(r - y + m_nRy) * m_nRowWords;
        const std::size_t base = std::size_t(r) * rowWords;
        for (int w = w0; w < w1; ++w)
            out[base + w] |= mask[base + w] & b[w - firstWord];
    }
}

void EllipseBrushSet::DrawRun(int x0, int x1, int y, int rowWords, int height, const uint32_t* mask,
                              uint32_t* out) const {
    if (x0 == x1) {
        Draw(x0, y, rowWords, height, mask, out);
        return;
    }
    const int width = rowWords * 32;
    const int r0 = std::max(0, y - m_nRy);
    const int r1 = std::min(y + m_nRy + 1, height);
    // Neighbouring centres share a row's half-width, so their spans join without gaps: centres 10
    // to 20 with half-width 3 fill 7 to 23.
    for (int r = r0; r < r1; ++r) {
        const int w = m_Half[std::size_t(std::abs(r - y))];
        const int a = std::max(0, x0 - w);
        const int b = std::min(width - 1, x1 + w);
        if (a > b)
            continue;
        const std::size_t base = std::size_t(r) * rowWords;
        const int wa = a >> 5;
        const int wb = b >> 5;
        for (int word = wa; word <= wb; ++word) {
            uint32_t bits = 0xFFFFFFFFu;
            if (word == wa)
                bits &= 0xFFFFFFFFu >> (a & 31);
            if (word == wb)
                bits &= 0xFFFFFFFFu << (31 - (b & 31));
            out[base + word] |= mask[base + word] & ToMemory(bits);
        }
    }
}

} // namespace ShellLib
