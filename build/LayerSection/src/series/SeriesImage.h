#pragma once
// One layer image of a bitmap-series job: a BMP file (from disk or from a zip
// entry) with 1 or 8 bits per pixel, uncompressed.
//
// Rows are kept top-down (row 0 is the picture's top row, whatever the file's
// own row order) and padded to 32 bits, so 1-bit and 8-bit images map into
// planes and height maps the same way. Pixel values are the file's own
// indices; the colour table is not used. For 1-bit images bit 7 of a byte is
// the leftmost pixel.
//
// Every size is checked against the bytes given before anything is allocated:
// a damaged or hostile file gives an error text, never an overrun.
// Thread rule: a plain value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SeriesImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0; // 1 or 8
    int rowBytes = 0;     // ((width x bits + 31) / 32) x 4
    std::vector<uint8_t> bits;

    // Value of pixel (x, y), y counted from the top row.
    int Pixel(int x, int y) const {
        const uint8_t* row = bits.data() + std::size_t(y) * std::size_t(rowBytes);
        if (bitsPerPixel == 8)
            return row[x];
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
};

// Largest image accepted, in pixels on a side; a 600 dpi tray is far below.
inline constexpr int kMaxSeriesImageSide = 1 << 15;

// Reads a BMP file held in memory. False, with the reason in `error`, for
// anything that is not an uncompressed 1-bit or 8-bit BMP whose pixels lie
// within the bytes given.
bool ParseSeriesImage(const uint8_t* data, std::size_t size, SeriesImage& image,
                      std::string& error);
