// Transfers of the job queue link that break and go on over a second
// connection: only the peer whose transfer waits may take it over, and the
// file arrives whole and once.
#include "LinkTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace link_resume_test {

namespace {

using namespace linktest;

class LinkResumeTest : public LinkTest {
protected:
    // The raw start of an upload: the request, the record, the length and
    // the first `chunks` chunks of `file` (each confirmed when the rule says).
    void StartUpload(CLinkSocket& s, const std::string& file, int chunks, const char* title) {
        CJobInfo job;
        job.sTitle = title;
        job.bFlags = 1;
        platform::archive::ArchiveWriter ar;
        job.WriteObject(ar);
        ASSERT_TRUE(s.SendU8(kReqAddJob));
        ASSERT_TRUE(s.SendAll(ar.Bytes().data(), ar.Size()));
        uint8_t ack = 0;
        ASSERT_TRUE(s.RecvU8(ack));
        const auto bytes = jqtest::ReadBytes(file);
        ASSERT_TRUE(s.SendI32(int32_t(bytes.size())));
        for (int i = 1; i <= chunks; ++i) {
            ASSERT_TRUE(s.SendAll(bytes.data() + (i - 1) * kLinkChunk, kLinkChunk));
            if (ChunkIsConfirmed(int64_t(bytes.size()), i)) {
                ASSERT_TRUE(s.RecvU8(ack) && ack == 1) << i;
            }
        }
    }
    // A raw connection from another loopback address.
    CLinkSocket From(const std::string& local) {
        CLinkSocket s;
        EXPECT_TRUE(s.Connect("127.0.0.1", m_pServer->Port(), 2000, local)) << s.Error();
        s.SetTimeout(3000);
        return s;
    }
};

TEST_F(LinkResumeTest, UploadsCutAtAnyPointArriveWholeOverASecondConnection) {
    StartServer();
    const struct {
        const char* name;
        std::size_t size;
        double cutAt; // the share sent when the connection is cut
    } rows[] = {
        {"small file, first run", 12001, 0.0},
        {"one run before the end", 12001, 0.6},
        {"at half", 1203000, 0.5},
        {"near the end", 1203000, 0.95},
        {"a multiple of 4000 near the end", 800000, 0.99},
        {"an unconfirmed end goes over the second connection", 804000, 0.99},
    };
    int n = 0;
    for (const auto& row : rows) {
        CLinkClient client("9.2.11.6825", "8.41");
        client.SetResumeDelay(50);
        ASSERT_TRUE(client.Connect("127.0.0.1", m_pServer->Port()));
        const std::string file = MakeFile("cut" + std::to_string(n), row.size);
        bool cut = false;
        // Cuts both directions of the connection under the client's feet.
        auto progress = [&](double done) {
            if (!cut && done >= row.cutAt) {
                cut = true;
                ::shutdown(client.Socket().Fd(), SHUT_RDWR);
            }
            return true;
        };
        CJobInfo job;
        job.sTitle = row.name;
        QueuePart queue;
        ASSERT_TRUE(client.AddJob(job, file, queue, progress))
            << row.name << ": " << client.GetConnectionError();
        EXPECT_TRUE(cut) << row.name;
        ASSERT_EQ(queue.jobs->GetCount(), std::size_t(n + 1)) << row.name;
        EXPECT_EQ(jqtest::ReadBytes(queue.jobs->GetTail()->sPkgFilePath), jqtest::ReadBytes(file))
            << row.name;
        // The client goes on over the second connection.
        QueuePart again;
        EXPECT_TRUE(client.JobCommand(kReqMoveEnd, 1, 0, again)) << row.name;
        ++n;
    }
    EXPECT_TRUE(LogHas("Waiting for connection from 127.0.0.1"));
    EXPECT_TRUE(LogHas("Find waiting connection for 127.0.0.1"));
}

TEST_F(LinkResumeTest, AResumeFromAnotherAddressIsIgnoredAndTheTransferEnds) {
    m_nResumeWaitMs = 600;
    StartServer();
    const std::string file = MakeFile("pkg", 40000);
    {
        CLinkSocket s = Raw();
        StartUpload(s, file, 3, "broken");
    } // cut after three chunks
    ASSERT_TRUE(Eventually([&] { return LogHas("Waiting for connection from 127.0.0.1"); }));
    // Another address asks to resume, then asks for the version: its 25 is
    // passed over and it is served as any connection.
    CLinkSocket other = From("127.0.0.2");
    ASSERT_TRUE(other.SendU8(kReqResume));
    ASSERT_TRUE(other.SendU8(kReqGetVersion));
    char version[20];
    ASSERT_TRUE(other.RecvExact(version, sizeof version));
    EXPECT_STREQ(version, "9.2.11.6825");
    EXPECT_TRUE(Eventually([&] { return LogHas("No connection came back from 127.0.0.1"); }));
    std::lock_guard<std::mutex> l(m_Queue.m);
    EXPECT_TRUE(m_Queue.queue.IsEmpty());
    EXPECT_TRUE(Eventually([&] { return fs::is_empty(m_Dir / "incoming"); }));
}

TEST_F(LinkResumeTest, OtherRequestsOfTheSameAddressLeaveAWaitingTransferAlone) {
    StartServer();
    const std::string file = MakeFile("pkg", 40000);
    const auto bytes = jqtest::ReadBytes(file);
    {
        CLinkSocket s = Raw();
        StartUpload(s, file, 4, "resumed");
    }
    ASSERT_TRUE(Eventually([&] { return LogHas("Waiting for connection from 127.0.0.1"); }));
    // The same workstation asks for the version on a new connection.
    CLinkSocket ask = Raw();
    ASSERT_TRUE(ask.SendU8(kReqGetVersion));
    char version[20];
    ASSERT_TRUE(ask.RecvExact(version, sizeof version));
    // Then the transfer's own peer comes back: the server says where it
    // stands (a whole chunk it has had) and the rest follows.
    CLinkSocket back = Raw();
    ASSERT_TRUE(back.SendU8(kReqResume));
    int32_t position = -1;
    ASSERT_TRUE(back.RecvI32(position));
    EXPECT_EQ(position % kLinkChunk, 0);
    EXPECT_LE(position, 4 * kLinkChunk);
    const int64_t length = int64_t(bytes.size());
    uint8_t ack = 0;
    for (int64_t i = position / kLinkChunk + 1; i * kLinkChunk - kLinkChunk < length; ++i) {
        const int64_t from = (i - 1) * kLinkChunk;
        ASSERT_TRUE(back.SendAll(bytes.data() + from,
                                 std::size_t(std::min<int64_t>(kLinkChunk, length - from))));
        if (ChunkIsConfirmed(length, i)) {
            ASSERT_TRUE(back.RecvU8(ack) && ack == 1) << i;
        }
    }
    QueuePart part;
    int32_t count = 0;
    ASSERT_TRUE(back.RecvI32(count));
    EXPECT_EQ(count, 1);
    std::lock_guard<std::mutex> l(m_Queue.m);
    ASSERT_EQ(m_Queue.queue.GetCount(), 1u);
    EXPECT_EQ(jqtest::ReadBytes(m_Queue.queue.GetHead()->sPkgFilePath), bytes);
}

TEST_F(LinkResumeTest, TwoTransfersOfOneAddressWaitingGiveTheConnectionToNeither) {
    m_nResumeWaitMs = 800;
    StartServer();
    const std::string file = MakeFile("pkg", 40000);
    for (const char* title : {"first", "second"}) {
        CLinkSocket s = Raw();
        StartUpload(s, file, 2, title);
    }
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(m_LogMutex);
        return std::count_if(m_Log.begin(), m_Log.end(), [](const std::string& line) {
                   return line.find("Waiting for connection") != std::string::npos;
               }) == 2;
    }));
    CLinkSocket back = Raw();
    ASSERT_TRUE(back.SendU8(kReqResume));
    ASSERT_TRUE(back.SendU8(kReqGetVersion)); // served as any connection
    char version[20];
    ASSERT_TRUE(back.RecvExact(version, sizeof version));
    EXPECT_TRUE(LogHas("2 transfers of that address wait"));
    EXPECT_TRUE(Eventually([&] { return fs::is_empty(m_Dir / "incoming"); }));
    std::lock_guard<std::mutex> l(m_Queue.m);
    EXPECT_TRUE(m_Queue.queue.IsEmpty());
}

