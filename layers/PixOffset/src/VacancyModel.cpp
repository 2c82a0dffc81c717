#include "PixOffset/VacancyModel.h"

#include "BitRows.h"
#include "Rand15.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>

namespace PixOffset {

namespace {

// Byte of a bitmap row -> its pixels as 0/1 bytes: all eight pixels (a step of
// one column) or the four even ones (a step of two).
struct SpreadTables {
    unsigned char all[256][8];
    unsigned char even[256][4];
    constexpr SpreadTables() : all{}, even{} {
        for (int b = 0; b < 256; ++b) {
            for (int k = 0; k < 8; ++k)
                all[b][k] = (b >> (7 - k)) & 1;
            for (int k = 0; k < 4; ++k)
                even[b][k] = (b >> (7 - 2 * k)) & 1;
        }
    }
};
constexpr SpreadTables kSpread{};

// Eight map cells at once (a byte each): where the sample pixel is set
// (`set` bytes 1) the cell drops by one, not below 0; elsewhere it becomes `top`.
inline uint64_t MoveWindowUp(uint64_t cells, uint64_t set, unsigned char top) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t nonZero = ((((cells & kLow7) + kLow7) | cells) & kHigh) >> 7;
    const uint64_t lowered = cells - nonZero; // no byte borrows: it only drops bytes above 0
    const uint64_t keep = set * 0xFF;         // 0xFF where set, 0x00 elsewhere
    return (lowered & keep) | (kOnes * top & ~keep);
}

// A draw below this moves a gap that cannot be centred one pixel to the right:
// about even odds (16383 in 32768).
constexpr int kHalfDraw = 16383;

} // namespace

VacancyModel::VacancyModel(const VacancyJob& job, unsigned char* mapBuffer)
    : m_Job(job), m_pMap(mapBuffer) {}

VacancyModel::~VacancyModel() = default;

