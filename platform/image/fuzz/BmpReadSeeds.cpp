// Seeds: small bitmaps of every form the reader takes, bottom-up and
// top-down, with and without colour tables.
#include "SeedBitmap.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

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
            write(seed_bitmap::SeedBitmap(7, 5, bits, top));
    write(seed_bitmap::SeedBitmap(9, 3, 16, false, 3));
    write(seed_bitmap::SeedBitmap(9, 3, 32, true, 3));
    return 0;
}