TEST_F(LinkResumeTest, ASenderRefusesAResumePointItNeverReached) {
    // A fake receiver that breaks the first connection and then claims to
    // hold more than was ever sent: the sender stops instead of skipping.
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    CLinkSocket sender(fds[0]);
    sender.SetTimeout(2000);
    CLinkSocket receiver(fds[1]);
    const std::string file = MakeFile("pkg", 20000);
    TransferHooks hooks;
    hooks.reopen = [](CLinkSocket& s, const TransferPoint& point) {
        EXPECT_EQ(point.size, 20000);
        int again[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, again) != 0)
            return false;
        s = CLinkSocket(again[0]);
        s.SetTimeout(2000);
        CLinkSocket peer(again[1]);
        peer.SendI32(16000); // more than the two chunks handed over
        return true;
    };
    std::thread peer([&] {
        int32_t length = 0;
        std::vector<uint8_t> got(8000);
        receiver.RecvI32(length);
        receiver.RecvExact(got.data(), got.size());
        receiver.Close(); // before confirming the second chunk
    });
    std::string error;
    EXPECT_FALSE(SendFile(sender, file, error, hooks));
    EXPECT_NE(error.find("never reached"), std::string::npos) << error;
    peer.join();
}

} // namespace

} // namespace link_resume_test