bool VacancyModel::Initialise() {
    if (!m_Job.CheckJob())
        return false;
    const double c = m_Job.pixel_size;
    const int n = m_Job.count;
    // Copied out of the packed job: its doubles need not be aligned.
    double a[kMaxVacancyPoints];
    double w[kMaxVacancyPoints];
    for (int i = 0; i < kMaxVacancyPoints; ++i) {
        a[i] = m_Job.extents[i];
        w[i] = m_Job.widths[i];
    }
    const int width = m_Job.dim_x;
    // No run is longer than a row, so the range is clipped to the width: the
    // tables stay small whatever the millimetre table says.
    const double lo = std::ceil(a[0] / c + 0.001);
    const double hi = std::floor(a[n - 1] / c - 0.001);
    m_nMinLength = lo > double(width) ? width + 1 : int(lo);
    m_nMaxLength = hi > double(width) ? width : (hi < 0.0 ? -1 : int(hi));
    try {
        m_GapPixels.clear();
        m_GapFraction.clear();
        int j = 1;
        for (int length = m_nMinLength; length <= m_nMaxLength; ++length) {
            const double l = length * c;
            while (j < n - 1 && !(a[j] > l))
                ++j;
            const double m = w[j - 1] + (w[j] - w[j - 1]) * (l - a[j - 1]) / (a[j] - a[j - 1]);
            const double pixels = std::floor(m / c);
            m_GapPixels.push_back(int32_t(pixels));
            m_GapFraction.push_back(int32_t(std::floor((m / c - pixels) * 32767.0 + 0.5)));
        }
        m_nCellsX = int((int64_t(width) + m_Job.step_x - 1) / m_Job.step_x);
        m_nCellsY = int((int64_t(m_Job.dim_y) + m_Job.step_y - 1) / m_Job.step_y);
        if (m_pMap == nullptr) {
            m_OwnedMap.assign(std::size_t(m_nCellsX) * std::size_t(m_nCellsY), 0);
            m_pMap = m_OwnedMap.data();
        }
        m_Samples.assign(std::size_t(m_nCellsX), 0);
        // Two entries a run, at most one run every second pixel: ProcessSlice never allocates.
        m_Runs.reserve(std::size_t(width) + 2);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void VacancyModel::PrepareSlice(int slice) {
    if (!m_bInitialised) {
        m_bInitialised = Initialise();
        if (!m_bInitialised)
            return;
    }
    const int z = m_Job.z_range;
    m_bConsecutive = m_nCurrentSlice >= 0 && int64_t(slice) == int64_t(m_nCurrentSlice) + 1;
    if (!m_bConsecutive)
        std::memset(m_pMap, 0, std::size_t(m_nCellsX) * std::size_t(m_nCellsY));
    m_nCurrentSlice = slice;
    m_nPutsMissing = m_bConsecutive ? 1 : z + std::min(slice, z) + 1;
}

void VacancyModel::SampleRow(const unsigned char* row) {
    unsigned char* s = m_Samples.data();
    const int step = m_Job.step_x;
    const int bytes = m_Job.dim_x / 8;
    if (step == 1) {
        for (int i = 0; i < bytes; ++i)
            std::memcpy(s + 8 * i, kSpread.all[row[i]], 8);
    } else if (step == 2) {
        for (int i = 0; i < bytes; ++i)
            std::memcpy(s + 4 * i, kSpread.even[row[i]], 4);
    } else {
        for (int cx = 0; cx < m_nCellsX; ++cx) {
            const int x = cx * step;
            s[cx] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    }
}

bool VacancyModel::PutModelSlice(int slice, const unsigned char* bits) {
    if (!m_bInitialised || bits == nullptr)
        return false;
    const int z = m_Job.z_range;
    const int64_t r = int64_t(slice) - int64_t(m_nCurrentSlice);
    if (r > z || r < -z || (m_bConsecutive && r != z))
        return false;
    const std::size_t rowBytes = std::size_t(m_Job.dim_x) / 8;
    const std::size_t cellsX = std::size_t(m_nCellsX);
    // A map byte is one above the window position of the highest layer in which
    // the cell's sample pixel was empty; 0 means solid in every layer so far.
    const unsigned char newTop = static_cast<unsigned char>(2 * z + 1);
    const unsigned char here = static_cast<unsigned char>(r + z + 1);
    const int step = m_Job.step_x;
    for (int cy = 0; cy < m_nCellsY; ++cy) {
        const unsigned char* row = bits + rowBytes * std::size_t(cy) * std::size_t(m_Job.step_y);
        unsigned char* cells = m_pMap + cellsX * std::size_t(cy);
        if (m_bConsecutive && (step == 1 || step == 2)) {
            // The window moves up one layer: every position drops by one and
            // the new top layer enters at the highest position. Eight cells
            // come from one byte of the row (step 1) or two (step 2); the row
            // has a whole number of them, its width being a multiple of 32.
            for (std::size_t i = 0; i < cellsX; i += 8) {
                uint64_t set;
                if (step == 1) {
                    std::memcpy(&set, kSpread.all[row[i / 8]], 8);
                } else {
                    std::memcpy(&set, kSpread.even[row[i / 4]], 4);
                    std::memcpy(reinterpret_cast<unsigned char*>(&set) + 4,
                                kSpread.even[row[i / 4 + 1]], 4);
                }
                uint64_t c;
                std::memcpy(&c, cells + i, 8);
                c = MoveWindowUp(c, set, newTop);
                std::memcpy(cells + i, &c, 8);
            }
            continue;
        }
        SampleRow(row);
        const unsigned char* set = m_Samples.data();
        if (m_bConsecutive) {
            for (std::size_t i = 0; i < cellsX; ++i) {
                const unsigned char lowered = cells[i] - (cells[i] != 0);
                cells[i] = set[i] ? lowered : newTop;
            }
        } else {
            for (std::size_t i = 0; i < cellsX; ++i) {
                if (!set[i] && cells[i] < here)
                    cells[i] = here;
            }
        }
    }
    --m_nPutsMissing;
    return true;
}

bool VacancyModel::MapClear(int y, int x0, int x1) const {
    const unsigned char* cells = m_pMap + std::size_t(m_nCellsX) * std::size_t(y / m_Job.step_y);
    for (int cx = x0 / m_Job.step_x; cx <= x1 / m_Job.step_x; ++cx) {
        if (cells[cx] != 0)
            return false;
    }
    return true;
}

bool VacancyModel::ProcessSlice(unsigned char* src, const unsigned char* other,
                                unsigned char* dst) {
    if (!m_bInitialised || m_nPutsMissing != 0 || src == nullptr)
        return false;
    const int width = m_Job.dim_x;
    const BitRows source(src, width, m_Job.dim_y);
    const BitRows second(const_cast<unsigned char*>(other), width, m_Job.dim_y);
    if (dst != nullptr && dst != src)
        std::memcpy(dst, src, source.Bytes());
    const BitRows target(dst != nullptr ? dst : src, width, m_Job.dim_y);
    CRand15 random(SliceSeed(m_nSeed, m_nCurrentSlice));

    const bool anyLength = m_nMaxLength >= m_nMinLength; // else the table cuts nothing
    for (int y = 0; anyLength && y < m_Job.dim_y; ++y) {
        // The runs of the row are listed first: with dst null the gaps go into
        // the row being read.
        m_Runs.clear();
        const unsigned char* row = source.Row(y);
        bool inRun = false;
        int runStart = 0;
        // One group of 32 or 64 pixels, in memory order, starting at pixel `base`.
        auto group = [&](auto mw, int base) {
            using Bits = decltype(mw);
            constexpr Bits kFirstPixel = Bits(1) << (sizeof(Bits) * 8 - 1);
            if (mw == (inRun ? Bits(~Bits(0)) : Bits(0)))
                return;
            const Bits v = ToPixelOrder(mw);
            Bits changes = v ^ Bits((v >> 1) | (inRun ? kFirstPixel : Bits(0)));
            while (changes != 0) {
                const int k = std::countl_zero(changes);
                changes &= Bits(~(kFirstPixel >> k));
                if (!inRun) {
                    runStart = base + k;
                } else {
                    m_Runs.push_back(runStart);
                    m_Runs.push_back(base + k - runStart);
                }
                inRun = !inRun;
            }
        };
        const int rowBytes = int(source.RowBytes());
        int at = 0;
        for (; at + 8 <= rowBytes; at += 8)
            group(LoadTwoWords(row + at), at * 8);
        if (at < rowBytes)
            group(LoadWord(row + at), at * 8);
        // A run still open here reaches the last pixel of the row: it gets no gap.

        for (std::size_t i = 0; i < m_Runs.size(); i += 2) {
            const int x0 = m_Runs[i];
            const int length = m_Runs[i + 1];
            // A run that begins in the first pixel has no neighbour on its left,
            // like one reaching the last pixel on its right: neither is known to
            // be enclosed, so neither gets a gap.
            if (x0 == 0)
                continue;
            if (other != nullptr && (second.Get(x0 - 1, y) || second.Get(x0 + length, y)))
                continue;
            if (length < m_nMinLength || length > m_nMaxLength)
                continue;
            const std::size_t entry = std::size_t(length - m_nMinLength);
            int gap = m_GapPixels[entry];
            if (random.Next() < m_GapFraction[entry])
                ++gap;
            // Widths stay below their extents, so only rounding could ask for
            // more than the run; the gap never leaves its run.
            gap = std::min(gap, length);
            int x = x0 + (length - gap) / 2;
            if ((length - gap) % 2 != 0 && random.Next() < kHalfDraw)
                ++x;
            if (gap > 0 && MapClear(y, x, x + gap - 1)) {
                for (int p = x; p < x + gap; ++p)
                    target.Clear(p, y);
            }
        }
    }
    m_nPutsMissing = -1;
    return true;
}

} // namespace PixOffset
