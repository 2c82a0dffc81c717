// Seeds: small 1-bit plane bitmaps, bottom-up, of widths around the 32-bit
// row padding, and one top-down bitmap the reader refuses.
#include "FuzzInput.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t> PlaneSeed(int w, int h) {
    const uint32_t stride = (uint32_t(w) + 31) / 32 * 4;
    std::vector<uint8_t> b(62 + stride * uint32_t(h < 0 ? -h : h), 0);
    const auto put = [&b](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, uint32_t(b.size()));
    put(10, 62);
    put(14, 40);
    put(18, uint32_t(w));
    put(22, uint32_t(h));
    b[26] = 1;
    b[28] = 1;
    for (std::size_t i = 62; i < b.size(); ++i)
        b[i] = uint8_t(i * 29);
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    int n = 0;
    for (const auto& [w, h] : std::initializer_list<std::pair<int, int>>{
             {1, 1}, {31, 3}, {32, 2}, {33, 5}, {100, 7}, {8, -4}}) {
        const std::vector<uint8_t> b = PlaneSeed(w, h);
        varno_fuzz::WriteSeed(argv[1], "plane" + std::to_string(n++) + ".bmp", b.data(), b.size());
    }
    return 0;
}
