// Implode throughput and compressed size on layer planes, ours against StormLib's implode of the
// same format in the same run. Each stream is checked once by our explode before timing.

#include "SolidSlicer/Database.h"
#include "SolidSlicer/SolidSlicer.h"
#include "TestPlanes.h"
#include "platform/Implode.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// libstorm's export, declared here only (its header does not declare it).
extern "C" unsigned int implode(unsigned int (*readBuf)(char*, unsigned int*, void*),
                                void (*writeBuf)(char*, unsigned int*, void*), char* workBuf,
                                void* param, unsigned int* type, unsigned int* dictSize);

namespace {

// Generated planes are 1024 x 512 = 524288 bytes. The real model's planes take their size from the
// slicer instead, so later code must use the plane's own size.
constexpr int kWidthBytes = 1024; // 8192 pixels, a tray row at 600 dpi
constexpr int kRows = 512;

// The state both callbacks share for one StormImplode call, reached through their param pointer.
// pos stays at or below size and written at or below capacity, which keeps the unsigned
// subtractions in the callbacks from wrapping.
struct StormIo {
    const std::uint8_t* src;
    unsigned size;
    unsigned pos;
    std::uint8_t* dst;
    unsigned capacity;
    unsigned written;
};

// Hands out the plane piece by piece. Once pos reaches size it returns 0, which tells implode that
// the input has ended.
unsigned int StormRead(char* buf, unsigned int* size, void* param) {
    auto* io = static_cast<StormIo*>(param);
    unsigned n = std::min(*size, io->size - io->pos);
    std::memcpy(buf, io->src + io->pos, n);
    io->pos += n;
    return n;
}

// Bytes beyond the capacity are dropped, so written counts only what is really in dst.
void StormWrite(char* buf, unsigned int* size, void* param) {
    auto* io = static_cast<StormIo*>(param);
    unsigned n = std::min(*size, io->capacity - io->written);
    std::memcpy(io->dst + io->written, buf, n);
    io->written += n;
}

// dst must already have its full size, as it is never resized here. Only the first bytes, as many
// as the returned count, are the stream.
std::size_t StormImplode(const std::vector<std::uint8_t>& plane, std::vector<std::uint8_t>& dst) {
    // The work area holds pointers, so it is larger on 64-bit than the 32-bit library's size.
    static thread_local std::vector<char> work(1 << 17);
    StormIo io{plane.data(), unsigned(plane.size()), 0, dst.data(), unsigned(dst.size()), 0};
    // Type 0 is the format's binary mode, and 1024 is the smallest of its three dictionary sizes.
    unsigned type = 0, dict = 1024;
    if (implode(StormRead, StormWrite, work.data(), &io, &type, &dict) != 0)
        throw std::runtime_error("libstorm implode failed");
    return io.written;
}

// The model and support planes of a real model's middle layer, sliced at 600 x 600 dpi.
const std::vector<std::vector<std::uint8_t>>& RealPlanes() {
    // Slicing happens once, on the first call. Later calls, for either plane, reuse the stored
    // result.
    static const std::vector<std::vector<std::uint8_t>> planes = [] {
        const char* model = "/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl";
        SliceProperties p;
        std::memset(static_cast<void*>(&p), 0, sizeof(p));
        // One pixel is 25.4 / 600, about 0.0423 mm.
        p.PixelSizeX = p.PixelSizeY = 25.4 / 600;
        p.LayerThickness = 0.1;
        p.ScaleX = p.ScaleY = p.ScaleZ = 1;
        p.SliceMode = 3;
        p.ModelId = 1;
        p.SubSampleX = p.SubSampleY = 1;
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Database mesh;
        if (mesh.ReadModelFile(model) != Database::kRead)
            throw std::runtime_error("cannot read the real model (openscad-testing-data)");
        double minX, maxX, minY, maxY, minZ, maxZ;
        mesh.GetBounds(minX, maxX, minY, maxY, minZ, maxZ);
        // Cells 12 to 14 are the translation. A mesh starting at x = -5 is moved by +5, so its
        // lowest corner lands on the origin.
        matrix[12] = float(-minX);
        matrix[13] = float(-minY);
        matrix[14] = float(-minZ);
        CSolidSlicer slicer;
        if (!slicer.Init(model, "", matrix, &p, 200.0f, false, true))
            throw std::runtime_error("cannot prepare the real model");
        int bytes = 0, width = 0, height = 0;
        slicer.GetSliceSize(bytes, width, height);
        static std::vector<std::uint8_t> a, b, c; // the slicer keeps the first planes it is given
        a.assign(std::size_t(bytes), 0);
        b.assign(std::size_t(bytes), 0);
        c.assign(std::size_t(bytes), 0);
        unsigned char* planes[3] = {a.data(), b.data(), c.data()};
        // The half layer puts the cut in the middle of a layer: 100 slices give (50 + 0.5) x 0.1 =
        // 5.05 mm above BottomZ.
        float z = float(p.BottomZ + (slicer.GetNumSlices() / 2 + 0.5) * p.LayerThickness);
        if (slicer.GetSlice(z, &planes[0], &planes[1], &planes[2], -1) < 0)
            throw std::runtime_error("cannot slice the real model");
        return std::vector<std::vector<std::uint8_t>>{a, b};
    }();
    return planes;
}

// Only the two real kinds reach RealPlanes, so a run filtered to the generated ones needs no model
// file. The fixed seed gives both encoders the same plane.
std::vector<std::uint8_t> BenchPlane(const std::string& kind) {
    if (kind == "real_model")
        return RealPlanes()[0];
    if (kind == "real_support")
        return RealPlanes()[1];
    return implode_test::Plane(kind, kWidthBytes, kRows, 11);
}

// Both encoders' streams go through the same decoder and must give back the plane byte for byte,
// so the sizes reported compare equal content.
void Check(const std::vector<std::uint8_t>& plane, const std::uint8_t* stream, std::size_t n) {
    std::vector<std::uint8_t> out;
    if (platform::implode::Explode(stream, n, out, plane.size()) !=
            platform::implode::ExplodeResult::Ok ||
        out != plane)
        throw std::runtime_error("stream does not explode to its plane");
}

void BM_Implode(benchmark::State& state, const char* kind, bool ours) {
    std::vector<std::uint8_t> plane = BenchPlane(kind);
    std::vector<std::uint8_t> dst(platform::implode::ImplodeBound(plane.size()) + 1024);
    // Made outside the timed loop, so its construction does not count towards our time.
    platform::implode::CImploder imploder;
    auto run = [&] {
        return ours ? imploder.Implode(plane.data(), plane.size(), dst.data(), dst.size())
                    : StormImplode(plane, dst);
    };
    // This untimed run supplies the checked stream and the reported size. The timed runs overwrite
    // dst from the same plane.
    std::size_t size = run();
    Check(plane, dst.data(), size);
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    // Counts plane bytes, not stream bytes, so the throughput is that of the uncompressed input.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plane.size()));
    state.counters["bytes_out"] = double(size);
    // Smaller is better: a 524288-byte plane imploded to 131072 bytes reports 25.
    state.counters["ratio_pct"] = 100.0 * double(size) / double(plane.size());
}

} // namespace

// The kind serves as both the name's suffix and the string given to BenchPlane: sparse registers
// ours_sparse and storm_sparse. A new kind must therefore be a valid identifier part that
// BenchPlane can resolve.
#define IMPLODE_PAIR(kind)                                                                         \
    BENCHMARK_CAPTURE(BM_Implode, ours_##kind, #kind, true)->Unit(benchmark::kMillisecond);        \
    BENCHMARK_CAPTURE(BM_Implode, storm_##kind, #kind, false)->Unit(benchmark::kMillisecond);

IMPLODE_PAIR(sparse)
IMPLODE_PAIR(dithered)
IMPLODE_PAIR(noisy)
IMPLODE_PAIR(random)
IMPLODE_PAIR(real_model)
IMPLODE_PAIR(real_support)

BENCHMARK_MAIN();
