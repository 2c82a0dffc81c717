/*
 * Decodes an uncompressed 1-bit or 8-bit BMP held in memory into rows stored from top to bottom.
 * The header fields are checked first, then the pixel range, and only then is `image` written, so
 * a rejected file leaves it unchanged and sets `error`. Rows keep their 4-byte padding, and the
 * palette is not read.
 */
#include "series/SeriesImage.h"

#include <cstring>

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

constexpr std::size_t kFileHeader = 14;

} // namespace

bool ParseSeriesImage(const uint8_t* data, std::size_t size, SeriesImage& image,
                      std::string& error) {
    // At least 54 bytes are required, which covers every fixed header field read below.
    if (!data || size < kFileHeader + 40 || data[0] != 'B' || data[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    const uint32_t offset = U32(data + 10);
    const uint8_t* info = data + kFileHeader;
    const uint32_t infoSize = U32(info);
    // The 40-byte header and its longer successors share the fields read here.
    if (infoSize < 40 || infoSize > size - kFileHeader) {
        error = "unknown BMP header";
        return false;
    }
    const int32_t width = int32_t(U32(info + 4));
    const int32_t rawHeight = int32_t(U32(info + 8));
    const uint16_t planes = U16(info + 12);
    const uint16_t bits = U16(info + 14);
    const uint32_t compression = U32(info + 16);
    if (planes != 1 || (bits != 1 && bits != 8)) {
        error = "only 1-bit and 8-bit images are layer images";
        return false;
    }
    if (compression != 0) {
        error = "compressed BMP files are not layer images";
        return false;
    }
    // INT32_MIN is excluded first because negating it would overflow.
    if (rawHeight == INT32_MIN || width <= 0 || rawHeight == 0 || width > kMaxSeriesImageSide ||
        (rawHeight < 0 ? -rawHeight : rawHeight) > kMaxSeriesImageSide) {
        error = "image size out of range";
        return false;
    }
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    // Rows are padded to 4 bytes: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8 bytes.
    const std::size_t rowBytes = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t pixelBytes = rowBytes * std::size_t(height);
    // The offset is compared with the size before the subtraction, which would otherwise wrap
    // around.
    if (offset < kFileHeader + infoSize || offset > size || size - offset < pixelBytes) {
        error = "the image's pixels do not lie within the file";
        return false;
    }
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    image.rowBytes = int(rowBytes);
    image.bits.resize(pixelBytes);
    const uint8_t* pixels = data + offset;
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first, so with 100 rows output row 0
        // comes from stored row 99.
        const int from = topDown ? y : height - 1 - y;
        std::memcpy(image.bits.data() + std::size_t(y) * rowBytes,
                    pixels + std::size_t(from) * rowBytes, rowBytes);
    }
    return true;
}
