// The server end of the job queue link on any bytes from a peer: the input
// is what the peer sends, the connection ends when it is used up.
#include "FuzzInput.h"

#include "jq/LinkClient.h"
#include "jq/LinkServer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

class NullQueue : public jq::ILinkQueue {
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
    std::string HistoryPart() override { return jq::QueuePartBytes(CJobQueue(), -1); }
    void ConnectionEnded() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullQueue queue;
    static const std::string folder = varno_fuzz::ProcessFolder().string();
    jq::LinkServerSettings settings;
    settings.incomingFolder = folder;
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
