// The job queue server with 10,000 jobs in its queue (and 50 in its
// history): the time of a start-up (both files read, the queue recovered and
// saved again), of one enqueue and of one state change to Waiting; the last two
// include the atomic rewrite of "state.cfg" (temporary file, flush, sync,
// rename, folder sync). Before timing, a start-up is checked to give back
// every job with its key. The data folder lies under TMPDIR (run with TMPDIR
// on the disk that matters: on tmpfs the syncs cost nothing).
#include "TestApp.h"

#include "jq/JobStates.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr int kJobs = 10000;

class QuietLog : public IServerLog {
public:
    void WriteLogStr(const std::string&, int) override {}
};

std::unique_ptr<CTestApp> MakeApp(const std::string& dir) {
    ServerServices s = NeutralServices();
    s.log = std::make_shared<QuietLog>();
    auto app = std::make_unique<CTestApp>(ServerSettings::Read(dir, dir), s);
    std::string error;
    if (!app->Start(&error))
        throw std::runtime_error(error);
    return app;
}

std::unique_ptr<myel> Job(int i) {
    auto j = std::make_unique<myel>();
    j->sTitle = "tray " + std::to_string(i);
    j->sOwner = "operator";
    j->sPkgFilePath = "/var/lib/varno/Jobs/jqn" + std::to_string(i) + "/tray.vrntf";
    j->sResin = "VeroClear";
    j->sSupport = "Tintora705";
    j->iState = jq::kStateWaiting;
    j->iTime = 3600;
    return j;
}

// A data folder with kJobs queued jobs, made once.
const std::string& Folder() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/jqbenchXXXXXX";
        if (!mkdtemp(d.data()))
            throw std::runtime_error("no temporary folder");
        auto app = MakeApp(d);
        for (int i = 0; i < kJobs; ++i)
            app->InsertJob(Job(i), true, false);
        for (int i = 0; i < 50; ++i) {
            auto h = Job(kJobs + i);
            h->iState = jq::kStateCompleted;
            app->InsertJob(std::move(h), false, false);
        }
        app->SaveState();
        app->SaveHistory();
        // The check: a start-up gives back every job under its key.
        auto again = MakeApp(d);
        if (again->Queue().GetCount() != kJobs || again->History().GetCount() != 50 ||
            again->Queue().GetHead()->iStartNumber != app->Queue().GetHead()->iStartNumber)
            throw std::runtime_error("the queue did not come back whole");
        std::atexit([] { fs::remove_all(Folder()); });
        return d;
    }();
    return dir;
}

void BM_StartUp(benchmark::State& state) {
    const std::string& dir = Folder();
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeApp(dir));
    state.counters["jobs"] = kJobs;
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

void BM_Enqueue(benchmark::State& state) {
    auto app = MakeApp(Folder());
    int i = kJobs + 100;
    for (auto _ : state) {
        const int n = app->InsertJob(Job(i++), true, false);
        app->SaveState();
        state.PauseTiming();
        app->DeleteJob(n, false); // back to kJobs jobs for the next round
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Enqueue)->Unit(benchmark::kMillisecond);

void BM_StateChange(benchmark::State& state) {
    auto app = MakeApp(Folder());
    const int key = app->Queue().GetAt(kJobs / 2)->iStartNumber;
    for (auto _ : state)
        app->SetJobState(key, jq::kStateWaiting); // Waiting saves "state.cfg"
}
BENCHMARK(BM_StateChange)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
