// Automatic packing of fifty models of the slicer's test kinds (boxes,
// spheres, ellipsoids, tubes and prisms of 8 to 26 mm) piled on one spot of
// the default tray (254 x 203.2 mm), models prepared on all cores, a head of
// four 192-nozzle heads for the pass bands and the layout times.
//
// Counters: placed models; area_share, the share of the tray's area under
// the models' boxes; density, the models' box area over the box around all
// placed models; grid_density, the same for the models laid out by hand in
// a grid of equal cells (the largest model's box and 1 mm), row after row.
// findings: what placement validation finds on the packed tray (0).
// The goal: density at least grid_density, in a few seconds.
#include "BenchFixtures.h"
#include "LayerSectionApp.h"
#include "MeshFixtures.h"
#include "TrayFixtures.h"
#include "pack/PlacementValidation.h"

#include "_QxScene/QReadVTF.h"
#include "_QxScene/QxNode_.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

Machine_Var Machine() {
    return FixtureHead();
}

struct Kind {
    const char* file;
    fixtures::Mesh mesh;
};

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    kinds.push_back({"box.stl", fixtures::MakeBox(0, 0, 0, 22, 14, 9)});
    kinds.push_back({"small_box.stl", fixtures::MakeBox(0, 0, 0, 9, 8, 15)});
    kinds.push_back({"sphere.stl", fixtures::MakeSphere(8, 8, 8, 8, 48, 24)});
    kinds.push_back({"ellipsoid.stl", fixtures::MakeEllipsoid(13, 7, 5, 13, 7, 5, 64, 32)});
    kinds.push_back({"tube.stl", fixtures::MakeTube(9, 9, 9, 5, 0, 20, 48)});
    kinds.push_back({"ell.stl", fixtures::MakePrism(
                                    {{0, 0}, {26, 0}, {26, 8}, {8, 8}, {8, 20}, {0, 20}}, 0, 6)});
    kinds.push_back({"arch.stl", trayfixtures::Arch()});
    return kinds;
}

struct Bench {
    fixtures::TempDir dir;
    std::vector<trayfixtures::Node> nodes;
    double gridDensity = 0;
    double boxArea = 0;
};

Bench& TheBench() {
    static Bench bench;
    if (!bench.nodes.empty())
        return bench;
    const std::vector<Kind> kinds = Kinds();
    double cellW = 0, cellD = 0;
    std::vector<std::array<double, 2>> sizes;
    for (const Kind& k : kinds) {
        fixtures::WriteFile(bench.dir.Path(k.file), fixtures::BinaryStl(k.mesh));
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
        for (const Vertex& v : k.mesh.vertices) {
            lo[0] = std::min(lo[0], double(v.x));
            hi[0] = std::max(hi[0], double(v.x));
            lo[1] = std::min(lo[1], double(v.y));
            hi[1] = std::max(hi[1], double(v.y));
        }
        sizes.push_back({hi[0] - lo[0], hi[1] - lo[1]});
    }
    for (int i = 0; i < 50; ++i) {
        const std::size_t k = std::size_t(i) % kinds.size();
        trayfixtures::Node n{kinds[k].file};
        if (std::string(kinds[k].file) == "arch.stl")
            trayfixtures::StandUp(n, 100, 100, 0);
        else
            trayfixtures::Translate(n, 100, 100, 0);
        bench.nodes.push_back(n);
        // The arch stands up: 20 x 10 mm on the tray.
        const double w = sizes[k][0],
                     d = std::string(kinds[k].file) == "arch.stl" ? 10 : sizes[k][1];
        bench.boxArea += w * d;
        cellW = std::max(cellW, w + 1);
        cellD = std::max(cellD, d + 1);
    }
    const int columns = int(254.0 / cellW);
    const int rows = (50 + columns - 1) / columns;
    bench.gridDensity = bench.boxArea / (columns * cellW * rows * cellD);
    return bench;
}

void BM_PackFiftyModels(benchmark::State& state) {
    Bench& bench = TheBench();
    const std::string path = bench.dir.Path("tray.vtf");
    if (!trayfixtures::WriteTray(path, bench.nodes)) {
        state.SkipWithError("the tray cannot be written");
        return;
    }
    EngineSettings settings;
    settings.record = trayfixtures::Record(0.016f);
    settings.log.folder = bench.dir.Root();
    CLayerSectionApp app;
    app.ApplySettings(settings);
    PackReport report;
    double density = 0, findings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QReadVTF reader(nullptr);
        unsigned flags = 0;
        std::unique_ptr<QxNode_> root(reader.ReadFile(path.c_str(), flags));
        state.ResumeTiming();
        PackOptions options;
        options.mayTurn = state.range(0) != 0;
        PackNodees(app, root.get(), bench.dir.Root(), nullptr, Machine(), options, {}, report);
        state.PauseTiming();
        // The box around every placed model, from the placements written.
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
        double area = 0;
        std::size_t i = 0;
        for (QxNode_* n = root->GetFirstChild(); n; n = n->GetNextNode(), ++i) {
            QxMatrix m;
            n->GetPropertyMatrix(m);
            const std::string file = n->GetPropertyFileName();
            for (const Kind& k : Kinds()) {
                if (file.substr(file.rfind('/') + 1) != k.file)
                    continue;
                double bl[2] = {1e9, 1e9}, bh[2] = {-1e9, -1e9};
                for (const Vertex& v : k.mesh.vertices) {
                    const double p[2] = {v.x * m.Cell(0, 0) + v.y * m.Cell(1, 0) +
                                             v.z * m.Cell(2, 0) + m.Cell(3, 0),
                                         v.x * m.Cell(0, 1) + v.y * m.Cell(1, 1) +
                                             v.z * m.Cell(2, 1) + m.Cell(3, 1)};
                    for (int a = 0; a < 2; ++a) {
                        bl[a] = std::min(bl[a], p[a]);
                        bh[a] = std::max(bh[a], p[a]);
                    }
                }
                if (bh[1] <= settings.trayBox[2] + 1e-3)
                    break; // waiting in front of the tray
                area += (bh[0] - bl[0]) * (bh[1] - bl[1]);
                for (int a = 0; a < 2; ++a) {
                    lo[a] = std::min(lo[a], bl[a]);
                    hi[a] = std::max(hi[a], bh[a]);
                }
                break;
            }
        }
        density = area / ((hi[0] - lo[0]) * (hi[1] - lo[1]));
        // The engine's own check of the packed tray.
        ValidationReport check;
        PlacementValidation(app, root.get(), bench.dir.Root(), 0, {}, check);
        findings = double(check.findings.size());
        state.ResumeTiming();
    }
    state.counters["placed"] = report.placed;
    state.counters["area_share"] = report.usedArea;
    state.counters["density"] = density;
    state.counters["grid_density"] = bench.gridDensity;
    state.counters["time_s"] = report.timeS;
    state.counters["findings"] = findings;
}
BENCHMARK(BM_PackFiftyModels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
