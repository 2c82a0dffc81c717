// Seeds: small 1-bit plane bitmaps, bottom-up, of widths around the 32-bit
// row padding, and one top-down bitmap the reader refuses.
#include "FuzzInput.h"
#include "SeedBitmap.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    int n = 0;
    for (const auto& [w, h] : std::initializer_list<std::pair<int, int>>{
             {1, 1}, {31, 3}, {32, 2}, {33, 5}, {100, 7}, {8, -4}}) {
        const std::vector<uint8_t> b = seed_bitmap::SeedBitmap(w, h < 0 ? -h : h, 1, h < 0);
        varno_fuzz::WriteSeed(argv[1], "plane" + std::to_string(n++) + ".bmp", b.data(), b.size());
    }
    return 0;
}
