#pragma once
// How a layer's occupied rows split into bands and how wide they reach, the
// same for the rows of a bitmap and for those a Z-buffer layer covers (the
// outputs are GetSliceRect's, see SliceRect.h).
#include "SolidSlicer/SliceRect.h"

#include <algorithm>
#include <cstdint>

// Rows first..last, both occupied: bandEnds[0] becomes `last`, and with
// gap > 0 the bands split as GetSliceRect says. rowExtent(row) tells whether
// a row is occupied and takes its width into the caller's widest row; it is
// asked once for every row from first to last, in order.
template <class RowExtent>
void SplitSliceBands(int32_t first, int32_t last, int gap, RowExtent rowExtent, int32_t* bandStarts,
                     int32_t* bandEnds) {
    bandEnds[0] = last;
    if (gap <= 0) {
        for (int32_t row = first; row <= last; ++row)
            rowExtent(row);
        return;
    }
    int j = 0, emptyRows = 0;
    bool inBand = true;
    for (int32_t row = first; row <= last; ++row) {
        if (!rowExtent(row)) {
            if (inBand) {
                bandEnds[j++] = row - 1;
                inBand = false;
                emptyRows = 0;
            }
            ++emptyRows;
        } else if (!inBand) {
            // A short break continues the band; so does any break once the
            // caller's arrays are full.
            if (emptyRows >= gap && j < kMaxSliceBands)
                bandStarts[j] = row;
            else
                --j;
            inBand = true;
        }
    }
    if (inBand)
        bandEnds[j] = last;
}
