// Speed of the toolkit renderer: a 640 x 400 picture of a million triangles
// (a cube of side 200 whose faces are fine grids) on one thread and on all
// cores, again and by a new renderer. Checked once before timing: seen from the top the cube covers
// exactly its projected square, 360 x 360 pixels.
#include "qxraster/QxCamera.h"
#include "qxraster/QxRaster.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qx_raster_bench {

// Each face an n x n grid of quads, two triangles each, wound outwards.
std::vector<float> GridCube(int n) {
    const double side = 200;
    // face: origin, u, w with u x w the outward normal
    const double faces[6][9] = {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0},
                                {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0},
                                {0, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    std::vector<float> soup;
    soup.reserve(std::size_t(n) * n * 6 * 18);
    auto corner = [&](const double* f, int i, int j) {
        for (int k = 0; k < 3; ++k)
            soup.push_back(float(side * (f[k] + f[3 + k] * i / n + f[6 + k] * j / n)));
    };
    for (const auto& f : faces)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                corner(f, i, j), corner(f, i + 1, j), corner(f, i + 1, j + 1);
                corner(f, i, j), corner(f, i + 1, j + 1), corner(f, i, j + 1);
            }
    return soup;
}

const std::vector<float>& Cube() {
    static const std::vector<float> soup = [] {
        std::vector<float> s = GridCube(289); // 1 002 252 triangles
        QxRaster raster(640, 400);
        raster.SetCamera(QxCamera(QxCamera::kTop));
        const float fit[6] = {0, 200, 0, 200, 0, 200};
        raster.AddFitBox(fit);
        raster.AddTriangles(s, QxRaster::kDefaultColor);
        const platform::image::RgbImage image = raster.Render();
        int drawn = 0;
        for (std::size_t p = 0; p < image.rgb.size(); p += 3)
            drawn += image.rgb[p] != 255 || image.rgb[p + 1] != 255 || image.rgb[p + 2] != 255;
        if (drawn != 360 * 360) {
            std::fprintf(stderr, "the cube covers %d pixels, not 360 x 360\n", drawn);
            std::abort();
        }
        return s;
    }();
    return soup;
}

// Arg: threads (0: one a logical processor).
void BM_Picture640x400(benchmark::State& state) {
    const std::vector<float>& soup = Cube();
    QxRaster raster(640, 400);
    raster.SetThreadCount(int(state.range(0)));
    const float fit[6] = {0, 200, 0, 200, 0, 200};
    raster.AddFitBox(fit);
    raster.AddTriangles(soup, QxRaster::kDefaultColor);
    raster.Render(); // a running preview draws again into the memory its first picture took
    for (auto _ : state)
        benchmark::DoNotOptimize(raster.Render());
    state.counters["triangles"] = double(soup.size() / 9);
}
BENCHMARK(BM_Picture640x400)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A picture by a new renderer, as a model's icon is drawn: its projection
// memory is new too. On all cores.
void BM_FirstPicture640x400(benchmark::State& state) {
    const std::vector<float>& soup = Cube();
    const float fit[6] = {0, 200, 0, 200, 0, 200};
    for (auto _ : state) {
        QxRaster raster(640, 400);
        raster.AddFitBox(fit);
        raster.AddTriangles(soup, QxRaster::kDefaultColor);
        benchmark::DoNotOptimize(raster.Render());
    }
}
BENCHMARK(BM_FirstPicture640x400)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace qx_raster_bench

BENCHMARK_MAIN();
