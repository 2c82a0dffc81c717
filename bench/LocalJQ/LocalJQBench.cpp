// The client's side of a poll against a server on loopback with 1,000 queue
// and 1,000 history jobs (half of them the user's): the request, the parse
// of both lists and the new snapshot; and GetJobQueue's answer, a copy of
// the snapshot's queue image. Before timing, the snapshot is checked to hold
// every queue job and the user's history jobs only.
#include "ClientCore.h"

#include "jq/LinkServer.h"
#include "jq/QueueImage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr int kJobs = 1000;

// Stands in for the print queue behind the server. The lists and their bytes are built once in the
// constructor, and the command overrides do nothing, so every poll gets the same data and costs
// the server only a copy of two strings.
class ListQueue : public jq::ILinkQueue {
public:
    ListQueue() {
        for (int i = 0; i < kJobs; ++i) {
            for (CJobQueue* list : {&queue, &history}) {
                auto job = std::make_unique<myel>();
                job->sTitle = "tray " + std::to_string(i);
                // Odd indices belong to the login name, even ones to "someone". Of the indices 0
                // to 999, 500 are odd, which is the kJobs / 2 that Setup expects in the history
                // image.
                job->sOwner = i % 2 ? CClientCore::LoginName() : "someone";
                job->sPkgFilePath = "/var/lib/varno/Jobs/jqn" + std::to_string(i) + ".vrnzf";
                job->iState = list == &queue ? 12 : 5;
                job->iTime = 3600 + i;
                // The second argument runs from 1 to 1000 for the queue and from 5001 to 6000 for
                // the history, so the two ranges never overlap.
                list->Enqueue(std::move(job), (list == &queue ? 1 : 5001) + i);
            }
        }
        // Taken after the loop, since the bytes are fixed here and a later change to the lists
        // would not reach them. The head is dereferenced, so kJobs must be at least 1.
        queueBytes = jq::QueuePartBytes(queue, queue.GetHead()->iJobNumber);
        historyBytes = jq::QueuePartBytes(history, -1);
    }
    void DeleteJob(int) override {}
    void JobCommand(int, int, int) override {}
    int AddJob(const std::string&) override { return -1; }
    void SetJobState(int, int) override {}
    void KeepEditAlive(int) override {}
    int JobState(int) override { return 9; }
    void ConfirmEdit(int, const std::string&) override {}
    void DeleteForTray(int) override {}
    std::string QueuePart() override { return queueBytes; }
    std::string HistoryPart() override { return historyBytes; }
    void ConnectionEnded() override {}

    CJobQueue queue, history;
    std::string queueBytes, historyBytes;
};

// Member order matters: the server is given lists by reference and the client talks to the server,
// so each is declared after what it depends on and destroyed before it.
struct Setup {
    std::string dir;
    ListQueue lists;
    std::unique_ptr<jq::CLinkServer> server;
    std::unique_ptr<CClientCore> core;
    Setup() {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/localjqbenchXXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
        // buffer; dir then holds the real name.
        if (!mkdtemp(dir.data()))
            throw std::runtime_error("no temporary folder");
        jq::LinkServerSettings s;
        // Port 0 lets the system choose a free port, so the real one can be read from Port() only
        // after Start has succeeded.
        s.port = 0;
        s.incomingFolder = dir;
        s.version = "9.2.11.6825";
        server = std::make_unique<jq::CLinkServer>(s, lists, nullptr);
        if (!server->Start())
            throw std::runtime_error(server->Error());
        ClientSettings settings;
        settings.dataFolder = dir + "/client";
        settings.iniFolder = dir;
        settings.serverHost = "127.0.0.1";
        settings.linkPort = server->Port();
        core = std::make_unique<CClientCore>(settings, "9.2.11.6825", ClientHooks{});
        // This first poll fills the snapshot for the checks below, and also for
        // BM_GetJobQueueFromSnapshot, which never polls itself.
        core->Poll();
        Check(core->Snap()->queueImage, kJobs);
        Check(core->Snap()->historyImage, kJobs / 2);
    }
    ~Setup() {
        // The client goes first while its server still runs, then the server stops, and only then
        // is the folder both were given removed.
        core.reset();
        server->Stop();
        std::filesystem::remove_all(dir);
    }
    static void Check(const std::string& image, std::size_t count) {
        int32_t value = 0;
        std::unique_ptr<CJobQueue> jobs(
            GetQueueForVX(std::vector<uint8_t>(image.begin(), image.end()), &value));
        if (!jobs || jobs->GetCount() != count)
            throw std::runtime_error("the snapshot does not hold the server's lists");
    }
};

// Built on the first call and shared by both benchmarks; each calls it before its loop, so the
// setup is not timed.
Setup& Shared() {
    static Setup setup;
    return setup;
}

void BM_PollAndSnapshot(benchmark::State& state) {
    Setup& setup = Shared();
    for (auto _ : state)
        setup.core->Poll();
    // Counts the jobs of both lists on the server, 2,000 per poll, including other users' history
    // jobs that the snapshot leaves out.
    state.SetItemsProcessed(state.iterations() * 2 * kJobs);
}
BENCHMARK(BM_PollAndSnapshot)->Unit(benchmark::kMillisecond);

void BM_GetJobQueueFromSnapshot(benchmark::State& state) {
    Setup& setup = Shared();
    for (auto _ : state) {
        const std::string image = setup.core->Snap()->queueImage;
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_GetJobQueueFromSnapshot)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
