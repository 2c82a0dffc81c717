// Seed bitmaps written by StoreBitmap: 1-bit layers of a few widths and an
// 8-bit image with the grey ramp.
#include "FuzzInput.h"
#include "PixOffset/BitmapFile.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // StoreBitmap takes no buffer length and reads padded row bytes times height, so this must
    // cover the largest image below: 64x16 at 1 bit is 8 * 16 = 128 bytes.
    std::vector<unsigned char> pixels(4096);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 29 + 7);
    // Width 33 needs a second 32-bit word for one pixel, so its rows take 8 bytes; 5 grey pixels
    // are padded to 8 bytes as well.
    const struct {
        const char* name;
        int width, height;
        bool eightBit;
    } images[] = {{"layer_1x1.bmp", 1, 1, false},
                  {"layer_33x2.bmp", 33, 2, false},
                  {"layer_64x16.bmp", 64, 16, false},
                  {"grey_5x3.bmp", 5, 3, true}};
    for (const auto& image : images) {
        const std::string path = (out / image.name).string();
        // The null palette selects the grey ramp for the 8-bit image.
        if (!StoreBitmap(path.c_str(), image.width, image.height, pixels.data(), image.eightBit,
                         nullptr)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
