#pragma once
// The printer's slice dumps (".bin") and their conversion into bitmaps for
// the service engineer. A dump is a 32-byte header (big-endian: the row
// length in bytes and the row count of a slice, both signed 16-bit, then
// fields nobody reads) followed by slices of row length x row count bytes,
// one byte a pixel, until the end of the file. A pixel of 255 is empty; any
// other value v becomes (v AND 2) x 4.
//
// The reader is given outside data: it allocates a slice only when the input
// holds a whole one, and tells a damaged or cut file apart from its end.
// Thread rule: one reader per thread.
#include "jq/jqExport.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace jq {

constexpr int kSliceDumpHeaderBytes = 32;

struct SliceDumpSlice {
    int number = 0; // in the file, from 1
    int width = 0;  // the row length rounded up to a multiple of 32
    int height = 0; // half the row count: the first half of the rows
    // width x height converted pixels (0 or 8), in the file's row order.
    std::vector<uint8_t> pixels;
};

class JQ_API CSliceDumpReader {
public:
    // Reads the header of a dump from `in` (kept, read on by Next). False
    // with Error() when the input is no slice dump: a header cut short, a row
    // length or row count below 1 (or a row count below 2), or not even one
    // whole slice after the header.
    bool Open(std::istream& in);
    // The next slice with a pixel set; slices whose pixels are all 0 are
    // passed over. False at the end of the dump (Error() empty), or when the
    // last slice is cut short (Error() says so; the slices before it were
    // whole).
    bool Next(SliceDumpSlice& out);

    int RowBytes() const { return m_nRowBytes; }
    int Rows() const { return m_nRows; }
    // Slices read so far, empty ones included.
    int SlicesRead() const { return m_nSlice; }
    const std::string& Error() const { return m_sError; }

private:
    std::istream* m_pIn = nullptr;
    int m_nRowBytes = 0, m_nRows = 0, m_nSlice = 0;
    std::vector<uint8_t> m_Row, m_Slice;
    std::string m_sError;
};

// The 8-bit bitmap file of a converted slice: a 14-byte file header, a
// 40-byte information header, the 256-colour palette (0 black; 1 to 254:
// green 31 x (i - 1) modulo 256, red 255 minus that, no blue; 255 black) and
// the pixels as given (the first row is the bitmap's bottom row).
JQ_API std::vector<uint8_t> SliceBitmapBytes(const SliceDumpSlice& slice);
// The palette's colour of a pixel value (0xRRGGBB).
JQ_API uint32_t SliceBitmapColour(uint8_t value);

} // namespace jq
