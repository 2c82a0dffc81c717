#pragma once
// Working storage and steps of the digital offset of one layer bitmap.
//
// The offset is computed on border records (one per end of every run) rather
// than on the pixels: the bitmap is swept once to find the runs of both
// directions, the refinements edit the records, and the pixels the records
// trim are collected in two scratch bitmaps (removed by the x records, by the y
// records) that are all zero between calls. Only the words the records touch
// are then written to the caller's bitmaps, so apart from the one sweep the
// cost follows the length of the boundaries, not the area of the layer.
//
// The records of a direction sit in two flat arrays (starts, ends) grouped by
// line, and the records that trim are listed separately: most run ends of a
// layer trim nothing (no table applies to them), so every step after the sweep
// walks those lists. The storage keeps its capacity from slice to slice.
#include "BitRows.h"
#include "PixOffset/PixOffJob.h"

#include <cstdint>
#include <vector>

namespace PixOffset {

// One end of a run. Positions are full ints: a row can be wider than 65,535
// pixels, where a 16-bit position would wrap and trim the wrong pixels.
struct BorderRecord {
    int32_t pos;     // first pixel of a start, last pixel of an end (column in x, row in y)
    uint8_t trim;    // pixels removed at this end, 0..25
    uint8_t visited; // mark of blob elimination
};

enum RecordSide { kStartSide = 0, kEndSide = 1 };

// The records of one direction (rows for the x pass, columns for the y pass).
// Run i has its start record at side[kStartSide][i] and its end record at
// side[kEndSide][i]; the runs of line j are first[j] .. first[j + 1] - 1, in
// order along the line, so within a line both sides are sorted by position.
struct RecordSet {
    std::vector<int32_t> first;        // lines + 1 entries
    std::vector<BorderRecord> side[2]; // indexed by RecordSide
    int Begin(int line) const { return first[std::size_t(line)]; }
    int End(int line) const { return first[std::size_t(line) + 1]; }
};

// Where a record sits: its line and its index in its RecordSet.
struct RecordRef {
    int32_t line;
    int32_t index;
};

enum Direction { kRows = 0, kColumns = 1 };

// A rectangle of pixels, bounds included.
struct PixelBlock {
    int x0, x1, y0, y1;
};

// Offsets (number of thresholds below an extent) of one table for every
// extent a run of the bitmap can have.
class CTrimTable {
public:
    void Build(const PixOffLut& lut, int maxExtent);
    int Offset(int extent) const {
        return extent < int(m_Below.size()) ? m_Below[std::size_t(extent)] : m_nCount;
    }
    int Count() const { return m_nCount; }
    int First() const { return m_nFirst; }

private:
    std::vector<uint8_t> m_Below;
    int m_nCount = 0;
    int m_nFirst = 0; // first threshold, 0 for the empty table
};

// Thread rule: owned by one PixOffsetModel, used by one thread at a time.
class COffsetWork {
public:
    COffsetWork(int width, int height);

    // Margins: sets aside the first and last row and the first and last pixel
    // of every other row of src and clears them there, so every run starts and
    // ends inside the bitmap; Restore puts them back into a bitmap.
    void SaveMargins(const BitRows& src);
    void RestoreMargins(const BitRows& target) const;

    // Border records of both directions from one sweep over src; `other`
    // (may be null) decides which ends are matte.
    void FindBorders(const BitRows& src, const BitRows* other, const PixOffJob& job);
    // Smooths isolated steps of the trim along boundaries, rows then columns.
    void EliminateBlobs();
    // Blocks left standing at inner corners by the separable trimming.
    void MapInnerCorners();
    // Collects the trimmed pixels (and the inner-corner blocks within src) in
    // the two removal maps.
    void MarkRemoved(const BitRows& src, bool withCorners);
    // Gives back removed pixels to runs shorter than the smallest threshold.
    void CorrectMinimumExtent(const BitRows& src);

