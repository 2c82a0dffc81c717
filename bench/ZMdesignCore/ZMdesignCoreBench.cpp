// The designer's heavy operations on one core: an STL part of 100,000
// triangles sliced into a 500 x 500 x 200 unit (goal 2 s), particles of
// 4 x 4 x 4 cells filling 15 % of a 128^3 unit (goal 1 s), and the STL
// export of a 200^3 unit holding a ball (goal 50 MB/s). Each checks its
// result once against an oracle before it is timed.
#include "MeshFixtures.h"
#include "ZMManager/IZMManager.h"
#include "ZMdesign/Designer.h"
#include "ZMdesign/ImportExport.h"
#include "ZMdesign/ParticlePlacement.h"
#include "ZMdesign/ZMdesignDoc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace zmdesign_bench {

namespace fs = std::filesystem;

struct Folder {
    fs::path root;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "zmdbench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

std::unique_ptr<zmd::CDesigner> MakeDesigner(const Folder& folder) {
    auto designer = std::make_unique<zmd::CDesigner>(
        folder.root.string(), std::unique_ptr<IZMManager>(CreateZMManagerAt(folder.root.string())));
    designer->SetModelMaterialCount(2);
    designer->SetConfirmHandler([](const std::string&) { return true; });
    return designer;
}

void Fail(benchmark::State& state, const std::string& why) {
    state.SkipWithError(why.c_str());
}

// A sphere of radius 10 mm, 224 x 224 facets of latitude and longitude
// (100,352 triangles), sliced into 500 x 500 x 200 cells.
void BM_StlImport(benchmark::State& state) {
    Folder folder;
    const std::string model = (folder.root / "ball.stl").string();
    std::ofstream(model, std::ios::binary)
        << fixtures::BinaryStl(fixtures::MakeSphere(10, 10, 10, 10, 224, 224));
    auto designer = MakeDesigner(folder);
    zmd::CZMdesignDoc doc(*designer);
    doc.Settings().DrawWith = 1;
    if (!doc.OnNewDocument() || !zmd::ImportStl(doc, model, 500, 500, 200)) {
        Fail(state, doc.Error());
        return;
    }
    // Cells of 0.04 x 0.04 x 0.1 mm hold the ball's volume.
    const double cells = doc.Settings().Totals[1];
    const double volume = cells * 0.04 * 0.04 * 0.1, ball = 4.0 / 3 * M_PI * 1000;
    if (std::abs(volume - ball) > 0.02 * ball) {
        Fail(state, "the sliced ball's volume is off");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(zmd::ImportStl(doc, model, 500, 500, 200));
    state.counters["cells"] = cells;
}
BENCHMARK(BM_StlImport)->Unit(benchmark::kMillisecond)->Iterations(3);

// 4 x 4 x 4 bricks, one cell apart, 15 % of 128^3 cells.
void BM_Particles(benchmark::State& state) {
    zmd::UnitGrid grid;
    grid.X = grid.Y = grid.Z = 128;
    grid.cells.assign(std::size_t(grid.CellCount()), 0);
    auto run = [&](zmd::UnitGrid& g) {
        zmd::ParticleJob job;
        job.grid = &g;
        job.brickX = job.brickY = job.brickZ = 4;
        job.gap = 1;
        job.flags = zmd::kParticlePixelUnits;
        job.dpiX = job.dpiY = job.dpiZ = 300;
        job.fraction = 0.15f;
        return zmd::PlaceParticles(job);
    };
    zmd::UnitGrid first = grid, second = grid;
    if (!run(first) || !run(second) || first.cells != second.cells) {
        Fail(state, "placement failed or differs between runs");
        return;
    }
    long filled = 0;
    for (uint8_t c : first.cells)
        filled += c;
    if (std::abs(double(filled) / double(grid.CellCount()) - 0.15) > 0.01) {
        Fail(state, "the bricks do not fill 15 %");
        return;
    }
    for (auto _ : state) {
        zmd::UnitGrid g = grid;
        benchmark::DoNotOptimize(run(g));
    }
    state.counters["filled"] = double(filled);
}
BENCHMARK(BM_Particles)->Unit(benchmark::kMillisecond)->Iterations(3);

// A ball of radius 95 cells in a 200^3 unit; the written bytes per second.
void BM_StlExport(benchmark::State& state) {
    Folder folder;
    auto designer = MakeDesigner(folder);
    zmd::UnitSettings& s = designer->Settings();
    s.SizeX = s.SizeY = s.SizeZ = 200;
    zmd::CZMdesignDoc doc(*designer);
    if (!doc.OnNewDocument() || doc.Grid()->CellCount() != 200 * 200 * 200) {
        Fail(state, doc.Error());
        return;
    }
    zmd::UnitGrid& g = *doc.Grid();
    long faces = 0;
    auto inside = [](int x, int y, int z) {
        const double dx = x - 99.5, dy = y - 99.5, dz = z - 99.5;
        return dx * dx + dy * dy + dz * dz <= 95.0 * 95.0;
    };
    for (int z = 0; z < 200; ++z)
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                g.At(x, y, z) = inside(x, y, z) ? 0 : 1;
                if (inside(x, y, z))
                    faces += !inside(x - 1, y, z) + !inside(x + 1, y, z) + !inside(x, y - 1, z) +
                             !inside(x, y + 1, z) + !inside(x, y, z - 1) + !inside(x, y, z + 1);
            }
    const std::string out = (folder.root / "ball.stl").string();
    if (!zmd::ExportStl(doc, out, 1, 1)) {
        Fail(state, doc.Error());
        return;
    }
    std::ifstream file(out, std::ios::binary);
    long facets = 0;
    for (std::string line; std::getline(file, line);)
        facets += line.rfind("facet normal", 0) == 0;
    if (facets != 2 * faces) {
        Fail(state, "facets differ from the exposed faces");
        return;
    }
    const double bytes = double(fs::file_size(out));
    for (auto _ : state)
        benchmark::DoNotOptimize(zmd::ExportStl(doc, out, 1, 1));
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    state.counters["facets"] = double(facets);
}
BENCHMARK(BM_StlExport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace zmdesign_bench

BENCHMARK_MAIN();
