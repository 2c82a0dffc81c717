// make_bitmap_job DIR: writes a small bitmap-series job for the example's
// test: DIR/job.txt with three layers of 1-bit 40x12 model and support images.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Lowest byte first, as BMP headers need: 62 becomes 3E 00 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void WriteImage(const std::filesystem::path& path, int layer, int material) {
    // 40 pixels need 5 bytes, padded to 8 because BMP rows end on a four-byte boundary.
    const int w = 40, h = 12, stride = 8;
    std::vector<uint8_t> b = {'B', 'M'};
    // Pixels start at 62: 14 bytes of file header, 40 of info header and 8 of palette. The whole
    // file is 62 + 8 * 12 = 158 bytes.
    Put32(b, 62 + stride * h);
    Put32(b, 0);
    Put32(b, 62);
    Put32(b, 40);
    Put32(b, w);
    Put32(b, h);
    // Two 16-bit fields: one plane, one bit per pixel.
    b.insert(b.end(), {1, 0, 1, 0});
    Put32(b, 0);
    Put32(b, stride * h);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 2);
    Put32(b, 0);
    // Palette entry 0 is black and entry 1 white, so set bits show white.
    Put32(b, 0);
    Put32(b, 0x00FFFFFF);
    // A positive height means the bottom row is stored first.
    for (int row = h - 1; row >= 0; --row) {
        std::vector<uint8_t> bytes(stride, 0);
        // An 8 x 7 block moves right one pixel per layer. In layer 2 the model covers x 6..13 and
        // the support 16..23, so they never overlap.
        for (int x = 0; x < w; ++x)
            if ((x >= 4 + layer + 10 * material && x < 12 + layer + 10 * material) && row >= 2 &&
                row < 9)
                bytes[std::size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), bytes.begin(), bytes.end());
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bitmap_job DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (int n = 0; n < 3; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "model%04d.bmp", n);
        WriteImage(dir / name, n, 0);
        std::snprintf(name, sizeof name, "support%04d.bmp", n);
        WriteImage(dir / name, n, 1);
    }
    // The slice count must match the loop above; xxxx stands where the image names carry their
    // four-digit layer number, starting at 0000.
    std::ofstream(dir / "job.txt") << "[Build]\r\nNumber of Slices=3\r\nLayer thickness=0.03\r\n"
                                      "[Materials]\r\nMaterial1=modelxxxx.bmp\r\n"
                                      "Support=supportxxxx.bmp\r\n";
    return 0;
}
