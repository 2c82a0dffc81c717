// Seeds: small bitmaps of every form the reader takes, bottom-up and
// top-down, with and without colour tables.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Put(std::vector<uint8_t>& b, std::size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> Bitmap(int w, int h, int bits, bool topDown, uint32_t compression = 0) {
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    const uint32_t masks = compression == 3 ? 12 : 0;
    const uint32_t offset = 14 + 40 + masks + colours * 4;
    const uint32_t stride = (uint32_t(w) * uint32_t(bits) + 31) / 32 * 4;
    std::vector<uint8_t> b(offset + stride * uint32_t(h), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, uint32_t(b.size()), 4);
    Put(b, 10, offset, 4);
    Put(b, 14, 40, 4);
    Put(b, 18, uint32_t(w), 4);
    Put(b, 22, uint32_t(topDown ? -h : h), 4);
    Put(b, 26, 1, 2);
    Put(b, 28, uint32_t(bits), 2);
    Put(b, 30, compression, 4);
    if (masks) {
        const bool five = bits == 16;
        Put(b, 54, five ? 0x7C00 : 0xFF0000, 4);
        Put(b, 58, five ? 0x03E0 : 0xFF00, 4);
        Put(b, 62, five ? 0x001F : 0xFF, 4);
    }
    for (uint32_t i = 0; i < colours; ++i)
        Put(b, 54 + masks + 4 * i, i * 0x010203u, 4);
    for (std::size_t i = offset; i < b.size(); ++i)
        b[i] = uint8_t(i * 37);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    int n = 0;
    auto write = [&](const std::vector<uint8_t>& b) {
        std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(n++) + ".bmp",
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (bool top : {false, true})
            write(Bitmap(7, 5, bits, top));
    write(Bitmap(9, 3, 16, false, 3));
    write(Bitmap(9, 3, 32, true, 3));
    return 0;
}
