// Implode throughput and compressed size on layer planes, ours against StormLib's implode of the
// same format in the same run. Each stream is checked once by our explode before timing.

#include "TestPlanes.h"
#include "platform/Implode.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

// libstorm's export, declared here only (its header does not declare it).
extern "C" unsigned int implode(unsigned int (*readBuf)(char*, unsigned int*, void*),
                                void (*writeBuf)(char*, unsigned int*, void*), char* workBuf,
                                void* param, unsigned int* type, unsigned int* dictSize);

namespace {

constexpr int kWidthBytes = 1024; // 8192 pixels, a tray row at 600 dpi
constexpr int kRows = 512;

struct StormIo {
    const std::uint8_t* src;
    unsigned size;
    unsigned pos;
    std::uint8_t* dst;
    unsigned capacity;
    unsigned written;
};

unsigned int StormRead(char* buf, unsigned int* size, void* param) {
    auto* io = static_cast<StormIo*>(param);
    unsigned n = std::min(*size, io->size - io->pos);
    std::memcpy(buf, io->src + io->pos, n);
    io->pos += n;
    return n;
}

void StormWrite(char* buf, unsigned int* size, void* param) {
    auto* io = static_cast<StormIo*>(param);
    unsigned n = std::min(*size, io->capacity - io->written);
    std::memcpy(io->dst + io->written, buf, n);
    io->written += n;
}

std::size_t StormImplode(const std::vector<std::uint8_t>& plane, std::vector<std::uint8_t>& dst) {
    // The work area holds pointers, so it is larger on 64-bit than the 32-bit library's size.
    static thread_local std::vector<char> work(1 << 17);
    StormIo io{plane.data(), unsigned(plane.size()), 0, dst.data(), unsigned(dst.size()), 0};
    unsigned type = 0, dict = 1024;
    if (implode(StormRead, StormWrite, work.data(), &io, &type, &dict) != 0)
        throw std::runtime_error("libstorm implode failed");
    return io.written;
}

void Check(const std::vector<std::uint8_t>& plane, const std::uint8_t* stream, std::size_t n) {
    std::vector<std::uint8_t> out;
    if (platform::implode::Explode(stream, n, out, plane.size()) !=
            platform::implode::ExplodeResult::Ok ||
        out != plane)
        throw std::runtime_error("stream does not explode to its plane");
}

void BM_Implode(benchmark::State& state, const char* kind, bool ours) {
    std::vector<std::uint8_t> plane = implode_test::Plane(kind, kWidthBytes, kRows, 11);
    std::vector<std::uint8_t> dst(platform::implode::ImplodeBound(plane.size()) + 1024);
    platform::implode::CImploder imploder;
    auto run = [&] {
        return ours ? imploder.Implode(plane.data(), plane.size(), dst.data(), dst.size())
                    : StormImplode(plane, dst);
    };
    std::size_t size = run();
    Check(plane, dst.data(), size);
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plane.size()));
    state.counters["bytes_out"] = double(size);
    state.counters["ratio_pct"] = 100.0 * double(size) / double(plane.size());
}

} // namespace

#define IMPLODE_PAIR(kind)                                                                         \
    BENCHMARK_CAPTURE(BM_Implode, ours_##kind, #kind, true)->Unit(benchmark::kMillisecond);        \
    BENCHMARK_CAPTURE(BM_Implode, storm_##kind, #kind, false)->Unit(benchmark::kMillisecond);

IMPLODE_PAIR(sparse)
IMPLODE_PAIR(dithered)
IMPLODE_PAIR(noisy)
IMPLODE_PAIR(random)

BENCHMARK_MAIN();
