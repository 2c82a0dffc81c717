// The pixels the records trim, and the minimum-extent correction.
//
// The offset bitmap (the target) is never built: a pixel is in the target when
// it is in src (margins cleared) and in neither removal map. Giving a pixel
// back clears it from the removal maps.
#include "OffsetWork.h"

#include <algorithm>
#include <bit>

namespace PixOffset {

void COffsetWork::MarkRemoved(const BitRows& src, bool withCorners) {
    for (int side = kStartSide; side <= kEndSide; ++side) {
        for (const RecordRef& ref : m_Trimmed[kRows][side]) {
            const BorderRecord& r = At(kRows, side, ref);
            if (r.trim == 0)
                continue;
            const int first = side == kStartSide ? r.pos : r.pos - r.trim + 1;
            m_RemovedXMap.OrRange(first, first + r.trim - 1, ref.line);
        }
        for (const RecordRef& ref : m_Trimmed[kColumns][side]) {
            const BorderRecord& r = At(kColumns, side, ref);
            const int first = side == kStartSide ? r.pos : r.pos - r.trim + 1;
            for (int y = first; y < first + r.trim; ++y)
                m_RemovedYMap.Set(ref.line, y);
        }
    }
    if (!withCorners)
        return;
    // Corner pixels count as removed in both directions, so neither direction
    // of the minimum-extent correction gives them back.
    for (const PixelBlock& b : m_Corners) {
        for (int y = b.y0; y <= b.y1; ++y) {
            m_RemovedXMap.OrRange(b.x0, b.x1, y, &src);
            m_RemovedYMap.OrRange(b.x0, b.x1, y, &src);
        }
    }
}

void COffsetWork::CorrectMinimumExtent(const BitRows& src) {
    CorrectRows(src, std::max(m_MatteX.First(), m_GlossyX.First()));
    CorrectColumns(src, std::max(m_MatteY.First(), m_GlossyY.First()));
}

// A target run shorter than the minimum can only border a pixel the rows
// removed (and the columns did not) at the inner end of a trimmed segment: at
// the last pixel of a start segment on its left, at the first pixel of an end
// segment on its right. So the candidates are found from the records that
// trim instead of from whole rows. Every run is measured before any pixel of
// the direction is given back (runs of different rows do not meet).
void COffsetWork::CorrectRows(const BitRows& src, int minimum) {
    if (minimum <= 0)
        return;
    const BitRows& rx = m_RemovedXMap;
    const BitRows& ry = m_RemovedYMap;
    // Along a row whole words are compared: the length of the target run
    // beside p and the givable pixels from p outwards, 32 pixels at a time.
    auto targetFrom = [&](int x, int y) {
        return src.PixelsFrom(x, y) & ~rx.PixelsFrom(x, y) & ~ry.PixelsFrom(x, y);
    };
    auto targetEndingAt = [&](int x, int y) {
        return src.PixelsEndingAt(x, y) & ~rx.PixelsEndingAt(x, y) & ~ry.PixelsEndingAt(x, y);
    };
    auto givableFrom = [&](int x, int y) { return rx.PixelsFrom(x, y) & ~ry.PixelsFrom(x, y); };
    auto givableEndingAt = [&](int x, int y) {
        return rx.PixelsEndingAt(x, y) & ~ry.PixelsEndingAt(x, y);
    };
    // Set pixels counted from x rightwards (or leftwards), at most `limit`.
    auto countRight = [&](auto bitsFrom, int x, int y, int limit) {
        int n = 0;
        while (n < limit && x + n < m_nWidth) {
            const int ones = std::countl_one(bitsFrom(x + n, y));
            n += ones;
            if (ones < 32)
                break;
        }
        return std::min(n, limit);
    };
    auto countLeft = [&](auto bitsEndingAt, int x, int y, int limit) {
        int n = 0;
        while (n < limit && x - n >= 0) {
            const int ones = std::countr_one(bitsEndingAt(x - n, y));
            n += ones;
            if (ones < 32)
                break;
        }
        return std::min(n, limit);
    };

    m_Refills.clear();
    for (const RecordRef& ref : m_Trimmed[kRows][kStartSide]) {
        const BorderRecord& r = At(kRows, kStartSide, ref);
        const int y = ref.line;
        const int p = r.pos + r.trim - 1; // left of the run
        if (r.trim == 0 || p + 1 >= m_nWidth)
            continue;
        const int length = countRight(targetFrom, p + 1, y, minimum);
        if (length == 0 || length >= minimum)
            continue;
        const int n = countLeft(givableEndingAt, p, y, minimum - length);
        if (n > 0)
            m_Refills.push_back({p - n + 1, p, y, y});
    }
    for (const RecordRef& ref : m_Trimmed[kRows][kEndSide]) {
        const BorderRecord& r = At(kRows, kEndSide, ref);
        const int y = ref.line;
        const int p = r.pos - r.trim + 1; // right of the run
        if (r.trim == 0 || p - 1 < 0)
            continue;
        const int length = countLeft(targetEndingAt, p - 1, y, minimum);
        if (length == 0 || length >= minimum)
            continue;
        const int n = countRight(givableFrom, p, y, minimum - length);
        if (n > 0)
            m_Refills.push_back({p, p + n - 1, y, y});
    }
    for (const PixelBlock& b : m_Refills) {
        for (int x = b.x0; x <= b.x1; ++x)
            m_RemovedXMap.Clear(x, b.y0);
    }
}

void COffsetWork::CorrectColumns(const BitRows& src, int minimum) {
    if (minimum <= 0)
        return;
    auto givable = [&](int x, int y) {
        return m_RemovedYMap.Get(x, y) && !m_RemovedXMap.Get(x, y);
    };
    m_Refills.clear();
    for (const RecordRef& ref : m_Trimmed[kColumns][kStartSide]) {
        const BorderRecord& r = At(kColumns, kStartSide, ref);
        const int x = ref.line;
        const int p = r.pos + r.trim - 1; // above the run
        if (r.trim == 0 || p + 1 >= m_nHeight || !givable(x, p) || !InTarget(src, x, p + 1))
            continue;
        int length = 0;
        while (length < minimum && p + 1 + length < m_nHeight && InTarget(src, x, p + 1 + length))
            ++length;
        int n = 0;
        while (length + n < minimum && p - n >= 0 && givable(x, p - n))
            ++n;
        m_Refills.push_back({x, x, p - n + 1, p});
    }
    for (const RecordRef& ref : m_Trimmed[kColumns][kEndSide]) {
        const BorderRecord& r = At(kColumns, kEndSide, ref);
        const int x = ref.line;
        const int p = r.pos - r.trim + 1; // below the run
        if (r.trim == 0 || p - 1 < 0 || !givable(x, p) || !InTarget(src, x, p - 1))
            continue;
        int length = 0;
        while (length < minimum && p - 1 - length >= 0 && InTarget(src, x, p - 1 - length))
            ++length;
        int n = 0;
        while (length + n < minimum && p + n < m_nHeight && givable(x, p + n))
            ++n;
        m_Refills.push_back({x, x, p, p + n - 1});
    }
    for (const PixelBlock& b : m_Refills) {
        for (int y = b.y0; y <= b.y1; ++y)
            m_RemovedYMap.Clear(b.x0, y);
    }
}

} // namespace PixOffset
