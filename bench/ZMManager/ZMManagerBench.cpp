// Splitting one print-size model slice (6000 x 4800 pixels) into the planes
// of a three-material mix, as the build engine asks for every model on every
// layer: a unit mix (two loads, a shift and a byte swap a word and plane) and
// a random mix (one draw a pixel), through the shared library's interface.
#include "ZMManager/IZMManager.h"
#include "ZMManager/ZMUnitFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 6000, kRows = 4800;
constexpr int kRowBytes = (kWidth + 31) / 32 * 4;
const std::vector<std::string> kBasics{"Rigid White", "Rigid Black", "Pellix Clear"};

// A database of its own in a fresh temporary folder, holding a 50 x 50 x 30
// unit of the three materials (support and air cells too) and a random one.
struct Database {
    fs::path root;
    std::vector<uint8_t> cells;
    ZMUnitRecord unit;

    Database() {
        std::string pattern = (fs::temp_directory_path() / "zmbench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        const fs::path folder = root / "Materials" / "Pellix Clear_+_Rigid Black_+_Rigid White";
        fs::create_directories(folder);
        unit.materialCount = 3;
        for (int i = 0; i < 3; ++i)
            unit.materials[i] = kBasics[i];
        cells.resize(std::size_t(unit.CellCount()));
        platform::random::Random15 r(3);
        for (uint8_t& c : cells)
            c = uint8_t(r.Next() % 5);
        unit.distribution = CountCells(cells.data(), cells.size());
        WriteUnitFile((folder / "Marble.zmu").string(), unit, cells.data(), cells.size(), false,
                      "");
        ZMUnitRecord random = unit;
        random.random = true;
        random.randomShares[0] = 0.3f;
        random.randomShares[1] = 0.3f;
        random.randomShares[2] = 0.3f;
        random.randomSupportShare = 0.1f;
        WriteUnitFile((folder / "Smudge.zmu").string(), random, nullptr, 0, false, "");
    }
    ~Database() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Database& Db() {
    static Database db;
    return db;
}

// The model: a disc filling most of the slice, so empty words are skipped
// at its sides as in a real layer.
std::vector<uint8_t> Model(double radiusShare) {
    std::vector<uint8_t> bytes(std::size_t(kRowBytes) * kRows);
    const double cx = kWidth / 2.0, cy = kRows / 2.0, r = radiusShare * cy;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                bytes[std::size_t(y) * kRowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return bytes;
}

bool Bit(const std::vector<uint8_t>& b, int x, int y) {
    return b[std::size_t(y) * kRowBytes + x / 8] >> (7 - x % 8) & 1;
}

struct Planes {
    std::vector<uint8_t> m[3], support;
    explicit Planes(const std::vector<uint8_t>& model) {
        m[0] = model;
        m[1].assign(model.size(), 0);
        m[2].assign(model.size(), 0);
        support.assign(model.size(), 0);
    }
};

ZMResult SplitInto(IZMManager& zm, const char* mix, const std::vector<uint8_t>& model, Planes& p) {
    p.m[0] = model;
    std::fill(p.m[1].begin(), p.m[1].end(), 0);
    std::fill(p.m[2].begin(), p.m[2].end(), 0);
    std::fill(p.support.begin(), p.support.end(), 0);
    uint8_t* planes[3] = {p.m[0].data(), p.m[1].data(), p.m[2].data()};
    return zm.ProcessModelSliceEx(mix, kWidth, kRows, 0.3f, planes, p.support.data());
}

// Checks the unit split of every pixel against the unit's cells once.
bool CheckedAgainstCells(IZMManager& zm, const std::vector<uint8_t>& model) {
    Planes p(model);
    if (SplitInto(zm, "Marble", model, p) != kZMOk)
        return false;
    const Database& db = Db();
    const int slice = (10 - 1) % 30; // layer 10 of 0.03 mm
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int v =
                Bit(model, x, y) ? db.cells[std::size_t(x % 50) + 50 * (y % 50 + 50 * slice)] : -1;
            for (int i = 0; i < 3; ++i)
                if (Bit(p.m[i], x, y) != (v == i))
                    return false;
            if (Bit(p.support, x, y) != (v == 3))
                return false;
        }
    return true;
}

std::unique_ptr<IZMManager> Manager() {
    std::unique_ptr<IZMManager> zm(CreateZMManagerAt(Db().root.string()));
    std::vector<std::string> basics = kBasics;
    zm->SetJobParametersEx(basics, 0.0423f, 0.0846f, 0.03f);
    return zm;
}

void Split(benchmark::State& state, const char* mix, double radiusShare) {
    const std::vector<uint8_t> model = Model(radiusShare);
    auto zm = Manager();
    if (std::string(mix) == "Marble" && !CheckedAgainstCells(*zm, model)) {
        state.SkipWithError("the split differs from the unit's cells");
        return;
    }
    Planes p(model);
    for (auto _ : state) {
        state.PauseTiming();
        p.m[0] = model;
        state.ResumeTiming();
        uint8_t* planes[3] = {p.m[0].data(), p.m[1].data(), p.m[2].data()};
        benchmark::DoNotOptimize(
            zm->ProcessModelSliceEx(mix, kWidth, kRows, 0.3f, planes, p.support.data()));
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(kWidth) * kRows * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_UnitMixFullSlice(benchmark::State& s) {
    Split(s, "Marble", 10.0);
}
void BM_UnitMixDisc(benchmark::State& s) {
    Split(s, "Marble", 0.9);
}
void BM_RandomMixDisc(benchmark::State& s) {
    Split(s, "Smudge", 0.9);
}

} // namespace

BENCHMARK(BM_UnitMixFullSlice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnitMixDisc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomMixDisc)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
