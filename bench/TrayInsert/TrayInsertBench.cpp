// A million-triangle binary STL (a torus made here, 1 000 x 500 quads) put
// into a tray by the tray application's core, as tray_tool inserts it
// ("Insert": with the automatic orientation of inserted models, the station's
// default; "InsertNoOrient": without), beside the toolkit's own read of the
// same file ("QxToolInfo", qx_tool info) and admesh's ("Admesh"). Each is a
// program started per round; its wall time is the round's time and its peak
// resident memory ("peak_mb", getrusage of the child) a counter. The insert
// cases also give "x_qx_tool_info": their time over the last QxToolInfo
// round's (run QxToolInfo first, as the order below does), and "x_mesh": the
// peak beyond the program's own without a model (tray_tool info of the empty
// tray) over the mesh's size (vertices and indices, 17.2 MiB).
//
// Also the toolkit's split and shells of the same torus (qx_tool split,
// shells), each beside that read.
//
// Before timing, qx_tool's triangle count and volume are checked against
// admesh's report of the file and the analytic volume, and the insertion
// must report the one model.
#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tray_insert_bench {

constexpr int kAround = 1000, kAroundTube = 500; // 1 000 000 triangles
constexpr double kRadius = 40, kTube = 15;

struct Run {
    int status = -1;
    double seconds = 0;
    double peakMb = 0;
    std::string out;
};

// Runs the program with its output into a file; the child's own peak memory.
Run Start(const std::vector<std::string>& argv, const std::string& outFile) {
    Run run;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A child started sharing this process's memory (as posix_spawn starts
    // it) takes this process's peak into its own: the peak is brought down
    // to what is held now, or every figure below would be at least the 50 MB
    // that writing the model once needed.
    benchmemory::ResetPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    std::ifstream in(outFile);
    std::stringstream text;
    text << in.rdbuf();
    run.out = text.str();
    return run;
}

class Fixture {
public:
    static Fixture& Get() {
        static Fixture f;
        return f;
    }
    bool Ok() const { return m_Error.empty(); }
    const std::string& Error() const { return m_Error; }
    std::string Dir() const { return m_Dir; }
    std::string Stl() const { return m_Dir + "/torus.stl"; }
    std::string EmptyTray() const { return m_Dir + "/empty.vrntf"; }
    std::vector<std::string> Station() const {
        return {"--data", m_Dir + "/data", "--ini", m_Dir + "/ini", "--no-server"};
    }
    ~Fixture() {
        if (!m_Dir.empty())
            std::filesystem::remove_all(m_Dir);
    }
    double lastInfoSeconds = 0;
    double baseMb = 0;
    // The mesh's own size: its vertices (three floats) and triangles (three
    // 32-bit indices).
    static constexpr double kMeshMb =
        (12.0 * kAround * kAroundTube + 12.0 * 2 * kAround * kAroundTube) / (1 << 20);

private:
    Fixture() {
        char pattern[] = "/tmp/trayinsertbenchXXXXXX";
        if (!mkdtemp(pattern)) {
            m_Error = "no temporary folder";
            return;
        }
        m_Dir = pattern;
        std::filesystem::create_directories(m_Dir + "/data");
        std::filesystem::create_directories(m_Dir + "/ini");
        WriteTorus();
        std::vector<std::string> made{TRAY_TOOL_PROGRAM, "new", EmptyTray()};
        for (const std::string& s : Station())
            made.push_back(s);
        if (Start(made, m_Dir + "/new.txt").status != 0) {
            m_Error = "tray_tool new failed";
            return;
        }
        // The program's own memory without a model: the base that an
        // insertion's cost is counted from.
        std::vector<std::string> info{TRAY_TOOL_PROGRAM, "info", EmptyTray()};
        for (const std::string& s : Station())
            info.push_back(s);
        baseMb = Start(info, m_Dir + "/base.txt").peakMb;
        Check();
    }

