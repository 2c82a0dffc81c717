/*
 * Turns a bottom-up 1-bit bitmap into a PlaneBitmap. The path variant loads a file of limited size
 * and passes its bytes to the span variant, which tests header, format, dimensions and row extent
 * in turn before it copies the rows. The plane is assigned only after these tests pass, so a
 * failed read leaves it as it was and sets error to the reason.
 */
#include "PlaneBitmap.h"

#include <fstream>

namespace {

// Built from single bytes, so neither host byte order nor alignment matters. The index is not
// checked here: ReadPlaneBitmap makes sure of 54 bytes first, and its last header read ends at
// byte 33.
uint32_t PlaneLe32(std::span<const uint8_t> b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint16_t PlaneLe16(std::span<const uint8_t> b, std::size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

// A plane file larger than this is not a layer of the plotter's sizes
// (32767 x 32767 pixels at 1 bit are 128 MB).
constexpr std::size_t kPlaneBitmapMaxFile = 160u << 20;

} // namespace

bool ReadPlaneBitmap(std::span<const uint8_t> file, PlaneBitmap& plane, std::string& error) {
    if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') {
        error = "not a bitmap file";
        return false;
    }
    const uint32_t offset = PlaneLe32(file, 10);
    const uint32_t headerSize = PlaneLe32(file, 14);
    if (headerSize < 40 || headerSize > file.size() - 14) {
        error = "bitmap header cut short";
        return false;
    }
    const int32_t width = int32_t(PlaneLe32(file, 18));
    const int32_t height = int32_t(PlaneLe32(file, 22));
    const uint16_t bitCount = PlaneLe16(file, 28);
    const uint32_t compression = PlaneLe32(file, 30);
    if (bitCount != 1 || compression != 0) {
        error = "not an uncompressed 1-bit bitmap";
        return false;
    }
    if (height < 0) {
        error = "a top-down bitmap, not bottom-up";
        return false;
    }
    if (width <= 0 || height == 0 || width > kPlaneBitmapMaxSide || height > kPlaneBitmapMaxSide) {
        error = "bitmap size " + std::to_string(width) + " x " + std::to_string(height) +
                " out of range";
        return false;
    }
    // Rows are padded to 4 bytes: width 32 gives 4, width 33 gives (33 + 31) / 32 * 4 = 8.
    const std::size_t rowBytes = std::size_t(width + 31) / 32 * 4;
    const std::size_t bytes = rowBytes * std::size_t(height);
    // The offset is compared with the size first, or the subtraction after it could wrap.
    if (offset < 14 + headerSize || offset > file.size() || file.size() - offset < bytes) {
        error = "bitmap rows cut short";
        return false;
    }
    plane.width = width;
    plane.height = height;
    plane.bits.assign(file.begin() + offset, file.begin() + offset + std::ptrdiff_t(bytes));
    return true;
}

bool ReadPlaneBitmapFile(const std::string& path, PlaneBitmap& plane, std::string& error) {
    // Opened at the end so that tellg gives the size, which is limited before the buffer is
    // allocated.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || std::size_t(size) > kPlaneBitmapMaxFile) {
        error = "too large for a layer plane";
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "cannot be read";
        return false;
    }
    return ReadPlaneBitmap(bytes, plane, error);
}
