/*
 * Reads slices from a raw dump and turns a slice into an 8-bit bitmap file. Open must succeed
 * before Next; it checks the header and that one whole slice is there. Next then walks the stream
 * slice by slice, skips those without marks and returns false at the end or on a cut slice, where
 * only the cut sets an error text. SliceBitmapBytes takes the slice as Next gives it, with a row
 * width that needs no padding.
 */
#include "jq/SliceDump.h"

#include <algorithm>

namespace jq {

namespace {

// The result is signed: the bytes 0x80 0x00 give -32768, which Open refuses as a size.
int16_t BigEndian16(const uint8_t* p) {
    return int16_t(uint16_t(p[0]) << 8 | p[1]);
}

// Bitmap fields are little-endian, unlike the dump's header: 0x0436 goes out as 36 04.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Bytes left in the input from where it stands, or -1 when it cannot tell.
std::streamoff Remaining(std::istream& in) {
    const std::streampos at = in.tellg();
    if (at < 0)
        return -1;
    // The stream is sent to its end and back, so it must be seekable; the old position is restored
    // before the result is judged.
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(at);
    if (end < 0 || !in)
        return -1;
    return std::streamoff(end - at);
}

constexpr int kPaletteBytes = 256 * 4;
// 14 bytes of file header, 40 of image header and 1024 of palette make 1078, which is also where
// the pixels start.
constexpr int kBitmapHeaderBytes = 14 + 40 + kPaletteBytes;

} // namespace

bool CSliceDumpReader::Open(std::istream& in) {
    // Cleared first, so after a failed Open a call of Next returns false and does not touch an
    // earlier stream.
    m_pIn = nullptr;
    m_nSlice = 0;
    m_sError.clear();
    uint8_t header[kSliceDumpHeaderBytes];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) {
        m_sError = "The slice file is too short for its header.";
        return false;
    }
    m_nRowBytes = BigEndian16(header);
    m_nRows = BigEndian16(header + 2);
    // At least two rows are needed because a slice is given out with half its rows; one row would
    // make a height of 0.
    if (m_nRowBytes < 1 || m_nRows < 2) {
        m_sError = "The slice file's header names no slice size (row length " +
                   std::to_string(m_nRowBytes) + ", rows " + std::to_string(m_nRows) + ").";
        return false;
    }
    // A slice is allocated only for an input that holds a whole one.
    const std::streamoff left = Remaining(in);
    const std::streamoff slice = std::streamoff(m_nRowBytes) * m_nRows;
    if (left < slice) {
        m_sError = "The slice file holds no whole slice of " + std::to_string(m_nRowBytes) + " x " +
                   std::to_string(m_nRows) + " bytes.";
        return false;
    }
    // The stream is borrowed and must outlive the reading.
    m_pIn = &in;
    return true;
}

bool CSliceDumpReader::Next(SliceDumpSlice& out) {
    if (!m_pIn)
        return false;
    // Rounded up to a multiple of 32: a row of 100 bytes becomes 128 wide, and the extra 28 stay
    // 0.
    const int width = (m_nRowBytes + 31) / 32 * 32;
    m_Row.resize(std::size_t(m_nRowBytes));
    m_Slice.resize(std::size_t(width) * std::size_t(m_nRows));
    for (;;) {
        // The buffer is used again for each slice, and bytes of 255 are not written below, so old
        // marks have to be wiped.
        std::fill(m_Slice.begin(), m_Slice.end(), 0);
        bool any = false;
        for (int r = 0; r < m_nRows; ++r) {
            if (!m_pIn->read(reinterpret_cast<char*>(m_Row.data()), m_nRowBytes)) {
                // Nothing more at a slice's start is the end of the dump.
                const bool end = r == 0 && m_pIn->gcount() == 0;
                if (!end)
                    m_sError = "The slice file is cut short in slice " +
                               std::to_string(m_nSlice + 1) + ".";
                // Ends the reading for good: later calls return false without a read.
                m_pIn = nullptr;
                return false;
            }
            uint8_t* row = m_Slice.data() + std::size_t(r) * std::size_t(width);
            for (int x = 0; x < m_nRowBytes; ++x) {
                const uint8_t v = m_Row[std::size_t(x)];
                if (v != 255) {
                    // Only the bit of value 2 counts: 2, 3 and 6 become 8, while 1 and 4 become 0.
                    row[x] = uint8_t((v & 2) * 4);
                    any = any || row[x] != 0;
                }
            }
        }
        // Empty slices are counted too, so number is the place in the dump and not among the
        // slices given out.
        ++m_nSlice;
        if (!any)
            continue;
        out.number = m_nSlice;
        out.width = width;
        // Only the first half of the rows goes out; the other half was read as well, which leaves
        // the stream at the next slice.
        out.height = m_nRows / 2;
        out.pixels.assign(m_Slice.begin(),
                          m_Slice.begin() + std::ptrdiff_t(width) * std::ptrdiff_t(out.height));
        return true;
    }
}

// 0 and 255 are black. Otherwise green climbs by 31 per step, modulo 256, and red is its
// complement: 8 gives green 217 and red 38, and 10 gives 279 - 256 = 23 and 232.
uint32_t SliceBitmapColour(uint8_t value) {
    if (value == 0 || value == 255)
        return 0;
    const uint32_t green = (31u * (value - 1u)) % 256u;
    return (255u - green) << 16 | green << 8;
}

std::vector<uint8_t> SliceBitmapBytes(const SliceDumpSlice& slice) {
    const uint32_t image = uint32_t(slice.width) * uint32_t(slice.height);
    std::vector<uint8_t> out;
    out.reserve(kBitmapHeaderBytes + image);
    out.push_back('B');
    out.push_back('M');
    Put32(out, kBitmapHeaderBytes + image);
    Put32(out, 0);
    Put32(out, kBitmapHeaderBytes);
    Put32(out, 40);
    Put32(out, uint32_t(slice.width));
    // A positive height means the rows are stored from the bottom up, so the first row of pixels
    // is the lowest line of the picture.
    Put32(out, uint32_t(slice.height));
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, 0); // no compression
    Put32(out, image);
    // Resolution and colour counts; 0 colours used means the full 256 of an 8-bit image.
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    for (int i = 0; i < 256; ++i) {
        const uint32_t rgb = SliceBitmapColour(uint8_t(i));
        // Palette entries are stored as blue, green, red and a zero byte.
        out.push_back(uint8_t(rgb));
        out.push_back(uint8_t(rgb >> 8));
        out.push_back(uint8_t(rgb >> 16));
        out.push_back(0);
    }
    out.insert(out.end(), slice.pixels.begin(), slice.pixels.end());
    return out;
}

} // namespace jq
