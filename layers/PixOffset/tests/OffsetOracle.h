#pragma once
// A plain per-pixel reference of the digital offset, written for the tests:
// it walks every row and column pixel by pixel, keeps the trims of the run
// ends in per-pixel grids and builds every intermediate bitmap in full. It
// shares no code with the library (only the job record).
#include "TestLayer.h"

#include "PixOffset/PixOffJob.h"

namespace pixtest {

struct OracleResult {
    Layer offset;  // the offset bitmap, margins as in the source
    Layer removed; // pixels the offset removed (never margin pixels)
};

// `other` may be null for an empty second bitmap.
OracleResult OracleOffset(const Layer& src, const Layer* other, const PixOffset::PixOffJob& job);

} // namespace pixtest
