#pragma once
// Pictures: Windows bitmap files read into 8-bit RGB pixels, and RGB pixels
// written as JPEG files (libjpeg-turbo) or PNG files (libpng). The bitmap reader takes the
// uncompressed forms (1, 4, 8 bits with a colour table; 16 bits 5-5-5; 24
// and 32 bits), bottom-up or top-down; anything else, a cut file or sizes
// the bytes cannot hold is refused with a reason.
// Thread rule: any thread; no shared state.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::image {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // rows top first, 3 bytes a pixel
};

// Pictures larger than this many pixels are refused (a 1-bit bitmap of a
// few MB would otherwise unfold into gigabytes).
constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;

bool ReadBmp(std::span<const std::uint8_t> bytes, RgbImage& image, std::string& error);
bool ReadBmpFile(const std::string& path, RgbImage& image, std::string& error);

// Writes the picture as a baseline JPEG (quality 1-100). The file appears
// whole or not at all: it is written beside its place and renamed.
bool WriteJpegFile(const std::string& path, const RgbImage& image, int quality, std::string& error);

// Writes the picture as an 8-bit RGB PNG (libpng), whole or not at all as
// the JPEG writer does.
bool WritePngFile(const std::string& path, const RgbImage& image, std::string& error);

} // namespace platform::image
