// A whole tray in one frame: twelve 50 x 30 x 10 mm parts in one STL, as a
// user slices a tray with slice_stl, prepared once and cut at 600 x 600 dpi
// and 16 um into model, support and third bitmaps by 1 to 8 threads, each
// on a copy of the prepared slicer cutting its own run of layers; with
// write 1 every bitmap is written as a BMP file to a RAM folder (/dev/shm),
// with write 0 the time is that of the slicing alone. Before timing, the
// layers of 8 threads are checked against those of one (by digest). The slice_stl
// program, run on the same tray STL as a user runs it (files to the RAM
// folder), reports its own time and peak memory.
#include "MeshFixtures.h"
#include "PeakMemory.h"
#include "PixOffset/BitmapFile.h"
#include "SlicerRecord.h"
#include "SolidSlicer/ProcessState.h"
#include "SolidSlicer/SolidSlicer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using benchmemory::PeakMemoryMb;
using benchmemory::ResetPeakMemory;

constexpr double kPixel = 25.4 / 600, kLayer = 0.016;

const std::string& TrayFile() {
    static fixtures::TempDir dir;
    static std::string path;
    if (path.empty()) {
        fixtures::Mesh tray;
        for (int i = 0; i < 12; ++i) {
            const double cx = 31.75 + 63.5 * (i % 4), cy = 33.8 + 67.7 * (i / 4);
            fixtures::Append(tray, fixtures::MakeEllipsoid(cx, cy, 5, 25, 15, 5, 40, 16));
        }
        path = fixtures::WriteFile(dir.Path("tray.stl"), fixtures::BinaryStl(tray));
    }
    return path;
}

// A digest of one plane (64-bit FNV-1a): the layers of a whole tray are
// gigabytes, too many to keep twice for the comparison.
uint64_t Digest(const std::vector<unsigned char>& plane) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char byte : plane)
        h = (h ^ byte) * 1099511628211ull;
    return h;
}

// Prepares the tray and cuts every layer on `threads` threads; with a folder
// each layer's three bitmaps are written there. Returns the layers cut, and
// with `keep` the digest of every layer's three planes in order.
int SliceTray(int threads, const std::string& folder, std::vector<uint64_t>* keep = nullptr) {
    SliceProperties p = fixtures::Props(kPixel, kPixel, kLayer);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CSolidSlicer slicer;
    if (!slicer.Init(TrayFile().c_str(), "", m, &p, 200, false, true))
        return -1;
    int bytes = 0, width = 0, height = 0;
    slicer.GetSliceSize(bytes, width, height);
    const int layers = slicer.GetNumSlices();
    if (keep)
        keep->assign(std::size_t(3 * layers), 0);
    auto cut = [&](CSolidSlicer& s, int first, int last) {
        std::vector<unsigned char> a(static_cast<std::size_t>(bytes)), b(a.size()), c(a.size());
        for (int n = first; n < last; ++n) {
            std::fill(a.begin(), a.end(), 0);
            std::fill(b.begin(), b.end(), 0);
            std::fill(c.begin(), c.end(), 0);
            unsigned char* planes[3] = {a.data(), b.data(), c.data()};
            if (s.GetSlice(float(p.BottomZ + (n + 0.5) * kLayer), &planes[0], &planes[1],
                           &planes[2], -1) < 0)
                break;
            if (!folder.empty()) {
                char name[48];
                std::snprintf(name, sizeof name, "/layer_%05d", n);
                const std::string base = folder + name;
                StoreBitmap((base + ".bmp").c_str(), width, height, a.data(), false, nullptr);
                StoreBitmap((base + "_support.bmp").c_str(), width, height, b.data(), false,
                            nullptr);
                StoreBitmap((base + "_third.bmp").c_str(), width, height, c.data(), false, nullptr);
            }
            if (keep) {
                (*keep)[std::size_t(3 * n)] = Digest(a);
                (*keep)[std::size_t(3 * n + 1)] = Digest(b);
                (*keep)[std::size_t(3 * n + 2)] = Digest(c);
            }
        }
    };
    std::vector<std::thread> running;
    for (int k = 1; k < threads; ++k)
        running.emplace_back([&, k] {
            CSolidSlicer copy;
            if (copy.Copy(slicer))
                cut(copy, layers * k / threads, layers * (k + 1) / threads);
        });
    cut(slicer, 0, layers / threads);
    for (auto& t : running)
        t.join();
    return layers;
}

void BM_OneFrameTray(benchmark::State& state) {
    const int threads = int(state.range(0));
    const bool write = state.range(1) != 0;
    static const bool same = [] {
        std::vector<uint64_t> one, eight;
        return SliceTray(1, "", &one) > 0 && SliceTray(8, "", &eight) > 0 && one == eight;
    }();
    if (!same) {
        state.SkipWithError("8 threads cut other layers than one");
        return;
    }
    const std::string folder = write ? "/dev/shm/varno-bench-one-frame" : "";
    int layers = 0;
    ResetPeakMemory();
    for (auto _ : state) {
        if (write) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
        }
        layers = SliceTray(threads, folder);
    }
    if (write)
        std::filesystem::remove_all(folder);
    state.counters["threads"] = threads;
    state.counters["layers"] = layers;
    state.counters["peak_MB"] = PeakMemoryMb();
}
BENCHMARK(BM_OneFrameTray)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

#ifdef SLICE_STL_PROGRAM
// The whole program: reading the STL, preparing, cutting and writing every
// file, on `threads` threads; the counters are the program's own "time:" and
// "peak memory:" lines.
void BM_SliceStlProgram(benchmark::State& state) {
    const int threads = int(state.range(0));
    const std::string folder = "/dev/shm/varno-bench-slice-stl";
    const std::string command = std::string("'") + SLICE_STL_PROGRAM + "' '" + TrayFile() + "' '" +
                                folder + "' --dpi 600 600 --layer 0.016 --threads " +
                                std::to_string(threads);
    double seconds = 0, peak = 0;
    int layers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
        std::FILE* out = popen(command.c_str(), "r");
        if (!out) {
            state.SkipWithError("slice_stl cannot be started");
            return;
        }
        char line[256];
        while (std::fgets(line, sizeof line, out)) {
            std::sscanf(line, "layers: %d", &layers);
            std::sscanf(line, "time: %lf", &seconds);
            std::sscanf(line, "peak memory: %lf", &peak);
        }
        if (pclose(out) != 0) {
            state.SkipWithError("slice_stl failed");
            return;
        }
    }
    std::filesystem::remove_all(folder);
    state.counters["threads"] = threads;
    state.counters["layers"] = layers;
    state.counters["program_s"] = seconds;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_SliceStlProgram)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
