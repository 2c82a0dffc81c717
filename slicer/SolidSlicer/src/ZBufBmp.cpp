// Height maps and 8-bit images written as bitmap files for inspection.
#include "SolidSlicer/ZBufBmp.h"

#include "platform/Folders.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The file header and the 40-byte information header.
std::vector<uint8_t> Headers(int bpp, int width, int height, uint32_t imageSize,
                             uint32_t pixelOffset) {
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, imageSize + pixelOffset);
    Put32(out, 0);
    Put32(out, pixelOffset);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    Put16(out, 1);
    Put16(out, uint16_t(bpp * 8));
    Put32(out, bpp == 1 ? 0 : 3); // bit fields for 16-bit pixels
    Put32(out, imageSize);
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    return out;
}

} // namespace

int StoreZBufBmp(const char* name, const void* data, int bytesPerPixel, int maxValue, int width,
                 int height) {
    if (!name || !data || (bytesPerPixel != 1 && bytesPerPixel != 2) || width <= 0 || height <= 0)
        return 0;
    // A plain name only: the file stays in the temporary folder.
    if (std::strchr(name, '/') || std::strcmp(name, "..") == 0 || *name == '\0')
        return 0;
    const uint64_t size = uint64_t(bytesPerPixel) * uint64_t(width) * uint64_t(height);
    if (size > 0xFFFFFFFFull - 1078)
        return 0; // beyond what the file's 32-bit sizes can state
    const uint32_t imageSize = uint32_t(size);
    std::vector<uint8_t> head;
    if (bytesPerPixel == 1) {
        head = Headers(1, width, height, imageSize, 1078);
        // Levels run from red to green; a largest value of 0 is taken as 1.
        const int step = 255 / (maxValue > 0 ? maxValue : 1);
        Put32(head, 0); // entry 0: black
        for (int i = 1; i <= 254; ++i) {
            const uint8_t g = uint8_t(step * (i - 1));
            head.push_back(0);
            head.push_back(g);
            head.push_back(uint8_t(255 - g));
            head.push_back(0);
        }
        Put32(head, 0); // entry 255
    } else {
        head = Headers(2, width, height, imageSize, 66);
        int n = -1;
        for (int bit = 15; bit >= 0 && n < 0; --bit)
            if (maxValue & (1 << bit))
                n = bit;
        uint32_t red, green, blue;
        if (n > 7) {
            red = 1u << n;
            green = 0xFFu << (n - 8);
            blue = 1u << (n - 1);
        } else {
            red = 0x0F00;
            green = (1u << (n + 1)) - 1;
            blue = 0xF000;
        }
        Put32(head, red);
        Put32(head, green);
        Put32(head, blue);
    }
    const std::string path = platform::folders::TempFolder() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    ok = ok && std::fwrite(data, 1, imageSize, file) == imageSize;
    ok = std::fclose(file) == 0 && ok;
    return ok ? 1 : 0;
}
