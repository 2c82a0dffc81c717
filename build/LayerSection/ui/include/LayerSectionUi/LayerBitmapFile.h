#pragma once
// Layer bitmap files: 16-colour (4 bits a pixel) uncompressed bitmaps in
// which each pixel tells which plane holds it:
//
//   0 none, 1 first model material, 2 support grid, 3 support material,
//   4 (white) two consecutive planes at once, 5 second and 6 third model
//   material; where no two consecutive planes overlap, the last plane that
//   has the pixel wins.
//
// Header: "BM", file size, 118 as the offset of the pixels, a 40-byte
// information header (width, positive height, 1 plane, 4 bits, no
// compression, image size width x height / 2, 16 colours used) and a
// 16-entry palette; then the pixels, two a byte with the left one in the high
// nibble, rows one after the other in the order of the plane rows (the first
// plane row is the picture's bottom row).
//
// Thread rule: plain functions, any thread.
#include "LayerSectionUi/LayerSectionUiExport.h"

#include <cstdint>
#include <string>
#include <vector>

struct LayerPlanes {
    // Planes 0, 1, 2 and one per extra model material (3, 4). Each holds
    // height rows of width / 8 bytes, bit 7 the leftmost pixel.
    const uint8_t* planes[5] = {};
    int count = 3;
    int width = 0;  // pixels, a multiple of 32
    int height = 0; // rows
};

// The file's bytes. gridMaterial: the support grid's material (GridMaterial);
// it colours palette entry 2 only with extra model materials. Empty when the
// planes are not usable (a missing plane, a count outside 3..5, a width that
// is not a positive multiple of 32, a negative height, or a size past what a
// bitmap file can hold).
LAYERSECTIONUI_API std::vector<uint8_t> LayerBitmapBytes(const LayerPlanes& planes,
                                                         int gridMaterial);

// Writes the file at `path`, replacing one already there; false when the
// planes are not usable or the file cannot be written.
LAYERSECTIONUI_API bool WriteLayerBitmap(const std::string& path, const LayerPlanes& planes,
                                         int gridMaterial);

// The file a preview is saved to for opening in the default viewer: one file
// per process in the temporary folder, with a name nobody can guess or take
// first, made on first use and overwritten by every later save. Empty when
// it cannot be made.
LAYERSECTIONUI_API std::string ViewerTempBitmapPath();

// A path chosen in a save dialog, with ".bmp" appended unless it already ends
// in the three letters "bmp" (compared case-sensitively, as stations always
// have).
LAYERSECTIONUI_API std::string WithBmpExtension(const std::string& chosen);

// The base of the automatically saved slices: the chosen path cut at the
// first "." of its file name; slice n is saved as base + n + ".bmp".
LAYERSECTIONUI_API std::string SaveBasePath(const std::string& chosen);
LAYERSECTIONUI_API std::string SliceBitmapPath(const std::string& base, int slice);
