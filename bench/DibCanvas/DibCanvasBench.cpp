// A build layer of 8 planes of 5,000 x 3,500 pixels composed at 4 layer
// pixels a shown pixel (target: under 50 ms on one core). The composite is
// checked once against the rule before timing.
#include "DibCanvas/PlaneCompositor.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <vector>

namespace dib_canvas_bench {

constexpr int kWidth = 5000, kHeight = 3500, kPlanes = 8;
constexpr int kRowBytes = (kWidth + 31) / 32 * 4;

// Sparse random pixels on a few filled bands, like a layer's material planes.
std::vector<std::vector<uint8_t>> MakePlanes() {
    std::mt19937 gen(7);
    std::vector<std::vector<uint8_t>> planes(
        kPlanes, std::vector<uint8_t>(std::size_t(kRowBytes) * kHeight));
    for (int k = 0; k < kPlanes; ++k)
        for (int y = 0; y < kHeight; ++y)
            for (int b = 0; b < kRowBytes; ++b)
                planes[k][std::size_t(y) * kRowBytes + b] =
                    (y / 100 + k) % 4 == 0 ? uint8_t(gen()) : (gen() % 64 == 0 ? 1 : 0);
    return planes;
}

// One shown pixel by the rule: any bit of its 4 x 4 block in any plane.
bool CheckPixel(const std::vector<std::vector<uint8_t>>& planes,
                const std::vector<uint32_t>& colors, const QImage& image, int x, int y) {
    uint32_t bgr = 0;
    for (int k = 0; k < kPlanes; ++k) {
        bool any = false;
        for (int sy = y * 4; sy < y * 4 + 4; ++sy)
            for (int sx = x * 4; sx < x * 4 + 4; ++sx)
                any = any || (planes[k][std::size_t(sy) * kRowBytes + sx / 8] >> (7 - sx % 8) & 1);
        if (any)
            bgr |= colors[k];
    }
    const uint32_t rgb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
    // Unflipped: shown row y from the bottom holds source rows 4y..4y+3.
    return (image.pixel(x, image.height() - 1 - y) & 0xFFFFFF) == rgb;
}

void BM_EightPlanes5000x3500AtFct4(benchmark::State& state) {
    static const auto planes = MakePlanes();
    PlaneImageSource source;
    for (const auto& p : planes)
        source.planes.push_back(p.data());
    source.width = kWidth;
    source.height = kHeight;
    source.rowBytes = kRowBytes;
    const std::vector<uint32_t> colors{0xFF0000, 0x184987, 0x87C7F9, 0x00FF00,
                                       0x000080, 0x008000, 0x800000, 0x404040};
    const QImage check = RenderPlanes(source, colors, 4, 1, false);
    std::mt19937 gen(3);
    for (int i = 0; i < 2000; ++i)
        if (check.size() != QSize(1250, 875) ||
            !CheckPixel(planes, colors, check, int(gen() % 1250), int(gen() % 875))) {
            state.SkipWithError("the composite breaks the rule");
            return;
        }
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderPlanes(source, colors, 4, 1, false));
}
BENCHMARK(BM_EightPlanes5000x3500AtFct4)->Unit(benchmark::kMillisecond);

} // namespace dib_canvas_bench

BENCHMARK_MAIN();
