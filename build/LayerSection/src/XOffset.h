#pragma once
// X offset compensation of kind-1 printers: on every other band of rows (as
// the head passes them), support pixels within the offset of a model pixel
// become model pixels, first beside the model's right edges, then beside its
// left edges; with a gap the support loses them a gap further out.
//
// Thread rule: a pure function of its arguments.
#include <cstdint>

struct XOffsetParams {
    int offset = 0;  // pixels; 0 or less: nothing to do
    int gap = 0;     // air gap in pixels (0 without "Fill Gaps")
    int headPpn = 2; // head passes per nozzle pitch
    int moveY = 0;   // row offset of the head's bands
};

// `model` and `support` are planes of `rows` rows of PlaneRowBytes(width)
// bytes; rows [firstRow, endRow) are handled (the others are empty).
void ApplyXOffset(uint8_t* model, uint8_t* support, int width, int rows,
                  const XOffsetParams& params, int firstRow, int endRow);
