// The occupied rows, bands and width of a 1-bit layer bitmap.
#include "SolidSlicer/SliceRect.h"

#include "SliceBands.h"

#include <algorithm>
#include <cstring>

namespace {

// Index of the first non-zero byte in [from, to), or `to`; eight bytes a step
// while the run is long.
int64_t FirstSet(const uint8_t* bits, int64_t from, int64_t to) {
    int64_t i = from;
    for (; i + 8 <= to; i += 8) {
        uint64_t word;
        std::memcpy(&word, bits + i, 8);
        if (word)
            break;
    }
    for (; i < to; ++i)
        if (bits[i])
            return i;
    return to;
}

// Index of the last non-zero byte in [from, to), or -1.
int64_t LastSet(const uint8_t* bits, int64_t from, int64_t to) {
    int64_t i = to;
    for (; i - 8 >= from; i -= 8) {
        uint64_t word;
        std::memcpy(&word, bits + i - 8, 8);
        if (word)
            break;
    }
    for (; i > from; --i)
        if (bits[i - 1])
            return i - 1;
    return -1;
}

} // namespace

int GetSliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent, int32_t* bandEnds,
                 int gap, const uint8_t* bitmap, int32_t rowBytes, int32_t byteCount) {
    if (!bitmap || !bandEnds || rowBytes <= 0 || byteCount <= 0)
        return 0;
    int64_t total = int64_t(byteCount) / rowBytes * rowBytes;
    const int32_t lastAsked = bandEnds[0];
    if (lastAsked < 0)
        return 0;
    if (lastAsked > 0)
        total = std::min(total, (int64_t(lastAsked) + 1) * rowBytes);
    const int64_t start = int64_t(std::max(firstRow, 0)) * rowBytes;
    if (start >= total)
        return 0;
    const int64_t firstByte = FirstSet(bitmap, start, total);
    if (firstByte >= total)
        return 0;
    const int64_t lastByte = LastSet(bitmap, firstByte, total);
    const int32_t first = int32_t(firstByte / rowBytes), last = int32_t(lastByte / rowBytes);

    int32_t widest = -1; // largest byte index within a row
    auto rowExtent = [&](int32_t row) {
        const int64_t at = LastSet(bitmap, int64_t(row) * rowBytes, int64_t(row + 1) * rowBytes);
        if (at >= 0)
            widest = std::max(widest, int32_t(at - int64_t(row) * rowBytes));
        return at >= 0;
    };
    SplitSliceBands(first, last, gap, rowExtent, bandStarts, bandEnds);
    firstRow = first;
    rightExtent = (widest + 1) * 8;
    return 1;
}