    // Hands every non-zero word of (removed x OR removed y), in memory order,
    // to apply(wordIndex, bits), and leaves both maps zero again.
    template <class Apply> void FlushRemoved(Apply&& apply);

private:
    // A column run as the sweep closes it, before the runs are grouped by column.
    struct PendingColumnRun {
        int32_t x, y0, y1;
        uint8_t trimStart, trimEnd;
    };

    BorderRecord& At(int direction, int side, const RecordRef& r) {
        return m_Sets[direction].side[side][std::size_t(r.index)];
    }
    void AddRowRun(int y, int x0, int x1);
    void AddColumnRun(int x, int y0, int y1);
    void GroupColumnRuns();
    void EliminateBlobs(int direction, int startMax, int endMax);
    void CorrectRows(const BitRows& src, int minimum);
    void CorrectColumns(const BitRows& src, int minimum);
    bool InTarget(const BitRows& src, int x, int y) const {
        return src.Get(x, y) && !m_RemovedXMap.Get(x, y) && !m_RemovedYMap.Get(x, y);
    }

    int m_nWidth;
    int m_nHeight;
    int m_nWords; // 32-bit words a row

    RecordSet m_Sets[2]; // indexed by Direction
    // The records that trim (trim > 0 when found), by direction and side, in
    // the order of the lines and along each line.
    std::vector<RecordRef> m_Trimmed[2][2];
    std::vector<int32_t> m_ColumnStart; // sweep: start row of each column's open run
    std::vector<PendingColumnRun> m_PendingColumns;
    std::vector<BorderRecord*> m_Chain; // scratch of blob elimination
    std::vector<PixelBlock> m_Corners;  // inner corner map as a list of blocks
    std::vector<PixelBlock> m_Refills;  // scratch of the minimum-extent correction

    // Removal maps in bitmap layout; zero between calls.
    std::vector<uint32_t> m_RemovedX;
    std::vector<uint32_t> m_RemovedY;
    BitRows m_RemovedXMap;
    BitRows m_RemovedYMap;

    std::vector<unsigned char> m_SavedRows;    // first and last row
    std::vector<unsigned char> m_SavedColumns; // first and last pixel of rows 1..height-2

    // Sweep context of the current slice.
    const BitRows* m_pOther = nullptr;
    bool m_bTwoPixelMatteX = false;
    CTrimTable m_MatteX, m_GlossyX, m_MatteY, m_GlossyY;
};

template <class Apply> void COffsetWork::FlushRemoved(Apply&& apply) {
    const std::size_t words = std::size_t(m_nWords);
    auto flush = [&](std::size_t i) {
        const uint32_t d = m_RemovedX[i] | m_RemovedY[i];
        if (d == 0)
            return;
        m_RemovedX[i] = 0;
        m_RemovedY[i] = 0;
        apply(i, d);
    };
    for (int side = kStartSide; side <= kEndSide; ++side) {
        for (const RecordRef& ref : m_Trimmed[kRows][side]) {
            const BorderRecord& r = At(kRows, side, ref);
            const int first = side == kStartSide ? r.pos : r.pos - r.trim + 1;
            const int last = first + r.trim - 1;
            const std::size_t rowBase = std::size_t(ref.line) * words;
            if (r.trim > 0) {
                flush(rowBase + std::size_t(first >> 5));
                flush(rowBase + std::size_t(last >> 5));
            }
        }
        for (const RecordRef& ref : m_Trimmed[kColumns][side]) {
            const BorderRecord& r = At(kColumns, side, ref);
            const int first = side == kStartSide ? r.pos : r.pos - r.trim + 1;
            const std::size_t column = std::size_t(ref.line >> 5);
            for (int y = first; y < first + r.trim; ++y)
                flush(std::size_t(y) * words + column);
        }
    }
    for (const PixelBlock& b : m_Corners) {
        for (int y = b.y0; y <= b.y1; ++y) {
            for (int w = b.x0 >> 5; w <= (b.x1 >> 5); ++w)
                flush(std::size_t(y) * words + std::size_t(w));
        }
    }
}

} // namespace PixOffset
