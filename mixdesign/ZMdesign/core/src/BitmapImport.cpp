/*
 * Turns uncompressed 1-bit and 8-bit BMP files into material slots and writes them into slices of
 * the document. ImportBitmaps checks the slice list, decodes the needed files into memory and then
 * stores them, so a bad file or a declined question leaves the cells as they were.
 * DecodeBitmapCells proves from the headers that palette and pixels lie inside the buffer before
 * it reads them, and for 8-bit images takes its pixel-to-slot table from PaletteMap.
 */
#include "ZMdesign/ImportExport.h"
#include "ZMdesign/ZMdesignDoc.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

namespace zmd {

namespace bitmap_import {

constexpr const char* kReadError = "Read bitmap error";
constexpr const char* kFormatError = "Only B/W and 256-color bitmaps are supported";
constexpr const char* kColorsError = "Too many colors";
constexpr const char* kPaletteError =
    "Supported color palettes: 4 shades of gray, or red, green, blue, gray";

// Assembles the bytes low end first, so the result depends neither on the machine's byte order nor
// on alignment: 36 04 00 00 gives 0x436, or 1078.
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

struct Rgb {
    int r, g, b;
};

// Slots of the used palette entries of an 8-bit bitmap.
bool PaletteMap(const std::vector<Rgb>& palette, const std::vector<int>& used,
                std::array<uint8_t, 256>& map, std::string& error) {
    // Pixel values outside `used` keep slot 0 from this fill.
    map.fill(0);
    bool grey = true;
    for (int e : used)
        grey = grey && palette[e].r == palette[e].g && palette[e].g == palette[e].b;
    if (grey) {
        std::vector<int> order = used;
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return palette[a].g < palette[b].g; });
        // Darkest 0, brightest 1, then the second and third darkest 2 and 3.
        const std::size_t n = order.size();
        // Four greys sorted dark to bright get slots 0, 2, 3, 1; three get 0, 2, 1; two get 0, 1.
        // A single grey gets 0, because the first test wins.
        for (std::size_t i = 0; i < n; ++i)
            map[order[i]] = i == 0 ? 0 : i == n - 1 ? 1 : uint8_t(i + 1);
        return true;
    }
    // Strongest channel decides: green 0, red 2, blue 3, and a true grey 1. Red and blue tied
    // above green counts as blue, while yellow or cyan ties match no class and are refused.
    std::set<int> classes;
    for (int e : used) {
        const Rgb& c = palette[e];
        int slot;
        if (c.g > c.r && c.g > c.b)
            slot = 0;
        else if (c.r > c.g && c.r > c.b)
            slot = 2;
        else if (c.b > c.g)
            slot = 3;
        else if (c.r == c.g && c.g == c.b)
            slot = 1;
        else {
            error = kPaletteError;
            return false;
        }
        map[e] = uint8_t(slot);
        classes.insert(slot);
    }
    // The n used entries must fill exactly slots 0 to n - 1, which also rules out two entries of
    // one class. Green with grey gives {0, 1} and passes; red with blue gives {2, 3} and fails at
    // slot 0.
    for (int k = 0; k < int(used.size()); ++k)
        if (!classes.count(k)) {
            error = kPaletteError;
            return false;
        }
    return true;
}

// The whole file; false when it cannot be opened or is beyond any bitmap
// of a unit's slice (10000 x 10000 cells at 8 bits and a palette).
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    // Opened at the end, so the position is the file's size; the seek back to 0 must come before
    // the read.
    const std::streamoff size = file.tellg();
    if (size < 0 || size > (std::streamoff(1) << 31))
        return false;
    bytes.resize(std::size_t(size));
    file.seekg(0);
    return bool(file.read(bytes.data(), size));
}

} // namespace bitmap_import

