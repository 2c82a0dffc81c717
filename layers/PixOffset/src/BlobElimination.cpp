// Blob elimination: evens out isolated steps of the trim along a boundary.
//
// The trimmed segments of the run ends of neighbouring lines form chains along
// a boundary. A short chain of segments trimmed by b pixels that meets a less
// trimmed neighbour at either end is a local bump of the trim; it is lowered to
// b - 1. Levels are worked from the largest possible trim down to 1, so a bump
// of several steps is flattened one step at a time.
#include "OffsetWork.h"

#include <algorithm>

namespace PixOffset {

namespace {

// The closed pixel range a record removes (empty for trim 0).
struct Segment {
    int first;
    int last;
};

Segment SegmentOf(const BorderRecord& r, int side) {
    return side == kStartSide ? Segment{r.pos, r.pos + r.trim - 1}
                              : Segment{r.pos - r.trim + 1, r.pos};
}

// Segments of neighbouring lines touch when they overlap or meet diagonally.
bool Touch(const Segment& a, const Segment& b) {
    return a.first <= b.last + 1 && a.last >= b.first - 1;
}

// The index of the first record at or after `pos` among records[begin, end).
// Neighbouring lines of a boundary tend to hold their runs in the same order,
// so the search starts at the place the chain had in the previous line and
// walks a few steps before it falls back to a binary search.
int FirstAtOrAfter(const std::vector<BorderRecord>& records, int begin, int end, int pos,
                   int hint) {
    int i = std::clamp(hint, begin, end);
    for (int steps = 0; steps < 4; ++steps) {
        const bool afterPrev = i == begin || records[std::size_t(i - 1)].pos < pos;
        const bool atOrBeyond = i == end || records[std::size_t(i)].pos >= pos;
        if (afterPrev && atOrBeyond)
            return i;
        i += afterPrev ? 1 : -1;
    }
    return int(std::lower_bound(records.begin() + begin, records.begin() + end, pos,
                                [](const BorderRecord& r, int p) { return r.pos < p; }) -
               records.begin());
}

// The touching record of one side of line `line`: the first whose trim is the
// largest a record of that side can have, else the first with the largest
// trim. -1 when none touches. `place` is the chain's place along its line.
int FindTouching(const RecordSet& set, int side, int line, const Segment& seg, int sideMax,
                 int place) {
    const std::vector<BorderRecord>& records = set.side[side];
    const int begin = set.Begin(line);
    const int end = set.End(line);
    // No trim of a side exceeds its largest possible trim, which bounds where
    // a touching record can sit: a start at most sideMax before seg, an end at
    // most sideMax after it.
    const int lowest = side == kStartSide ? seg.first - sideMax : seg.first - 1;
    const int highest = side == kStartSide ? seg.last + 1 : seg.last + sideMax;
    int best = -1;
    for (int i = FirstAtOrAfter(records, begin, end, lowest, begin + place);
         i < end && records[std::size_t(i)].pos <= highest; ++i) {
        const BorderRecord& r = records[std::size_t(i)];
        if (!Touch(SegmentOf(r, side), seg))
            continue;
        if (best < 0) {
            best = i;
        } else {
            const int bestTrim = records[std::size_t(best)].trim;
            if (bestTrim != sideMax && (r.trim == sideMax || r.trim > bestTrim))
                best = i;
        }
    }
    return best;
}

} // namespace

void COffsetWork::EliminateBlobs() {
    EliminateBlobs(kRows, std::max(m_MatteX.Count() / 2, m_GlossyX.Count() / 2),
                   std::max((m_MatteX.Count() + 1) / 2, (m_GlossyX.Count() + 1) / 2));
    EliminateBlobs(kColumns, std::max(m_MatteY.Count() / 2, m_GlossyY.Count() / 2),
                   std::max((m_MatteY.Count() + 1) / 2, (m_GlossyY.Count() + 1) / 2));
}

void COffsetWork::EliminateBlobs(int direction, int startMax, int endMax) {
    RecordSet& set = m_Sets[direction];
    const int sideMax[2] = {startMax, endMax};
    const int lineCount = int(set.first.size()) - 1;
    // A record is marked when its `visited` equals the current mark; clearing
    // all marks is taking a new mark. Fresh records hold 0, and a slice takes
    // at most 2 x 25 marks, so a byte holds them.
    uint8_t mark = 1;
    int highest = 0;
    for (int side = kStartSide; side <= kEndSide; ++side) {
        for (const RecordRef& ref : m_Trimmed[direction][side])
            highest = std::max(highest, int(At(direction, side, ref).trim));
    }
    for (int b = std::min(std::max(startMax, endMax), highest); b >= 1; --b) {
        const int shortChain = std::max(6, b * b);
        for (int side = kStartSide; side <= kEndSide; ++side) {
            const int otherSide = 1 - side;
            // Seeds in the order of the lines and along each line; only
            // records that trim can reach level b.
            for (const RecordRef& ref : m_Trimmed[direction][side]) {
                BorderRecord& seed = At(direction, side, ref);
                if (seed.trim < b || seed.visited == mark)
                    continue;
                const int j = ref.line;
                const Segment seedSeg = SegmentOf(seed, side);

                m_Chain.clear();
                m_Chain.push_back(&seed);
                int chainSide = side;
                int place = ref.index - set.Begin(j);
                Segment chainSeg = seedSeg;
                bool lowerAfter = false;
                for (int k = j + 1; k < lineCount; ++k) {
                    int next = FindTouching(set, chainSide, k, chainSeg, sideMax[chainSide], place);
                    if (next < 0) {
                        next = FindTouching(set, 1 - chainSide, k, chainSeg, sideMax[1 - chainSide],
                                            place);
                        if (next < 0)
                            break;
                        chainSide = 1 - chainSide;
                    }
                    BorderRecord& r = set.side[chainSide][std::size_t(next)];
                    if (r.trim < b) {
                        lowerAfter = true;
                        break;
                    }
                    m_Chain.push_back(&r);
                    place = next - set.Begin(k);
                    chainSeg = SegmentOf(r, chainSide);
                }

                // The neighbour before the chain only matters for a short chain
                // that has no lower neighbour after it.
                bool lowerBefore = false;
                if (j > 0 && int(m_Chain.size()) < shortChain && !lowerAfter) {
                    const int first = ref.index - set.Begin(j);
                    int n = FindTouching(set, side, j - 1, seedSeg, sideMax[side], first);
                    if (n >= 0 && set.side[side][std::size_t(n)].trim < b) {
                        lowerBefore = true;
                    } else {
                        n = FindTouching(set, otherSide, j - 1, seedSeg, sideMax[otherSide], first);
                        lowerBefore = n >= 0 && set.side[otherSide][std::size_t(n)].trim < b;
                    }
                }

                if (int(m_Chain.size()) < shortChain && (lowerBefore || lowerAfter)) {
                    for (BorderRecord* r : m_Chain) {
                        if (r->trim == b)
                            r->trim = uint8_t(b - 1);
                    }
                }
                for (BorderRecord* r : m_Chain)
                    r->visited = mark;
            }
            if (b > 1)
                ++mark;
        }
    }
}

} // namespace PixOffset
