// The job manager's refresh of a queue of 1,000 jobs: the image read,
// compared with the kept copy and, when a job moved on, every row's texts
// made again (target under 20 ms); an unchanged image read and compared
// only (target under 5 ms).
#include "VxJobViews/JobManager.h"

#include "jq/QueueImage.h"

#include "platform/ArchiveWriter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// slice goes only into the first job, so two images made with different values differ in that one
// field.
std::vector<uint8_t> QueueImage(int slice) {
    std::vector<myel> jobs(1000);
    for (int i = 0; i < 1000; ++i) {
        myel& job = jobs[std::size_t(i)];
        job.iJobNumber = i + 1;
        job.iState = i == 0 ? 0 : 12;
        job.sTitle = "tray " + std::to_string(i);
        job.sOwner = "operator";
        job.sPkgFilePath = "/var/lib/varno/Jobs/jqn" + std::to_string(i) + ".vrnzf";
        job.sResin = "FullCure720,FullCure830,FullCure870";
        job.sSupport = "FullCure705";
        job.iNumSlices = 2000;
        job.iCurSlice = i == 0 ? slice : 0;
        job.iTime = 3600 + i;
        job.afModelCmptn[0] = 120000;
        job.afModelCmptn[1] = 40000;
        job.fSpprtCmptn = 30000;
    }
    // The list points into jobs, which has its full size from the start and must not grow before
    // the image is written.
    std::vector<const myel*> list;
    for (const myel& job : jobs)
        list.push_back(&job);
    platform::archive::ArchiveWriter ar;
    jq::WriteQueueImage(ar, list, 0);
    return ar.Bytes();
}

JobStation Station() {
    JobStation s;
    s.materials = 3;
    s.enabledModes = 3;
    s.currentResin = "FullCure720";
    s.currentSupport = "FullCure705";
    s.modeName = [](int) { return std::string("HQ"); };
    return s;
}

void BM_ChangedQueueRefilled(benchmark::State& state) {
    // Both images are built before the loop, so that writing them is not timed.
    const std::vector<uint8_t> images[2] = {QueueImage(10), QueueImage(11)};
    CJobManager manager(Station());
    int turn = 0;
    for (auto _ : state) {
        // turn flips before it is used, so the loads take images 1, 0, 1 and so on: each differs
        // from the one loaded before. The very first load meets a manager that has no queue yet.
        const ListOutcome outcome = manager.LoadServerList(false, true, images[turn ^= 1], 0);
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["rows"] = double(manager.QueueRows().size());
}
BENCHMARK(BM_ChangedQueueRefilled)->Unit(benchmark::kMillisecond);

void BM_UnchangedQueueCompared(benchmark::State& state) {
    const std::vector<uint8_t> image = QueueImage(10);
    CJobManager manager(Station());
    // This untimed load gives the manager its copy; without it the first timed pass would fill the
    // rows instead of only comparing.
    manager.LoadServerList(false, true, image, 0);
    for (auto _ : state) {
        const ListOutcome outcome = manager.LoadServerList(false, true, image, 0);
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_UnchangedQueueCompared)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