bool DecodeBitmapCells(const uint8_t* data, std::size_t size, int sliceWidth, int sliceHeight,
                       BitmapCells& out, std::string& error) {
    namespace bi = bitmap_import;
    // 54 bytes are the 14-byte file header plus the 40-byte info header, which covers every fixed
    // offset read below.
    if (size < 54 || data[0] != 'B' || data[1] != 'M') {
        error = bi::kReadError;
        return false;
    }
    const uint32_t pixelOffset = bi::U32(data + 10);
    const uint32_t infoSize = bi::U32(data + 14);
    const int32_t width = int32_t(bi::U32(data + 18));
    const int32_t rawHeight = int32_t(bi::U32(data + 22));
    const int bits = bi::U16(data + 28);
    const uint32_t compression = bi::U32(data + 30);
    const uint32_t colorsUsed = bi::U32(data + 46);
    if (bits != 1 && bits != 8) {
        error = bi::kFormatError;
        return false;
    }
    // Compressed rows are not laid out as the reader walks them.
    if (compression != 0) {
        error = bi::kFormatError;
        return false;
    }
    const uint32_t maxColors = 1u << bits;
    const uint32_t paletteCount = colorsUsed ? colorsUsed : maxColors;
    // Summed in 64 bits, so a huge header size cannot wrap round and pass the bounds check.
    const uint64_t paletteStart = 14 + uint64_t(infoSize);
    if (infoSize < 40 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN ||
        paletteCount > maxColors || paletteStart + 4 * uint64_t(paletteCount) > size) {
        error = bi::kReadError;
        return false;
    }
    const int64_t height = rawHeight < 0 ? -int64_t(rawHeight) : rawHeight;
    // Rows are padded to whole 4-byte units: 10 pixels take 4 bytes at 1 bit and 12 bytes at 8
    // bits.
    const uint64_t rowBytes = ((uint64_t(width) * bits + 31) / 32) * 4;
    // After this check `row` stays inside the buffer for any row from 0 to height - 1.
    if (pixelOffset < paletteStart || uint64_t(pixelOffset) + rowBytes * uint64_t(height) > size) {
        error = bi::kReadError;
        return false;
    }
    std::vector<bi::Rgb> palette(paletteCount);
    for (uint32_t i = 0; i < paletteCount; ++i) {
        const uint8_t* p = data + paletteStart + 4 * i;
        // Palette entries are stored blue, green, red and a fourth byte that is not used here.
        palette[i] = {p[2], p[1], p[0]};
    }
    auto row = [&](int64_t topRow) {
        // A positive height means the bottom row is stored first, a negative one the top row. With
        // height 100, top row 0 is stored row 99.
        const int64_t stored = rawHeight > 0 ? height - 1 - topRow : topRow;
        return data + pixelOffset + rowBytes * uint64_t(stored);
    };
    std::array<uint8_t, 256> map{};
    if (bits == 1) {
        if (paletteCount < 2) {
            error = bi::kReadError;
            return false;
        }
        // Blue alone decides which entry is darker. That entry becomes slot 1 and the other slot
        // 0; on a tie entry 0 gets slot 1.
        const int darker = palette[1].b < palette[0].b ? 1 : 0;
        map[darker] = 1;
        map[1 - darker] = 0;
    } else {
        std::vector<int> used;
        // A palette declared with one to four colours is taken whole, even if some entries occur
        // in no pixel. Otherwise the pixels are scanned for the entries in use, including those
        // outside the slice.
        if (colorsUsed >= 1 && colorsUsed <= 4) {
            for (uint32_t e = 0; e < colorsUsed; ++e)
                used.push_back(int(e));
        } else {
            std::array<bool, 256> seen{};
            for (int64_t y = 0; y < height; ++y) {
                const uint8_t* r = row(y);
                for (int32_t x = 0; x < width; ++x)
                    seen[r[x]] = true;
            }
            for (int e = 0; e < 256; ++e)
                if (seen[e])
                    used.push_back(e);
            if (used.size() > 4) {
                error = bi::kColorsError;
                return false;
            }
        }
        // A pixel naming no palette entry cannot be classed.
        for (int e : used)
            if (uint32_t(e) >= paletteCount) {
                error = bi::kReadError;
                return false;
            }
        if (!bi::PaletteMap(palette, used, map, error))
            return false;
    }
    // The sizes reported are the bitmap's own, for the caller to compare, while the cells have the
    // slice's size. A larger bitmap is cropped to its top left part; cells beyond a smaller one
    // stay slot 0.
    out.width = width;
    out.height = int(height);
    out.cells.assign(std::size_t(sliceWidth) * sliceHeight, 0);
    const int w = std::min<int64_t>(width, sliceWidth);
    const int h = int(std::min<int64_t>(height, sliceHeight));
    for (int y = 0; y < h; ++y) {
        const uint8_t* r = row(y);
        uint8_t* target = out.cells.data() + std::size_t(y) * sliceWidth;
        for (int x = 0; x < w; ++x) {
            // At 1 bit the leftmost pixel is the high bit: x = 10 reads byte 1 shifted right by 5.
            const uint8_t pixel = bits == 1 ? (r[x >> 3] >> (7 - (x & 7))) & 1 : r[x];
            // Pixels beyond the used entries keep the slot of entry 0's map.
            target[x] = map[pixel];
        }
    }
    return true;
}

bool ImportBitmaps(CZMdesignDoc& doc, const std::vector<int>& slices,
                   std::vector<std::string> files) {
    int w, h, d;
    if (!doc.GetViewSize(w, h, d)) {
        doc.SetError("no unit");
        return false;
    }
    if (slices.empty() || files.empty()) {
        doc.SetError("no slice or no file");
        return false;
    }
    for (int s : slices)
        if (doc.ResolveSlice(s) < 0 || doc.ResolveSlice(s) >= d) {
            doc.SetError("slice " + std::to_string(s) + " is not in the unit");
            return false;
        }
    if (!doc.ConfirmLosingRandom()) {
        doc.SetError("cancelled");
        return false;
    }
    // Plain string order decides which file goes to which slice, so "10.bmp" comes before "2.bmp".
    // The slices keep the caller's order.
    std::sort(files.begin(), files.end());
    const std::size_t used = std::min(slices.size(), files.size());
    std::vector<BitmapCells> read(used);
    for (std::size_t k = 0; k < used; ++k) {
        std::string bytes, error;
        if (!bitmap_import::ReadWholeFile(files[k], bytes)) {
            doc.SetError(files[k] + ": Open bitmap error");
            return false;
        }
        if (!DecodeBitmapCells(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), w, h,
                               read[k], error)) {
            doc.SetError(files[k] + ": " + error);
            return false;
        }
        // Asked for the first file alone; later files of another size are cropped or filled
        // without a question.
        if (k == 0 && (read[k].width != w || read[k].height != h) &&
            !doc.Designer().Confirm(
                "Bitmap size does not match unit dimensions.\nContinue anyway?")) {
            doc.SetError("cancelled");
            return false;
        }
    }
    // Fewer files than slices repeat in turn: two files over five slices go 0, 1, 0, 1, 0. Surplus
    // files were not read at all.
    for (std::size_t k = 0; k < slices.size(); ++k)
        doc.PutSlice(slices[k], read[k % used].cells.data());
    doc.RecountMaterials(-1);
    doc.SetModifiedFlag();
    return true;
}

} // namespace zmd
