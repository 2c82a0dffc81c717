// A package's thumbnail: its 640 x 400 preview read from the archive, shrunk
// to 256 pixels and written as a PNG (target: under 15 ms). The thumbnail is
// checked once before timing.
#include "ShVarnExt/VarnIconHandler.h"
#include "_QxScene/QZip.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace shvarnext_bench {

namespace fs = std::filesystem;

// A 24-bit bottom-up bitmap of a shaded tray picture.
void WritePreview(const fs::path& path, int w, int h) {
    // Bitmap rows are padded to a multiple of four bytes: 640 pixels take 1920 bytes and need no
    // padding, while 5 pixels take 15 and are padded to 16.
    const int row = (w * 3 + 3) / 4 * 4;
    // 54 bytes are the 14-byte file header plus the 40-byte info header. The zero fill also
    // supplies the header fields not set below, such as no compression, and the row padding.
    std::vector<uint8_t> f(54 + std::size_t(row) * h, 0);
    auto le32 = [&f](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    le32(2, uint32_t(f.size()));
    le32(10, 54);
    le32(14, 40);
    le32(18, uint32_t(w));
    // A positive height marks the rows as bottom-up, so y = 0 below is the lowest row of the
    // picture.
    le32(22, uint32_t(h));
    // Planes and bits per pixel are 16-bit fields; their high bytes stay zero from the fill.
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &f[54 + std::size_t(y) * row + std::size_t(x) * 3];
            // Blocks of 80 x 50 pixels, every third one shaded along the diagonals: x = 160, y =
            // 50 gives 2 + 1 = 3, a shaded block; x = 100, y = 60 gives 1 + 1 = 2, plain grey.
            const bool model = (x / 80 + y / 50) % 3 == 0;
            p[0] = uint8_t(model ? 180 + x % 60 : 200);
            p[1] = uint8_t(model ? 150 : 200);
            p[2] = uint8_t(model ? y % 200 : 200);
        }
    // The temporary stream closes at the end of this statement, so the file is complete before
    // bZip reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

void BM_Thumbnail640x400At256(benchmark::State& state) {
    // The process id keeps the folders of benchmarks running at the same time apart.
    const fs::path dir =
        fs::temp_directory_path() / ("shvarnext_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    WritePreview(dir / "preview.bmp", 640, 400);
    std::ofstream(dir / "tray.vtf") << "tray";
    const std::string package = (dir / "bench.vrndf").string();
    QZip zip;
    if (!zip.bZip(package.c_str(), dir.c_str(), "tray.vtf", 0, 0, 0) ||
        !zip.bZip(package.c_str(), dir.c_str(), "preview.bmp", 0, 0, 1)) {
        state.SkipWithError("the package cannot be made");
        return;
    }
    CVarnIconHandler handler;
    handler.Load(package);
    const std::string out = (dir / "thumb.png").string();
    std::string error;
    platform::image::RgbImage picture;
    // The longer side must become 256 and the other follow in proportion: 400 * 256 / 640 = 160.
    if (!handler.Extract(256, out, error) || !handler.ReadPreview(picture, error) ||
        ScaleToFit(picture, 256).width != 256 || ScaleToFit(picture, 256).height != 160) {
        state.SkipWithError(("the thumbnail is wrong: " + error).c_str());
        return;
    }
    // Load ran once above, so only Extract is timed; it is given the same output path each time.
    for (auto _ : state)
        benchmark::DoNotOptimize(handler.Extract(256, out, error));
    fs::remove_all(dir);
}
BENCHMARK(BM_Thumbnail640x400At256)->Unit(benchmark::kMillisecond);

} // namespace shvarnext_bench

BENCHMARK_MAIN();
