// Inner corner map: the block that separable trimming leaves at a concave corner.
//
// At a concave corner a column run begins (or ends) right beside a row run
// that ends (or begins) one row further out. Trimming the rows cuts back the
// vertical edge by h pixels and trimming the columns cuts back the horizontal
// edge by t rows, but neither cuts the h x t block between the two trimmed
// edges. Example, rows downward, corner of a column start at (c, r) and a row
// end at (c - 1, r - 1), h = t = 2:
//
//          c-2  c-1   c   c+1  c+2
//   r-2     x    x    .    .    .      x = trimmed by the rows
//   r-1     x    x    .    .    .      y = trimmed by the columns
//   r       B    B    y    y    y      B = the block
//   r+1     B    B    y    y    y      . = empty
//
// A corner counts only where both edges are straight for half as far again as
// the other edge's trim, so that ragged boundaries are left alone.
#include "OffsetWork.h"

#include <algorithm>

namespace PixOffset {

namespace {

// The record of `side` at `pos` in line `line` of `set`, or null.
const BorderRecord* FindAt(const RecordSet& set, int side, int line, int pos) {
    const auto begin = set.side[side].begin() + set.Begin(line);
    const auto end = set.side[side].begin() + set.End(line);
    auto it =
        std::lower_bound(begin, end, pos, [](const BorderRecord& r, int p) { return r.pos < p; });
    return it != end && it->pos == pos ? &*it : nullptr;
}

// Every line first..last of `set` holds a record of `side` at `pos` with `trim`.
bool Straight(const RecordSet& set, int side, int first, int last, int pos, int trim) {
    for (int line = first; line <= last; ++line) {
        const BorderRecord* r = FindAt(set, side, line, pos);
        if (r == nullptr || r->trim != trim)
            return false;
    }
    return true;
}

int HalfAgain(int trim) {
    return (3 * trim + 1) / 2;
} // ceil(1.5 * trim)

} // namespace

void COffsetWork::MapInnerCorners() {
    const int w = m_nWidth;
    const int h = m_nHeight;
    const RecordSet& rows = m_Sets[kRows];
    const RecordSet& columns = m_Sets[kColumns];

    // Only column records that trim can make a corner; the order of the blocks
    // does not matter.
    for (const RecordRef& ref : m_Trimmed[kColumns][kStartSide]) {
        const int c = ref.line;
        const BorderRecord& col = At(kColumns, kStartSide, ref);
        const int r = col.pos;
        const int t = col.trim;
        if (t == 0 || r < 1 || c > w - 2)
            continue;
        const int reachT = HalfAgain(t);
        // A row end at c - 1 in row r - 1: the block lies left of column c.
        if (const BorderRecord* e = c >= 1 ? FindAt(rows, kEndSide, r - 1, c - 1) : nullptr;
            e != nullptr && e->trim > 0) {
            const int hx = e->trim;
            const int reachH = HalfAgain(hx);
            if (r - reachT >= 0 && c + reachH - 1 <= w - 1 &&
                Straight(rows, kEndSide, r - reachT, r - 1, c - 1, hx) &&
                Straight(columns, kStartSide, c, c + reachH - 1, r, t))
                m_Corners.push_back({std::max(0, c - hx), c - 1, r, std::min(h, r + t) - 1});
        }
        // A row start at c + 1 in row r - 1: the block lies right of column c.
        if (const BorderRecord* s = FindAt(rows, kStartSide, r - 1, c + 1);
            s != nullptr && s->trim > 0) {
            const int hx = s->trim;
            const int reachH = HalfAgain(hx);
            if (r - reachT >= 0 && c - reachH + 1 >= 0 &&
                Straight(columns, kStartSide, c - reachH + 1, c, r, t) &&
                Straight(rows, kStartSide, r - reachT, r - 1, c + 1, hx))
                m_Corners.push_back(
                    {c + 1, std::min(w, c + hx + 1) - 1, r, std::min(h, r + t) - 1});
        }
    }
    for (const RecordRef& ref : m_Trimmed[kColumns][kEndSide]) {
        const int c = ref.line;
        const BorderRecord& col = At(kColumns, kEndSide, ref);
        const int r = col.pos;
        const int t = col.trim;
        if (t == 0 || r + 1 > h - 1 || c > w - 2)
            continue;
        const int reachT = HalfAgain(t);
        // A row end at c - 1 in row r + 1.
        if (const BorderRecord* e = c >= 1 ? FindAt(rows, kEndSide, r + 1, c - 1) : nullptr;
            e != nullptr && e->trim > 0) {
            const int hx = e->trim;
            const int reachH = HalfAgain(hx);
            if (r + reachT <= h - 1 && c + reachH - 1 <= w - 1 &&
                Straight(columns, kEndSide, c, c + reachH - 1, r, t) &&
                Straight(rows, kEndSide, r + 1, r + reachT, c - 1, hx))
                m_Corners.push_back({std::max(0, c - hx), c - 1, std::max(0, r - t + 1), r});
        }
        // A row start at c + 1 in row r + 1.
        if (const BorderRecord* s = FindAt(rows, kStartSide, r + 1, c + 1);
            s != nullptr && s->trim > 0) {
            const int hx = s->trim;
            const int reachH = HalfAgain(hx);
            if (r + reachT <= h - 1 && c - reachH + 1 >= 0 &&
                Straight(columns, kEndSide, c - reachH + 1, c, r, t) &&
                Straight(rows, kStartSide, r + 1, r + reachT, c + 1, hx))
                m_Corners.push_back(
                    {c + 1, std::min(w, c + hx + 1) - 1, std::max(0, r - t + 1), r});
        }
    }
}

} // namespace PixOffset
