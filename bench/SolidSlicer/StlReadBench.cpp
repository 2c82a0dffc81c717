// Reading STL files of about a million facets, text and binary.
#include "MeshFixtures.h"
#include "SolidSlicer/Database.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

namespace {

// Members initialize in declaration order, which matters here: both files are written from mesh
// into dir, so those two must stay above text and binary.
struct Files {
    fixtures::TempDir dir;
    fixtures::Mesh mesh = fixtures::MakeSphere(0, 0, 0, 25, 1000, 500);
    std::string text = fixtures::WriteFile(dir.Path("sphere.stl"), fixtures::TextStl(mesh));
    std::string binary = fixtures::WriteFile(dir.Path("sphere_bin.stl"), fixtures::BinaryStl(mesh));
};

// Built on the first call and kept until exit, so both benchmarks share one mesh, and its cost
// falls before the timing loop.
Files& TheFiles() {
    static Files files;
    return files;
}

void Read(benchmark::State& state, const std::string& path) {
    const auto& files = TheFiles();
    {
        // An untimed read first; after SkipWithError the loop below runs no iterations.
        Database check;
        if (check.ReadModelFile(path.c_str()) != Database::kRead ||
            check.m_nTriangles != int(files.mesh.triangles.size()))
            state.SkipWithError("the file does not read back whole");
    }
    for (auto _ : state) {
        // A fresh Database each time, so its construction and destruction count in the measured
        // time.
        Database db;
        benchmark::DoNotOptimize(db.ReadModelFile(path.c_str()));
    }
    const auto bytes = std::filesystem::file_size(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    // The library multiplies this by the iterations and divides by the time: 10 reads of 1,000,000
    // facets in 2 s give 5,000,000 per second.
    state.counters["facets_per_s"] = benchmark::Counter(
        double(files.mesh.triangles.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadBinaryStl(benchmark::State& state) {
    Read(state, TheFiles().binary);
}
void BM_ReadTextStl(benchmark::State& state) {
    Read(state, TheFiles().text);
}
BENCHMARK(BM_ReadBinaryStl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextStl)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
