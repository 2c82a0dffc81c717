// A sphere of about 1,000,000 triangles in one IndexedFaceSet and in one AMF
// volume, imported through the bridge with its parts written to /dev/shm.
// Before timing, each import is checked: the triangle count and a volume
// within 1 % of the sphere's. Counters: the peak resident memory of a run as
// a multiple of the source file's size, and the import's triangles a second.
#include "AmfLink/AMFLoader.h"
#include "AmfLink/Format3dBridge.h"
#include "LoaderFuzz.h"
#include "PeakMemory.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// With these values the mesh has 2 + 499 * 1001 = 499,501 points and 1001 * (2 + 2 * 498) =
// 998,998 triangles. The counts follow from the loops in MakeSphere, so changing either constant
// changes the size of the source files too.
constexpr int kRings = 500;
constexpr int kSegments = 1001;
constexpr double kRadius = 50.0;

struct SphereMesh {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<int, 3>> triangles;
};

// The points are the top pole, then rings 1 to kRings - 1 from top to bottom, then the bottom
// pole. Both triangle lists index this order from zero.
SphereMesh MakeSphere() {
    SphereMesh mesh;
    mesh.points.push_back({0, kRadius, 0});
    for (int i = 1; i < kRings; ++i) {
        const double theta = std::numbers::pi * i / kRings;
        for (int j = 0; j < kSegments; ++j) {
            const double phi = 2 * std::numbers::pi * j / kSegments;
            mesh.points.push_back({kRadius * std::sin(theta) * std::cos(phi),
                                   kRadius * std::cos(theta),
                                   kRadius * std::sin(theta) * std::sin(phi)});
        }
    }
    mesh.points.push_back({0, -kRadius, 0});
    const int bottom = int(mesh.points.size()) - 1;
    // Ring 1 starts at index 1, after the top pole. The modulo closes the ring: at(1, 1001) is
    // at(1, 0), which is 1, so the seam reuses its points and the surface has no gap.
    auto at = [](int ring, int j) { return 1 + (ring - 1) * kSegments + j % kSegments; };
    for (int j = 0; j < kSegments; ++j) {
        // The corner order makes each face point outward. CheckStl sums signed volumes, so a face
        // turned the other way would subtract its share.
        mesh.triangles.push_back({0, at(1, j + 1), at(1, j)});
        // This stops at ring 498, because each step joins ring i to ring i + 1 and ring 499 is the
        // last before the bottom pole.
        for (int i = 1; i + 1 < kRings; ++i) {
            mesh.triangles.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
            mesh.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
        mesh.triangles.push_back({bottom, at(kRings - 1, j), at(kRings - 1, j + 1)});
    }
    return mesh;
}

std::string WriteVrml(const SphereMesh& mesh, const std::string& path) {
    std::ofstream out(path);
    out << "#VRML V2.0 utf8\nDEF Ball Shape { geometry IndexedFaceSet { coord Coordinate { point "
           "[\n";
    char line[128];
    for (const auto& p : mesh.points) {
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f,\n", p[0], p[1], p[2]);
        out << line;
    }
    out << "] }\ncoordIndex [\n";
    // In VRML, -1 ends each face of coordIndex, so every triangle takes four numbers.
    for (const auto& t : mesh.triangles)
        out << t[0] << ' ' << t[1] << ' ' << t[2] << " -1\n";
    out << "] } }\n";
    return path;
}

std::string WriteAmf(const SphereMesh& mesh, const std::string& path) {
    std::ofstream out(path);
    out << "<?xml version=\"1.0\"?>\n<amf unit=\"millimeter\"><object id=\"1\"><mesh><vertices>\n";
    char line[256];
    for (const auto& p : mesh.points) {
        std::snprintf(
            line, sizeof line,
            "<vertex><coordinates><x>%.6f</x><y>%.6f</y><z>%.6f</z></coordinates></vertex>\n", p[0],
            p[1], p[2]);
        out << line;
    }
    out << "</vertices><volume>\n";
    for (const auto& t : mesh.triangles)
        out << "<triangle><v1>" << t[0] << "</v1><v2>" << t[1] << "</v2><v3>" << t[2]
            << "</v3></triangle>\n";
    out << "</volume></mesh></object></amf>\n";
    return path;
}

struct Imported {
    bool ok = false;
    std::string error;
    std::string stl;
};

Imported RunImport(const std::string& path, const std::string& extension) {
    const std::string folder = "/dev/shm/amflink-bench-out/";
    // The folder is emptied before each import, so an STL left by an earlier run can't be checked
    // in place of a new one.
    std::filesystem::remove_all(folder);
    ExtResinArray resins;
    resins.push_back(std::make_unique<CExtResin>());
    AssemblyArray assemblies;
    bool notMatched = false;
    float scale = 0;
    CFormat3dBridge bridge(path, extension, folder);
    Imported result;
    result.ok = bridge.OnExternalFileLoading(&resins, &assemblies, 100000, notMatched, scale);
    result.error = bridge.GetError();
    // The first part of the first assembly is the one checked. Without it the path stays empty,
    // CheckStl reads no corners and the import is rejected.
    if (result.ok && !assemblies.empty() && !assemblies[0]->GetAssembly()->empty())
        result.stl = (*assemblies[0]->GetAssembly())[0]->GetStlPath();
    return result;
}

// Triangle count and signed volume of an STL file, ASCII or binary, read
// here on its own.
bool CheckStl(const std::string& path, std::size_t triangles) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> corners;
    if (bytes.rfind("solid", 0) == 0) {
        const char* at = bytes.c_str();
        // Each match is stepped over by the 7 characters of "vertex ", then strtof moves the
        // position past each of the three coordinates.
        while ((at = std::strstr(at, "vertex "))) {
            char* end = nullptr;
            at += 7;
            for (int k = 0; k < 3; ++k) {
                corners.push_back(std::strtof(at, &end));
                at = end;
            }
        }
    } else if (bytes.size() >= 84) {
        uint32_t n = 0;
        std::memcpy(&n, bytes.data() + 80, 4);
        // A binary STL has an 80-byte header, a 4-byte count and 50 bytes a triangle. The size
        // test ends the loop at the last whole record when the file is shorter than its count
        // says.
        for (uint32_t i = 0; i < n && 84 + (i + 1) * 50 <= bytes.size(); ++i) {
            float f[12];
            std::memcpy(f, bytes.data() + 84 + i * 50, 48);
            // The first three of the twelve floats are the normal, which is left out; the next
            // nine are the corners. The record's last 2 bytes aren't copied.
            corners.insert(corners.end(), f + 3, f + 12);
        }
    }
    double volume = 0;
    for (std::size_t i = 0; i + 8 < corners.size(); i += 9) {
        const float* a = &corners[i];
        const float* b = a + 3;
        const float* c = a + 6;
        // Adds six times the signed volume of the tetrahedron from the origin to this triangle.
        // Over a closed surface the sum doesn't depend on where the part lies, so a moved sphere
        // still passes.
        volume += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
                  double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
                  double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    volume /= 6;
    const double sphere = 4.0 / 3 * std::numbers::pi * kRadius * kRadius * kRadius;
    std::printf("%s: %zu triangles, volume %.1f (sphere %.1f)\n", path.c_str(), corners.size() / 9,
                volume, sphere);
    // A mesh turned inside out gives a ratio near -1 and fails, as does one in another scale:
    // twice the size gives a ratio near 8. The 1 % leaves room for flat facets and rounded
    // coordinates.
    return corners.size() / 9 == triangles && std::fabs(volume / sphere - 1) < 0.01;
}

void ImportBench(benchmark::State& state, const char* extension) {
    // Built once and shared by both formats, so their results compare the same triangles.
    static const SphereMesh mesh = MakeSphere();
    const std::string path = std::string("/dev/shm/amflink-bench.") + extension;
    // A file already there is used as it is, so after a change to the constants or the writers it
    // must be deleted to be written anew.
    if (!std::filesystem::exists(path))
        std::string(extension) == "amf" ? WriteAmf(mesh, path) : WriteVrml(mesh, path);
    const double fileMb = double(std::filesystem::file_size(path)) / (1 << 20);
    const Imported checked = RunImport(path, extension);
    if (!checked.ok || !CheckStl(checked.stl, mesh.triangles.size())) {
        state.SkipWithError(("the import is wrong: " + checked.error).c_str());
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        benchmemory::ResetPeakMemory();
        // Read straight after the reset, this is the level the process already holds, mesh
        // included; subtracting it leaves what the import added. The largest of the iterations is
        // kept.
        const double before = benchmemory::PeakMemoryMb();
        const Imported run = RunImport(path, extension);
        benchmark::DoNotOptimize(run.ok);
        peak = std::max(peak, benchmemory::PeakMemoryMb() - before);
    }
    state.counters["triangles"] = double(mesh.triangles.size());
    // kIsRate divides by the measured time of all iterations together, hence the product with
    // their number. This case doesn't call UseRealTime, so that is the main thread's CPU time.
    state.counters["M_triangles_per_s"] =
        benchmark::Counter(double(mesh.triangles.size()) * double(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
    state.counters["file_MB"] = fileMb;
    state.counters["peak_over_file"] = peak / fileMb;
}

// The AMF fuzz target's round, input by input, as libFuzzer runs it (the
// harness's own files included): the sample files of the fuzz corpus, each
// an input; "inputs_per_s" is the rate of a fuzz run without its
// instrumentation.
void FuzzRound(benchmark::State& state) {
    // The samples are read into memory first, so the timed loop has no reading of the corpus in
    // it.
    std::vector<std::string> inputs;
    // With an error code a missing folder gives an empty list instead of an exception, and the
    // case is then skipped with a message.
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/usr/share/openscad/testdata/amf", ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (inputs.empty()) {
        state.SkipWithError("no AMF samples (openscad-testing-data)");
        return;
    }
    std::size_t runs = 0;
    for (auto _ : state)
        for (const std::string& input : inputs) {
            RunLoaderOnce<AMFLoader>(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                                     ".amf");
            // Counts inputs, not rounds: 20 samples over 5 iterations make 100 runs.
            ++runs;
        }
    state.counters["inputs_per_s"] = benchmark::Counter(double(runs), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(FuzzRound)->Unit(benchmark::kMillisecond)->UseRealTime();
// The string is both the source file's suffix and the extension given to the bridge. The
// iterations are fixed at three, so the library doesn't repeat a long import to fill its minimum
// time.
BENCHMARK_CAPTURE(ImportBench, Vrml, "wrl")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(ImportBench, Amf, "amf")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
