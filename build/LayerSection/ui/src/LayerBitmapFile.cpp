/*
 * Turns a layer's one-bit planes into a 16-color bitmap and writes it to disk, with helpers that
 * choose the file names. LayerBitmapBytes checks the planes, builds the headers and palette, then
 * merges the planes into one palette index a pixel; it signals refused input with an empty vector.
 * WriteLayerBitmap passes that refusal on as false and opens the target only once the bytes exist,
 * so bad planes leave an existing file untouched.
 */
#include "LayerSectionUi/LayerBitmapFile.h"

#include "platform/Folders.h"
#include "platform/Format.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// Shifts put the low byte first on any host, as the BMP format wants: 0x0102 becomes 02 01. Put32
// builds on this by sending its low half first.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

constexpr uint32_t kPaletteBytes = 64;
constexpr uint32_t kInfoBytes = 40;
constexpr uint32_t kFileHeaderBytes = 14;

// Palette entries as blue, green, red.
struct Bgr {
    uint8_t b, g, r;
};

// More than three planes switches entries 1 and 2 to another scheme; gridMaterial matters only
// then. Entries not set here stay black.
std::vector<Bgr> Palette(int planeCount, int gridMaterial) {
    const bool extra = planeCount > 3;
    std::vector<Bgr> p(16, Bgr{0, 0, 0});
    p[1] = extra ? Bgr{255, 0, 0} : Bgr{0, 255, 255};
    p[3] = {135, 199, 249};
    p[4] = {255, 255, 255};
    p[5] = {0, 255, 0};
    p[6] = {0, 0, 255};
    // Entry 2 may copy entry 1, 5 or 6, so those must be filled before this step.
    if (!extra)
        p[2] = {24, 73, 135};
    else
        p[2] = gridMaterial == 4 ? p[5] : gridMaterial == 5 ? p[6] : p[1];
    return p;
}

// The value of plane j in the file: 1, 2, 3 for planes 0 to 2, 5 and 6 for
// planes 3 and 4 (4 is the overlap).
constexpr uint8_t kPlaneValue[5] = {1, 2, 3, 5, 6};

} // namespace

std::vector<uint8_t> LayerBitmapBytes(const LayerPlanes& lp, int gridMaterial) {
    // BMP rows must fill whole groups of four bytes. A width divisible by 32 gives rows of width /
    // 2 bytes, a multiple of 16, so the pixel loop needs no padding.
    if (lp.count < 3 || lp.count > 5 || lp.width <= 0 || lp.width % 32 != 0 || lp.height < 0)
        return {};
    for (int k = 0; k < lp.count; ++k)
        if (!lp.planes[k])
            return {};
    // Two pixels share a byte: 64 x 10 pixels take 320 bytes. The 64-bit product keeps the size
    // check below from wrapping, since the header's size field holds 32 bits.
    const uint64_t imageBytes = uint64_t(lp.width) * uint64_t(lp.height) / 2;
    if (imageBytes + kFileHeaderBytes + kInfoBytes + kPaletteBytes > 0xFFFFFFFFull)
        return {};
    std::vector<uint8_t> out;
    out.reserve(std::size_t(imageBytes) + 118);
    out.push_back('B');
    out.push_back('M');
    Put32(out, uint32_t(imageBytes) + kPaletteBytes + kInfoBytes + kFileHeaderBytes);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, kFileHeaderBytes + kInfoBytes + kPaletteBytes);
    Put32(out, kInfoBytes);
    Put32(out, uint32_t(lp.width));
    // A positive height means rows stored from the bottom up, so row 0 of the planes appears at
    // the picture's bottom.
    Put32(out, uint32_t(lp.height));
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, 0);
    Put32(out, uint32_t(imageBytes));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 16);
    Put32(out, 0);
    for (const Bgr& c : Palette(lp.count, gridMaterial)) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    // One position is one byte of each plane, eight pixels wide. The planes are read straight
    // through, so their rows must be exactly width / 8 bytes apart.
    const std::size_t positions = std::size_t(lp.width / 8) * std::size_t(lp.height);
    for (std::size_t i = 0; i < positions; ++i) {
        uint8_t byte[5];
        for (int k = 0; k < lp.count; ++k)
            byte[k] = lp.planes[k][i];
        // Only neighbouring planes count as overlapping. A pixel set in planes 0 and 1 gets 4,
        // while one set in planes 0 and 2 alone gets 3, because the later plane wins in the loop
        // below.
        uint8_t overlap = 0;
        for (int k = 1; k < lp.count; ++k)
            overlap |= byte[k - 1] & byte[k];
        uint8_t values[8];
        for (int bit = 7; bit >= 0; --bit) {
            const uint8_t mask = uint8_t(1u << bit);
            uint8_t v = 0;
            if (overlap & mask) {
                v = 4;
            } else {
                for (int k = 0; k < lp.count; ++k)
                    if (byte[k] & mask)
                        v = kPlaneValue[k];
            }
            values[7 - bit] = v;
        }
        // The left pixel goes into the high half of the byte: values 1 and 4 give 0x14.
        for (int p = 0; p < 8; p += 2)
            out.push_back(uint8_t(values[p] << 4 | values[p + 1]));
    }
    return out;
}

bool WriteLayerBitmap(const std::string& path, const LayerPlanes& planes, int gridMaterial) {
    const std::vector<uint8_t> bytes = LayerBitmapBytes(planes, gridMaterial);
    if (bytes.empty() || path.empty())
        return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the test so that it runs even after a short write; it can also fail
    // itself when buffered data cannot be flushed.
    return std::fclose(f) == 0 && written;
}

std::string ViewerTempBitmapPath() {
    // A fixed name in a shared temporary folder could be taken first by
    // another user (a link to a file of ours); the file is made here, once,
    // with a name nobody can guess, and then reused.
    static std::mutex mutex;
    static std::string path;
    std::lock_guard lock(mutex);
    if (path.empty()) {
        std::string pattern = platform::folders::TempFolder() + "/varnoTempXXXXXX.bmp";
        // The 4 is the length of ".bmp", which mkstemps keeps while it replaces the X characters
        // in place; pattern then holds the real name. On failure path stays empty, so the next
        // call tries again.
        const int fd = mkstemps(pattern.data(), 4);
        if (fd < 0)
            return {};
        close(fd);
        path = pattern;
    }
    return path;
}

std::string WithBmpExtension(const std::string& chosen) {
    if (chosen.size() >= 3 && chosen.compare(chosen.size() - 3, 3, "bmp") == 0)
        return chosen;
    return chosen + ".bmp";
}

// The cut is at the first dot of the name: "/home/a.b/part.v2.bmp" gives "/home/a.b/part", to
// which SliceBitmapPath adds the slice number and extension.
std::string SaveBasePath(const std::string& chosen) {
    // Cut in the file name only: a dot in a folder name ("/home/a.b/") must
    // not send the slices into another folder.
    const std::size_t slash = chosen.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = chosen.find('.', nameStart);
    return dot == std::string::npos ? chosen : chosen.substr(0, dot);
}

std::string SliceBitmapPath(const std::string& base, int slice) {
    return platform::format::Format("%s%d.bmp", base.c_str(), slice);
}
