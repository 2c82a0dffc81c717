// Time to build one slice packet of a whole tray layer: grid merge, crop, and the planes imploded
// (in parallel above a size). The printer takes seconds per layer; a packet must take far less.

#include "LayerSection/SlicePacket.h"
#include "TestPlanes.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

namespace {

// Two layers of different pixels packed in turn, so that each packet is made anew; with
// range(2) set, the same layer again and again (a wall, a prism), whose streams the packer keeps.
void BM_SlicePacket(benchmark::State& state) {
    const int widthBytes = 1024, rows = int(state.range(0));
    const int extra = int(state.range(1));
    const bool same = state.range(2) != 0;
    struct Planes {
        std::vector<std::uint8_t> model, support, second, third;
    };
    std::vector<Planes> layers;
    for (unsigned seed : {1u, 11u})
        layers.push_back({implode_test::Plane("noisy", widthBytes, rows, seed),
                          implode_test::Plane("sparse", widthBytes, rows, seed + 1),
                          implode_test::Plane("dithered", widthBytes, rows, seed + 2),
                          implode_test::Plane("noisy", widthBytes, rows, seed + 3)});
    std::vector<SliceLayer> views(layers.size());
    for (std::size_t k = 0; k < layers.size(); ++k) {
        views[k].widthPx = widthBytes * 8;
        views[k].rows = rows;
        views[k].planes = {layers[k].model.data(), nullptr, layers[k].support.data(),
                           layers[k].second.data(), layers[k].third.data()};
    }
    SlicePacketOptions opt;
    opt.multiMaterialMachine = true;
    opt.extraMaterials = extra;
    CSlicePacker packer;
    std::vector<std::uint8_t> frame;
    SlicePacketContent content;
    std::string error;
    if (!packer.Create(views[0], opt, 0.03f, 1, false, frame) ||
        !ParseSlicePacket(frame.data(), frame.size(), 7, true, content, error) ||
        content.planes.size() != std::size_t(2 + extra))
        throw std::runtime_error("slice packet does not decode: " + error);
    std::size_t turn = 0;
    for (auto _ : state) {
        turn = same ? 0 : 1 - turn;
        benchmark::DoNotOptimize(packer.Create(views[turn], opt, 0.03f, 1, false, frame));
    }
    state.counters["planes"] = 2 + extra;
    state.counters["packet_bytes"] = double(frame.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * (2 + extra) * widthBytes * rows);
}

} // namespace

BENCHMARK(BM_SlicePacket)
    ->ArgNames({"rows", "extra", "same"})
    ->Args({2048, 0, 0})
    ->Args({2048, 2, 0})
    ->Args({8192, 2, 0})
    ->Args({2048, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
