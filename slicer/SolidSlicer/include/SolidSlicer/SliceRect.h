#pragma once
// The occupied rows and width of a 1-bit layer bitmap (rows of rowBytes bytes,
// row 0 first, leftmost pixel in the most significant bit).
// Thread rule: any thread.
#include "SolidSlicer/SolidSlicerExport.h"

#include <cstdint>

// Bands the caller's arrays hold: bandStarts has room for kMaxSliceBands + 1
// entries, bandEnds for kMaxSliceBands.
inline constexpr int kMaxSliceBands = 17;

// firstRow (in: the row the scan starts at; out: the first occupied row) and
// bandEnds[0] (in: when non-zero, the last row scanned; out: the last occupied
// row) bound the scan; byteCount is the bitmap's size. rightExtent receives the
// occupied width in pixels, rounded up to whole bytes. With gap > 0 the rows
// split into bands wherever at least `gap` empty rows separate material: band j
// runs from bandStarts[j] (j >= 1; band 0 starts at firstRow) to bandEnds[j].
// At most kMaxSliceBands bands are written; further material joins the last.
// Returns 1, or 0 for an empty bitmap (outputs untouched).
SOLIDSLICER_API int GetSliceRect(int32_t& firstRow, int32_t* bandStarts, int32_t& rightExtent,
                                 int32_t* bandEnds, int gap, const uint8_t* bitmap,
                                 int32_t rowBytes, int32_t byteCount);
