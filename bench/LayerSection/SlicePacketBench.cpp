// Time to build one slice packet of a whole tray layer: grid merge, crop, and the planes imploded
// (in parallel above a size). The printer takes seconds per layer; a packet must take far less.

#include "LayerSection/SlicePacket.h"
#include "TestPlanes.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

namespace {

void BM_SlicePacket(benchmark::State& state) {
    const int widthBytes = 1024, rows = int(state.range(0));
    const int extra = int(state.range(1));
    std::vector<std::uint8_t> model = implode_test::Plane("noisy", widthBytes, rows, 1);
    std::vector<std::uint8_t> support = implode_test::Plane("sparse", widthBytes, rows, 2);
    std::vector<std::uint8_t> second = implode_test::Plane("dithered", widthBytes, rows, 3);
    std::vector<std::uint8_t> third = implode_test::Plane("noisy", widthBytes, rows, 4);
    SliceLayer layer;
    layer.widthPx = widthBytes * 8;
    layer.rows = rows;
    layer.planes = {model.data(), nullptr, support.data(), second.data(), third.data()};
    SlicePacketOptions opt;
    opt.multiMaterialMachine = true;
    opt.extraMaterials = extra;
    CSlicePacker packer;
    std::vector<std::uint8_t> frame;
    SlicePacketContent content;
    std::string error;
    if (!packer.Create(layer, opt, 0.03f, 1, false, frame) ||
        !ParseSlicePacket(frame.data(), frame.size(), 7, true, content, error) ||
        content.planes.size() != std::size_t(2 + extra))
        throw std::runtime_error("slice packet does not decode: " + error);
    for (auto _ : state)
        benchmark::DoNotOptimize(packer.Create(layer, opt, 0.03f, 1, false, frame));
    state.counters["planes"] = 2 + extra;
    state.counters["packet_bytes"] = double(frame.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * (2 + extra) * widthBytes * rows);
}

} // namespace

BENCHMARK(BM_SlicePacket)
    ->Args({2048, 0})
    ->Args({2048, 2})
    ->Args({8192, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
