/*
 * Writes and reads uncompressed BMP files through C stdio. StoreBitmap checks the sizes, builds
 * both headers and the palette in one zeroed block, and writes that block followed by the caller's
 * pixels unchanged. ReadBitmap goes the other way but trusts no field: it measures the file,
 * checks the header against that length, and only then picks a target buffer and reads the pixels.
 * The palette is skipped on reading, and rows come back in file order.
 */
#include "PixOffset/BitmapFile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

// unique_ptr does not call its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Multi-byte fields are stored lowest byte first, whatever the host's byte order.
void PutU16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool StoreBitmap(const char* path, int width, int height, const void* pixels, bool eightBit,
                 const RgbQuad* palette) {
    if (width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    // Rows are padded to 32 bits: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8 bytes. The 64-bit
    // type keeps the product with the height from wrapping before the limit is checked.
    const uint64_t rowBytes =
        eightBit ? (uint64_t(width) + 3) / 4 * 4 : (uint64_t(width) + 31) / 32 * 4;
    const uint64_t imageSize = rowBytes * uint64_t(height);
    const uint32_t paletteBytes = eightBit ? 1024 : 8;
    const uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + paletteBytes;
    // The total file length has to fit the 32-bit field at offset 2.
    if (imageSize + pixelOffset > 0xFFFFFFFFu)
        return false;

    // Zero filling also sets the fields not written below, among them compression (0,
    // uncompressed), and makes the first palette entry black.
    std::vector<unsigned char> head(pixelOffset, 0);
    head[0] = 'B';
    head[1] = 'M';
    PutU32(&head[2], uint32_t(pixelOffset + imageSize));
    PutU32(&head[10], pixelOffset);
    PutU32(&head[14], kInfoHeaderSize);
    PutU32(&head[18], uint32_t(width));
    PutU32(&head[22], uint32_t(height));
    PutU16(&head[26], 1);
    PutU16(&head[28], eightBit ? 8 : 1);
    PutU32(&head[34], uint32_t(imageSize));
    // Resolution fields (38..45) stay 0: no reader of these files uses them.
    PutU32(&head[46], eightBit ? 256 : 2);
    unsigned char* pal = &head[54];
    if (!eightBit) {
        // Entry 1 becomes white: bytes FF FF FF 00, with the reserved byte last.
        PutU32(pal + 4, 0x00FFFFFFu);
    } else if (palette) {
        std::memcpy(pal, palette, 1024);
    } else {
        for (int i = 0; i < 256; ++i)
            pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = static_cast<unsigned char>(i);
    }

    // Opening truncates, so it comes after the checks: refused arguments leave an existing file as
    // it was.
    File file(std::fopen(path, "wb"));
    if (!file)
        return false;
    // The result is held back because the file must still be closed, and the close checked, after
    // a failed write.
    bool ok = std::fwrite(head.data(), 1, head.size(), file.get()) == head.size() &&
              std::fwrite(pixels, 1, imageSize, file.get()) == imageSize;
    // A full disk shows up at close; a torn file must not be reported as written.
    return std::fclose(file.release()) == 0 && ok;
}

bool ReadBitmap(const char* path, unsigned char** pixels, BitmapInfoHeader* header,
                std::size_t capacity) {
    if (pixels == nullptr)
        return false;
    File file(std::fopen(path, "rb"));
    if (!file)
        return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    // A failed ftell gives -1, which the signed comparison with the header size below rejects.
    const long fileSize = std::ftell(file.get());
    std::rewind(file.get());
    unsigned char head[kFileHeaderSize + kInfoHeaderSize];
    if (fileSize < long(sizeof(head)) ||
        std::fread(head, 1, sizeof(head), file.get()) != sizeof(head))
        return false;
    if (head[0] != 'B' || head[1] != 'M')
        return false;
    const uint32_t pixelOffset = GetU32(&head[10]);
    BitmapInfoHeader info;
    std::memcpy(&info, &head[kFileHeaderSize], sizeof(info));
    if (info.size < kInfoHeaderSize || pixelOffset < sizeof(head) ||
        pixelOffset > uint64_t(fileSize))
        return false;
    // The image must lie inside the file; a lying size field must not make us
    // allocate or read past what is there.
    if (uint64_t(pixelOffset) + info.sizeImage > uint64_t(fileSize))
        return false;
    // The header must describe an image this file holds: a plain (uncompressed)
    // pixel block of a known depth whose rows, padded to 32 bits, fit the
    // image size. An image size of 0 is the format's "as the rows say".
    if (info.width <= 0 || info.height == 0 || info.height == INT32_MIN || info.planes != 1 ||
        info.compression != 0)
        return false;
    switch (info.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    const uint64_t rowBytes = (uint64_t(info.width) * info.bitCount + 31) / 32 * 4;
    // A negative height marks rows stored top down; only its magnitude counts here, and the
    // caller's header keeps the sign.
    const uint64_t rows = uint64_t(info.height < 0 ? -int64_t(info.height) : info.height);
    const uint64_t needed = rowBytes * rows;
    if (info.sizeImage == 0) {
        if (uint64_t(pixelOffset) + needed > uint64_t(fileSize))
            return false;
        info.sizeImage = uint32_t(needed);
    } else if (info.sizeImage < needed) {
        return false;
    }
    // This happens before the allocation, the capacity check and the read, so the header may be
    // filled even when the call then returns false.
    if (header)
        *header = info;
    std::unique_ptr<unsigned char[]> owned;
    unsigned char* target = *pixels;
    if (target == nullptr) {
        // The new buffer stays owned here until the read succeeds; a short read frees it and
        // leaves *pixels null.
        owned.reset(new (std::nothrow) unsigned char[info.sizeImage]);
        if (!owned)
            return false;
        target = owned.get();
    } else if (info.sizeImage > capacity) {
        return false;
    }
    if (std::fseek(file.get(), long(pixelOffset), SEEK_SET) != 0 ||
        std::fread(target, 1, info.sizeImage, file.get()) != info.sizeImage)
        return false;
    if (owned)
        *pixels = owned.release();
    return true;
}
