#pragma once
// Stores a 16-bit height map or an 8-bit image as a bitmap file in the
// temporary folder, for inspection. Thread rule: any thread.
#include "SolidSlicer/SolidSlicerExport.h"

// `name` is a plain file name inside the temporary folder. bytesPerPixel is 1
// (a palette of maxValue levels) or 2 (bit-field colours from maxValue's top
// bit); data holds bytesPerPixel x width x height bytes, row 0 the bottom row
// of the picture. Returns 1 when written, 0 when refused or the write failed.
SOLIDSLICER_API int StoreZBufBmp(const char* name, const void* data, int bytesPerPixel,
                                 int maxValue, int width, int height);
