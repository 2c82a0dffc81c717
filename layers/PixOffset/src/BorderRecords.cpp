// Working storage, margins and the sweep that finds the border records.
#include "OffsetWork.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace PixOffset {

void CTrimTable::Build(const PixOffLut& lut, int maxExtent) {
    m_nCount = std::clamp(int(lut.count), 0, kMaxLutSize);
    m_nFirst = m_nCount > 0 ? lut.values[0] : 0;
    // Extents above the last threshold all get the full count, so the array
    // only reaches that threshold (and never beyond the longest possible run).
    const int64_t last = m_nCount > 0 ? lut.values[m_nCount - 1] : 0;
    const int64_t size = std::clamp<int64_t>(last + 1, 1, int64_t(maxExtent) + 1);
    m_Below.resize(std::size_t(size));
    int below = 0;
    for (int64_t e = 0; e < size; ++e) {
        while (below < m_nCount && lut.values[below] < e)
            ++below;
        m_Below[std::size_t(e)] = uint8_t(below);
    }
}

COffsetWork::COffsetWork(int width, int height)
    : m_nWidth(width), m_nHeight(height), m_nWords(width / 32),
      m_ColumnStart(std::size_t(width), 0),
      m_RemovedX(std::size_t(width / 32) * std::size_t(height), 0),
      m_RemovedY(std::size_t(width / 32) * std::size_t(height), 0),
      m_SavedRows(std::size_t(width / 8) * 2),
      m_SavedColumns(std::size_t(std::max(height - 2, 0)) * 2) {
    m_Sets[kRows].first.assign(std::size_t(height) + 1, 0);
    m_Sets[kColumns].first.assign(std::size_t(width) + 1, 0);
    m_RemovedXMap = BitRows(reinterpret_cast<unsigned char*>(m_RemovedX.data()), width, height);
    m_RemovedYMap = BitRows(reinterpret_cast<unsigned char*>(m_RemovedY.data()), width, height);
    m_Chain.reserve(std::size_t(std::max(width, height)));
}

void COffsetWork::SaveMargins(const BitRows& src) {
    const std::size_t rowBytes = src.RowBytes();
    const int h = m_nHeight;
    std::memcpy(m_SavedRows.data(), src.Row(0), rowBytes);
    std::memcpy(m_SavedRows.data() + rowBytes, src.Row(h - 1), rowBytes);
    for (int y = 1; y < h - 1; ++y) {
        m_SavedColumns[std::size_t(y - 1) * 2] = src.Get(0, y);
        m_SavedColumns[std::size_t(y - 1) * 2 + 1] = src.Get(m_nWidth - 1, y);
        src.Clear(0, y);
        src.Clear(m_nWidth - 1, y);
    }
    std::memset(src.Row(0), 0, rowBytes);
    std::memset(src.Row(h - 1), 0, rowBytes);
}

void COffsetWork::RestoreMargins(const BitRows& target) const {
    const std::size_t rowBytes = target.RowBytes();
    const int h = m_nHeight;
    std::memcpy(target.Row(0), m_SavedRows.data(), rowBytes);
    std::memcpy(target.Row(h - 1), m_SavedRows.data() + rowBytes, rowBytes);
    for (int y = 1; y < h - 1; ++y) {
        if (m_SavedColumns[std::size_t(y - 1) * 2])
            target.Set(0, y);
        if (m_SavedColumns[std::size_t(y - 1) * 2 + 1])
            target.Set(m_nWidth - 1, y);
    }
}

void COffsetWork::FindBorders(const BitRows& src, const BitRows* other, const PixOffJob& job) {
    const int longest = std::max(m_nWidth, m_nHeight);
    m_MatteX.Build(job.matte_lut_x, longest);
    m_GlossyX.Build(job.glossy_lut_x, longest);
    m_MatteY.Build(job.matte_lut_y, longest);
    m_GlossyY.Build(job.glossy_lut_y, longest);
    m_pOther = other;
    m_bTwoPixelMatteX = (job.comp_options & kTwoPixelMatteX) != 0;
    for (RecordSet& set : m_Sets) {
        set.side[kStartSide].clear();
        set.side[kEndSide].clear();
    }
    m_PendingColumns.clear();
    m_Corners.clear();
    for (auto& direction : m_Trimmed)
        for (auto& list : direction)
            list.clear();

    // One pass over the rows. Along a row, a bit that differs from the pixel
    // before it opens or closes a row run; against the previous row, a set bit
    // over a clear one opens a column run and a clear bit under a set one
    // closes it. Rows are read 64 pixels at a time, and groups that change
    // nothing are skipped. The margins are clear, so every run closes inside
    // the bitmap.
    std::vector<int32_t>& rowFirst = m_Sets[kRows].first;
    const int rowBytes = int(src.RowBytes());
    for (int y = 0; y < m_nHeight; ++y) {
        rowFirst[std::size_t(y)] = int32_t(m_Sets[kRows].side[kStartSide].size());
        const unsigned char* cur = src.Row(y);
        const unsigned char* prev = y > 0 ? src.Row(y - 1) : nullptr;
        bool inRun = false;
        int runStart = 0;
        // One group of 32 or 64 pixels, in memory order, starting at pixel `base`.
        auto group = [&](auto mc, auto mp, int base) {
            using Bits = decltype(mc);
            constexpr int kLast = int(sizeof(Bits)) * 8 - 1;
            constexpr Bits kFirstPixel = Bits(1) << kLast;
            if (mc != mp) {
                for (Bits opened = ToPixelOrder(Bits(mc & ~mp)); opened != 0; opened &= opened - 1)
                    m_ColumnStart[std::size_t(base + kLast - std::countr_zero(opened))] = y;
                for (Bits closed = ToPixelOrder(Bits(mp & ~mc)); closed != 0;
                     closed &= closed - 1) {
                    const int x = base + kLast - std::countr_zero(closed);
                    AddColumnRun(x, m_ColumnStart[std::size_t(x)], y - 1);
                }
            }
            if (mc == (inRun ? Bits(~Bits(0)) : Bits(0)))
                return;
            const Bits v = ToPixelOrder(mc);
            Bits changes = v ^ Bits((v >> 1) | (inRun ? kFirstPixel : Bits(0)));
            while (changes != 0) {
                const int k = std::countl_zero(changes);
                changes &= Bits(~(kFirstPixel >> k));
                if (!inRun)
                    runStart = base + k;
                else
                    AddRowRun(y, runStart, base + k - 1);
                inRun = !inRun;
            }
        };
        int at = 0;
        for (; at + 8 <= rowBytes; at += 8)
            group(LoadTwoWords(cur + at), prev != nullptr ? LoadTwoWords(prev + at) : uint64_t(0),
                  at * 8);
        if (at < rowBytes)
            group(LoadWord(cur + at), prev != nullptr ? LoadWord(prev + at) : uint32_t(0), at * 8);
    }

    rowFirst[std::size_t(m_nHeight)] = int32_t(m_Sets[kRows].side[kStartSide].size());
    GroupColumnRuns();
}

