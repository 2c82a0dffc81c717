// The server end of the job queue link on any bytes from a peer: the input
// is what the peer sends, the connection ends when it is used up.
#include "FuzzInput.h"

#include "jq/LinkClient.h"
#include "jq/LinkServer.h"
#include "platform/ArchiveReader.h"

#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class NullQueue : public jq::ILinkQueue {
public:
    void DeleteJob(int) override {}
    void JobCommand(int, int, int) override {}
    // Refused jobs have their package removed by the server; an edited
    // job's package is removed here: runs leave no files behind.
    int AddJob(const std::string&) override { return -1; }
    void SetJobState(int, int) override {}
    void KeepEditAlive(int) override {}
    int JobState(int) override { return 13; }
    void ConfirmEdit(int, const std::string& bytes) override {
        platform::archive::ArchiveReader ar(
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        CJobInfo job;
        if (job.ReadObject(ar))
            std::filesystem::remove(job.sPkgFilePath);
    }
    void DeleteForTray(int) override {}
    // The job's picture and package: a small file of the run's folder, so
    // that the file a request sends is read and sent too.
    std::string TrayPicture(int) override { return m_sFile; }
    std::string JobPackage(int key) override { return key == 7 ? m_sFile : ""; }
    std::string QueuePart() override { return jq::QueuePartBytes(CJobQueue(), -1); }
    std::string HistoryPart() override { return jq::QueuePartBytes(CJobQueue(), -1); }
    void ConnectionEnded() override {}

    std::string m_sFile;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullQueue queue;
    static const std::string folder = varno_fuzz::ProcessFolder().string();
    if (queue.m_sFile.empty()) {
        queue.m_sFile = folder + "/picture.jpg";
        std::ofstream(queue.m_sFile, std::ios::binary) << std::string(9000, 'j');
        // An update folder with its list, whose files the requests may ask for.
        std::filesystem::create_directories(folder + "/Setup");
        std::ofstream(folder + "/Setup/readme.txt") << "updates";
        std::string error;
        jq::WriteSetupList(folder + "/Setup", error);
    }
    jq::LinkServerSettings settings;
    settings.incomingFolder = folder;
    settings.updateFolder = folder + "/Setup";
    settings.timeoutMs = 50;
    settings.maxPackageBytes = 1 << 20;
    // A broken transfer has no second connection to wait for here.
    settings.resumeWaitMs = 0;
    settings.resumeGraceMs = 0;
    jq::CLinkServer server(settings, queue, {});
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    // The peer's bytes, then the end of its sending; replies are drained by
    // the socket buffer (small) or dropped when the peer end closes.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fds[1], data + done, size - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    shutdown(fds[1], SHUT_WR);
    server.Serve(jq::CLinkSocket(fds[0]));
    close(fds[1]);
    return 0;
}