    void WriteTorus() {
        auto at = [](int i, int j, float p[3]) {
            const double u = 2 * M_PI * (i % kAround) / kAround;
            const double v = 2 * M_PI * (j % kAroundTube) / kAroundTube;
            p[0] = float((kRadius + kTube * std::cos(v)) * std::cos(u));
            p[1] = float((kRadius + kTube * std::cos(v)) * std::sin(u));
            p[2] = float(kTube * std::sin(v) + 20);
        };
        std::vector<unsigned char> bytes(84 + 50 * std::size_t(2 * kAround * kAroundTube), 0);
        const uint32_t count = 2 * kAround * kAroundTube;
        std::memcpy(&bytes[80], &count, 4);
        unsigned char* p = bytes.data() + 84;
        for (int i = 0; i < kAround; ++i)
            for (int j = 0; j < kAroundTube; ++j) {
                float a[3], b[3], c[3], d[3];
                at(i, j, a);
                at(i + 1, j, b);
                at(i + 1, j + 1, c);
                at(i, j + 1, d);
                const float* facets[2][3] = {{a, b, c}, {a, c, d}};
                for (auto& f : facets) {
                    for (int k = 0; k < 3; ++k)
                        std::memcpy(p + 12 + 12 * k, f[k], 12);
                    p += 50;
                }
            }
        std::ofstream(Stl(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // qx_tool's count and volume against admesh's and the torus's own.
    void Check() {
        const Run info = Start({QX_TOOL_PROGRAM, "info", Stl()}, m_Dir + "/info.txt");
        const Run admesh = Start({"/usr/bin/admesh", Stl()}, m_Dir + "/admesh.txt");
        if (info.status != 0 || admesh.status != 0) {
            m_Error = "qx_tool info or admesh failed";
            return;
        }
        auto after = [](const std::string& text, const char* key) {
            const std::size_t at = text.find(key);
            return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + std::strlen(key));
        };
        const double triangles = after(info.out, "triangles:");
        const double volume = after(info.out, "volume:");
        const std::size_t facetsAt = admesh.out.find("Number of facets");
        const double admeshFacets =
            facetsAt == std::string::npos
                ? -1
                : std::atof(admesh.out.c_str() + admesh.out.find(':', facetsAt) + 1);
        const std::size_t volumeAt = admesh.out.find("Volume   :");
        const double admeshVolume =
            volumeAt == std::string::npos ? -1 : std::atof(admesh.out.c_str() + volumeAt + 10);
        // The polyhedron inscribed in the torus: its volume is a little less
        // than 2 pi^2 R r^2.
        const double analytic = 2 * M_PI * M_PI * kRadius * kTube * kTube;
        if (triangles != 2.0 * kAround * kAroundTube || admeshFacets != triangles ||
            std::fabs(volume - admeshVolume) > 1e-3 * admeshVolume ||
            std::fabs(volume - analytic) > 1e-3 * analytic) {
            std::ostringstream text;
            text << "the mesh reads wrong: qx_tool " << triangles << " triangles, volume " << volume
                 << "; admesh " << admeshFacets << " facets, volume " << admeshVolume
                 << "; analytic " << analytic;
            m_Error = text.str();
        }
    }

    std::string m_Dir;
    std::string m_Error;
};

void QxToolInfo(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    if (!f.Ok()) {
        state.SkipWithError(f.Error().c_str());
        return;
    }
    double peak = 0, seconds = 0;
    for (auto _ : state) {
        const Run run = Start({QX_TOOL_PROGRAM, "info", f.Stl()}, f.Dir() + "/info.txt");
        if (run.status != 0)
            state.SkipWithError("qx_tool info failed");
        peak = std::max(peak, run.peakMb);
        seconds += run.seconds;
        state.SetIterationTime(run.seconds);
    }
    f.lastInfoSeconds = seconds / double(state.iterations());
    state.counters["peak_mb"] = peak;
}
BENCHMARK(QxToolInfo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void Admesh(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    if (!f.Ok()) {
        state.SkipWithError(f.Error().c_str());
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        const Run run = Start({"/usr/bin/admesh", f.Stl()}, f.Dir() + "/admesh.txt");
        if (run.status != 0)
            state.SkipWithError("admesh failed");
        peak = std::max(peak, run.peakMb);
        state.SetIterationTime(run.seconds);
    }
    state.counters["peak_mb"] = peak;
}
BENCHMARK(Admesh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void InsertCase(benchmark::State& state, bool orient) {
    Fixture& f = Fixture::Get();
    if (!f.Ok()) {
        state.SkipWithError(f.Error().c_str());
        return;
    }
    double peak = 0, seconds = 0;
    const std::string tray = f.Dir() + "/tray.vrntf";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(f.EmptyTray(), tray,
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> argv{TRAY_TOOL_PROGRAM, "insert", tray, f.Stl()};
        if (!orient)
            argv.push_back("--no-orient");
        for (const std::string& s : f.Station())
            argv.push_back(s);
        state.ResumeTiming();
        const Run run = Start(argv, f.Dir() + "/insert.txt");
        if (run.status != 0 || run.out.find("models\t1") == std::string::npos)
            state.SkipWithError("the insertion did not give the one model");
        peak = std::max(peak, run.peakMb);
        seconds += run.seconds;
        state.SetIterationTime(run.seconds);
    }
    state.counters["peak_mb"] = peak;
    state.counters["x_mesh"] = (peak - f.baseMb) / Fixture::kMeshMb;
    if (f.lastInfoSeconds > 0)
        state.counters["x_qx_tool_info"] = seconds / double(state.iterations()) / f.lastInfoSeconds;
}

void Insert(benchmark::State& state) {
    InsertCase(state, true);
}
BENCHMARK(Insert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void InsertNoOrient(benchmark::State& state) {
    InsertCase(state, false);
}
BENCHMARK(InsertNoOrient)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The toolkit's split (four parts by two planes through the hole) and
// shells of the torus, as qx_tool runs them, each writing its parts' files:
// "beyond_read_ms" is the time over the last QxToolInfo round's. Checked:
// the parts' volumes add up to the torus's, the one shell is the torus.
double SumOfVolumes(const std::string& out, const char* line, int& count) {
    double sum = 0;
    count = 0;
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
        const std::size_t end = out.find('\n', at);
        const std::size_t last = out.rfind(' ', end);
        sum += std::atof(out.c_str() + last + 1);
        ++count;
    }
    return sum;
}

void ToolCase(benchmark::State& state, const char* command, const char* line, int parts) {
    Fixture& f = Fixture::Get();
    if (!f.Ok()) {
        state.SkipWithError(f.Error().c_str());
        return;
    }
    const Run info = Start({QX_TOOL_PROGRAM, "info", f.Stl()}, f.Dir() + "/info.txt");
    const double volume = std::atof(info.out.c_str() + info.out.find("volume:") + 7);
    double peak = 0, seconds = 0;
    for (auto _ : state) {
        const std::string out = f.Dir() + "/" + command;
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::vector<std::string> argv{QX_TOOL_PROGRAM, command, f.Stl(), out};
        if (std::string(command) == "split")
            for (const char* w : {"--plane", "1", "0", "0", "0.5", "0", "1", "0", "0.5"})
                argv.push_back(w);
        const Run run = Start(argv, f.Dir() + "/tool.txt");
        int count = 0;
        const double sum = SumOfVolumes(run.out, line, count);
        if (run.status != 0 || count != parts || std::fabs(sum - volume) > 1e-4 * volume)
            state.SkipWithError("the parts are not the torus");
        peak = std::max(peak, run.peakMb);
        seconds += run.seconds;
        state.SetIterationTime(run.seconds);
    }
    state.counters["peak_mb"] = peak;
    if (f.lastInfoSeconds > 0)
        state.counters["beyond_read_ms"] =
            1000 * (seconds / double(state.iterations()) - f.lastInfoSeconds);
}

void QxToolSplit(benchmark::State& state) {
    ToolCase(state, "split", "part: ", 4);
}
BENCHMARK(QxToolSplit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void QxToolShells(benchmark::State& state) {
    ToolCase(state, "shells", "shell: ", 1);
}
BENCHMARK(QxToolShells)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace tray_insert_bench

BENCHMARK_MAIN();
