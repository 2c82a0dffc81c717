// The properties library's start-up from the fixture configuration folder
// (machine ini, Names.ini, installed models, the current material's files),
// and a full re-read of the machine and process records as a machine or
// material change runs it. Both run in every process and on every change, so
// they should take a few milliseconds. Before timing, the records are checked
// once against values the fixture's keys give.
#include "VxBuildProperiesApp.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
}

// A private copy of the fixture (the library writes defaults back into it).
void PrepareFolder() {
    char dir[] = "/tmp/vxpropsbenchXXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    Folder() = dir;
    std::filesystem::copy(std::filesystem::path(VARNO_SOURCE_DIR) / "testdata/config",
                          Folder() / "data", std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(Folder() / "ini");
    setenv("VARNO_DATA_DIR", (Folder() / "data").c_str(), 1);
    setenv("VARNO_INI_DIR", (Folder() / "ini").c_str(), 1);
}

bool CheckRecords() {
    CVxBuildProperiesApp::ResetForTests();
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    const MainFrame_Var& f = app.CurrentFrame();
    const Machine_Var& m = app.CurrentMachine();
    const bool ok = m.PrinterType == 12 && m.numScatterNozzles == 50 &&
                    std::fabs(f.CarpetHeight - 0.1f) < 1e-6f &&
                    std::fabs(f.Scale_FactorX - 1.005f) < 1e-6f && f.m_iEnableModes == 3;
    if (!ok)
        std::fprintf(stderr, "PropertiesStartBench: the records differ from the fixture\n");
    return ok;
}

void BM_StartUp(benchmark::State& state) {
    for (auto _ : state) {
        CVxBuildProperiesApp::ResetForTests();
        benchmark::DoNotOptimize(&CVxBuildProperiesApp::Get());
    }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

void BM_ReloadRecords(benchmark::State& state) {
    CVxBuildProperiesApp::ResetForTests();
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    for (auto _ : state)
        app.LoadMachineProcessParams(true, nullptr, nullptr, nullptr, nullptr, nullptr, false,
                                     nullptr);
}
BENCHMARK(BM_ReloadRecords)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    PrepareFolder();
    const bool ok = CheckRecords();
    benchmark::Initialize(&argc, argv);
    if (ok)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CVxBuildProperiesApp::ResetForTests();
    std::filesystem::remove_all(Folder());
    return ok ? 0 : 1;
}