// Column runs close row by row; grouped by column (a counting sort that keeps
// the order down each column) they form the column records.
void COffsetWork::GroupColumnRuns() {
    RecordSet& set = m_Sets[kColumns];
    std::vector<int32_t>& first = set.first;
    std::fill(first.begin(), first.end(), 0);
    for (const PendingColumnRun& r : m_PendingColumns)
        ++first[std::size_t(r.x) + 1];
    for (int x = 0; x < m_nWidth; ++x)
        first[std::size_t(x) + 1] += first[std::size_t(x)];
    const std::size_t n = m_PendingColumns.size();
    set.side[kStartSide].resize(n);
    set.side[kEndSide].resize(n);
    // m_ColumnStart is free again: it becomes the fill position of each column.
    std::copy(first.begin(), first.end() - 1, m_ColumnStart.begin());
    for (const PendingColumnRun& r : m_PendingColumns) {
        const std::size_t i = std::size_t(m_ColumnStart[std::size_t(r.x)]++);
        set.side[kStartSide][i] = {r.y0, r.trimStart, 0};
        set.side[kEndSide][i] = {r.y1, r.trimEnd, 0};
    }
    for (int x = 0; x < m_nWidth; ++x) {
        for (int i = set.Begin(x); i < set.End(x); ++i) {
            if (set.side[kStartSide][std::size_t(i)].trim > 0)
                m_Trimmed[kColumns][kStartSide].push_back({x, i});
            if (set.side[kEndSide][std::size_t(i)].trim > 0)
                m_Trimmed[kColumns][kEndSide].push_back({x, i});
        }
    }
}

void COffsetWork::AddRowRun(int y, int x0, int x1) {
    const BitRows* o = m_pOther;
    // x0 >= 1 and x1 <= width - 2: the margin columns are clear.
    bool matteStart = o != nullptr && o->Get(x0 - 1, y);
    bool matteEnd = o != nullptr && o->Get(x1 + 1, y);
    if (m_bTwoPixelMatteX) {
        // A second pixel beyond the row does not exist, so it is not set.
        matteStart = matteStart && x0 >= 2 && o->Get(x0 - 2, y);
        matteEnd = matteEnd && x1 + 2 < m_nWidth && o->Get(x1 + 2, y);
    }
    const int length = x1 - x0 + 1;
    const int kStart = (matteStart ? m_MatteX : m_GlossyX).Offset(length);
    const int kEnd = (matteEnd ? m_MatteX : m_GlossyX).Offset(length);
    // A table with thresholds below 1 could ask for more than the run: the
    // trim stays inside its run, so no neighbour and nothing beyond the row is cut.
    RecordSet& set = m_Sets[kRows];
    const int32_t index = int32_t(set.side[kStartSide].size());
    const int trimStart = std::min(kStart / 2, length);
    const int trimEnd = std::min((kEnd + 1) / 2, length);
    set.side[kStartSide].push_back({x0, uint8_t(trimStart), 0});
    set.side[kEndSide].push_back({x1, uint8_t(trimEnd), 0});
    if (trimStart > 0)
        m_Trimmed[kRows][kStartSide].push_back({y, index});
    if (trimEnd > 0)
        m_Trimmed[kRows][kEndSide].push_back({y, index});
}

void COffsetWork::AddColumnRun(int x, int y0, int y1) {
    const BitRows* o = m_pOther;
    // In a column both pixels beyond an end must be set, and both must exist.
    const bool matteStart = o != nullptr && y0 >= 2 && o->Get(x, y0 - 1) && o->Get(x, y0 - 2);
    const bool matteEnd =
        o != nullptr && y1 + 2 < m_nHeight && o->Get(x, y1 + 1) && o->Get(x, y1 + 2);
    const int length = y1 - y0 + 1;
    const int kStart = (matteStart ? m_MatteY : m_GlossyY).Offset(length);
    const int kEnd = (matteEnd ? m_MatteY : m_GlossyY).Offset(length);
    m_PendingColumns.push_back({x, y0, y1, uint8_t(std::min(kStart / 2, length)),
                                uint8_t(std::min((kEnd + 1) / 2, length))});
}

} // namespace PixOffset
