#pragma once
// Device-independent bitmap (BMP) files of layer bitmaps and grey images.
//
// A 1-bit layer bitmap (rows padded to 32 bits, leftmost pixel in the most
// significant bit, first row lowest) is written as it is: it already is a valid
// bottom-up 1-bit pixel block. Thread rule: any thread; distinct files only.
#include "PixOffset/PixOffsetExport.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// One palette entry as stored in the file: blue, green, red, zero.
struct RgbQuad {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};

// The 40-byte information header that follows the 14-byte file header.
struct BitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
#pragma pack(pop)
static_assert(sizeof(RgbQuad) == 4);
static_assert(sizeof(BitmapInfoHeader) == 40);

// Writes width x height pixels from `pixels` to `path` (created or truncated).
// 1-bit (eightBit false): black for 0, white for 1; rows of ceil(width/32)*4 bytes.
// 8-bit: rows of ceil(width/4)*4 bytes, with `palette` (256 entries) or a grey ramp.
// The buffer must hold the image size of those rows. False when the file cannot
// be created or written, or the sizes are not positive or too large for the format.
PIXOFFSET_API bool StoreBitmap(const char* path, int width, int height, const void* pixels,
                               bool eightBit, const RgbQuad* palette);

// Reads a bitmap written in this format. When *pixels is null a buffer of the
// header's image size is allocated with new[] and stored there: the caller owns
// it and frees it with delete[]. Otherwise the pixels go into the caller's
// buffer, which holds `capacity` bytes: a caller's buffer of untold size (0)
// is never written, since a file's size field could make it overrun. `header`
// (may be null) receives the information header, with the image size filled
// in when the file leaves it 0. False, with nothing allocated, when the file
// cannot be opened, is not a BMP, is truncated, is compressed, its width,
// height, planes or bit depth are not those of an image, its image size is
// smaller than its rows, or its image does not fit `capacity`.
PIXOFFSET_API bool ReadBitmap(const char* path, unsigned char** pixels, BitmapInfoHeader* header,
                              std::size_t capacity = 0);
