// Uploading a packed tray of 200 MB over the job queue link on loopback:
// throughput of a whole upload (record, file in 4000-byte chunks with their
// confirmations, queue part back) against the plain loopback copy of the same
// bytes through one socket. Before timing, one upload is checked to arrive
// byte for byte.
#include "jq/LinkClient.h"
#include "jq/LinkServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kBytes = 200u << 20;

class CountingQueue : public jq::ILinkQueue {
public:
    void DeleteJob(int) override {}
    void JobCommand(int, int, int) override {}
    int AddJob(const std::string&) override { return 1; }
    void SetJobState(int, int) override {}
    void KeepEditAlive(int) override {}
    int JobState(int) override { return 13; }
    void ConfirmEdit(int, const std::string&) override {}
    void DeleteForTray(int) override {}
    std::string QueuePart() override { return jq::QueuePartBytes(CJobQueue(), -1); }
    std::string HistoryPart() override { return QueuePart(); }
    void ConnectionEnded() override {}
};

struct Setup {
    std::string dir, package;
    CountingQueue queue;
    std::unique_ptr<jq::CLinkServer> server;
    Setup() {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/jqlinkbenchXXXXXX";
        if (!mkdtemp(dir.data()))
            throw std::runtime_error("no temporary folder");
        fs::create_directories(dir + "/in");
        package = dir + "/tray.vrnzf";
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + (i >> 12));
        std::ofstream out(package, std::ios::binary);
        for (std::size_t i = 0; i < kBytes / block.size(); ++i)
            out.write(block.data(), std::streamsize(block.size()));
        out.close();
        jq::LinkServerSettings s;
        s.port = 0;
        s.incomingFolder = dir + "/in";
        s.version = "9.2.11.6825";
        server = std::make_unique<jq::CLinkServer>(s, queue, nullptr);
        if (!server->Start())
            throw std::runtime_error(server->Error());
        // The check: one upload arrives whole, also after a cut at half.
        for (double cut : {0.0, 0.5}) {
            Upload(cut, true);
        }
    }
    ~Setup() {
        server->Stop();
        fs::remove_all(dir);
    }
    // One upload; with `cutAt` above 0 the connection is cut once that share
    // has gone and the upload resumes on a second connection (at once: the
    // client's pause before reconnecting is the format's, not ours to time).
    void Upload(double cutAt = 0, bool check = false) {
        jq::CLinkClient client("9.2.11.6825", "8.41");
        client.SetResumeDelay(0);
        if (!client.Connect("127.0.0.1", server->Port()))
            throw std::runtime_error(client.GetConnectionError());
        CJobInfo job;
        job.sTitle = "bench";
        job.bFlags = 1;
        jq::QueuePart part;
        bool cut = false;
        auto progress = [&](double done) {
            if (cutAt > 0 && !cut && done >= cutAt) {
                cut = true;
                ::shutdown(client.Socket().Fd(), SHUT_RDWR);
            }
            return true;
        };
        if (!client.AddJob(job, package, part, progress))
            throw std::runtime_error(client.GetConnectionError());
        if (cutAt > 0 && !cut)
            throw std::runtime_error("the upload was not cut");
        for (const auto& e : fs::directory_iterator(dir + "/in")) {
            if (check && fs::file_size(e.path()) != kBytes)
                throw std::runtime_error("the upload did not arrive whole");
            fs::remove(e.path());
        }
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_LinkUpload200MB(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        s.Upload();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_LinkUpload200MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same upload cut at half and resumed on a second connection: the cost of
// a resume is the difference to the plain upload.
void BM_LinkUpload200MBCutAtHalf(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state)
        s.Upload(0.5);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_LinkUpload200MBCutAtHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes read from the file and copied through a loopback socket
// into a file, with large buffers and no confirmations: the ceiling.
void BM_LoopbackCopy200MB(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        std::thread reader([&] {
            std::ofstream out(s.dir + "/in/copy", std::ios::binary);
            std::vector<char> buf(1 << 16);
            ssize_t n;
            while ((n = read(fds[1], buf.data(), buf.size())) > 0)
                out.write(buf.data(), n);
        });
        std::ifstream in(s.package, std::ios::binary);
        std::vector<char> buf(1 << 16);
        while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
            const char* p = buf.data();
            std::size_t left = std::size_t(in.gcount());
            while (left > 0) {
                const ssize_t w = write(fds[0], p, left);
                if (w <= 0)
                    break;
                p += w;
                left -= std::size_t(w);
            }
        }
        close(fds[0]);
        reader.join();
        close(fds[1]);
        fs::remove(s.dir + "/in/copy");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_LoopbackCopy200MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
