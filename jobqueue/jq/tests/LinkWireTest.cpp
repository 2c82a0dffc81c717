// The file transfers of the job queue link against peers written here from
// the link's rules alone, byte for byte: a server that takes uploads and
// edited jobs and hands out packages, and a client that uploads to our
// server. Each acknowledges a chunk shorter than 4000 bytes and every N-th
// full chunk (N = length / 400000 when above 1, else 2), and nothing else: a
// byte too many or too few shifts whatever follows on the connection.
#include "LinkTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace link_wire_test {

namespace linkwiretest {

using namespace linktest;

// --- raw bytes on a socket, with nothing of the link's code -----------------

bool WireSend(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool WireRecv(int fd, void* data, std::size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool WireSendI32(int fd, int32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return WireSend(fd, b, 4);
}

bool WireRecvI32(int fd, int32_t& v) {
    uint8_t b[4];
    if (!WireRecv(fd, b, 4))
        return false;
    v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

int64_t WireEveryNth(int64_t length) {
    return length / 400000 > 1 ? length / 400000 : 2;
}

// The receiving loop of the rules: read up to 4000 bytes, confirm a short
// chunk and every N-th full one.
bool WireReceiveFile(int fd, std::vector<uint8_t>& data) {
    int32_t length = 0;
    if (!WireRecvI32(fd, length) || length <= 0)
        return false;
    data.assign(std::size_t(length), 0);
    int64_t done = 0, full = 0;
    while (done < length) {
        const int64_t chunk = std::min<int64_t>(4000, length - done);
        if (!WireRecv(fd, data.data() + done, std::size_t(chunk)))
            return false;
        done += chunk;
        bool confirm = chunk < 4000;
        if (chunk == 4000)
            confirm = ++full % WireEveryNth(length) == 0;
        if (confirm && !WireSend(fd, "\x01", 1))
            return false;
    }
    return true;
}

// The sending loop of the rules: the length, then 4000-byte chunks, waiting
// for the byte 1 after a short chunk and every N-th full one.
bool WireSendFile(int fd, const std::vector<uint8_t>& data) {
    const int64_t length = int64_t(data.size());
    if (!WireSendI32(fd, int32_t(length)))
        return false;
    int64_t done = 0, full = 0;
    while (done < length) {
        const int64_t chunk = std::min<int64_t>(4000, length - done);
        if (!WireSend(fd, data.data() + done, std::size_t(chunk)))
            return false;
        done += chunk;
        bool confirm = chunk < 4000;
        if (chunk == 4000)
            confirm = ++full % WireEveryNth(length) == 0;
        uint8_t ack = 0;
        if (confirm && (!WireRecv(fd, &ack, 1) || ack != 1))
            return false;
    }
    return true;
}

// The queue part of a queue with no job: the count 0 and the server's
// current job number.
bool WireSendEmptyPart(int fd, int32_t number) {
    return WireSendI32(fd, 0) && WireSendI32(fd, number);
}

constexpr int32_t kWireCurrentNumber = 4242;

// A server of the rules for one connection at a time: the version (20), job
// uploads (24), edited jobs (14), packages handed out (13) and the status
// (2). It knows the length of the job records the test sends. Every byte
// it reads where a request should start is kept in `requests`.
class WireServer {
public:
    explicit WireServer(std::size_t recordBytes) : m_nRecordBytes(recordBytes) {
        m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(m_nListen, 4) == 0 &&
            ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_nPort = ntohs(addr.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~WireServer() {
        ::shutdown(m_nListen, SHUT_RDWR);
        ::close(m_nListen);
        m_Thread.join();
    }
    int Port() const { return m_nPort; }

    std::mutex m;
    std::vector<uint8_t> requests;              // every request byte read
    std::vector<std::vector<uint8_t>> received; // files that arrived whole
    std::vector<uint8_t> toSend;                // the package request 13 hands out

private:
    void Serve() {
        for (;;) {
            const int fd = ::accept(m_nListen, nullptr, nullptr);
            if (fd < 0)
                return;
            timeval tv{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            // Chunk by chunk, as the rules send: no waiting for delayed ACKs.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            while (Request(fd)) {
            }
            ::close(fd);
        }
    }
    bool Request(int fd) {
        uint8_t request = 0;
        if (!WireRecv(fd, &request, 1))
            return false;
        {
            std::lock_guard<std::mutex> l(m);
            requests.push_back(request);
        }
        std::vector<uint8_t> record(m_nRecordBytes), file;
        int32_t key = 0;
        switch (request) {
        case 20: {
            char version[20] = "9.2.11.6825";
            return WireSend(fd, version, sizeof version);
        }
        case 24:
            if (!WireRecv(fd, record.data(), record.size()) || !WireSend(fd, "\x01", 1) ||
                !WireReceiveFile(fd, file))
                return false;
            Keep(file);
            return WireSendEmptyPart(fd, kWireCurrentNumber);
        case 14: {
            const uint8_t echo = 14;
            if (!WireRecvI32(fd, key) || !WireSend(fd, &echo, 1) || !WireSendI32(fd, key) ||
                !WireRecv(fd, record.data(), record.size()) || !WireSend(fd, "\x01", 1) ||
                !WireReceiveFile(fd, file))
                return false;
            Keep(file);
            return true;
        }
        case 13: {
            const uint8_t echo = 13;
            std::vector<uint8_t> package;
            {
                std::lock_guard<std::mutex> l(m);
                package = toSend;
            }
            return WireRecvI32(fd, key) && WireSend(fd, &echo, 1) && WireSendI32(fd, key) &&
                   WireSendFile(fd, package);
        }
        case 2:
            // No error text, no status text, an empty queue and history.
            return WireSendI32(fd, 0) && WireSendI32(fd, 0) &&
                   WireSendEmptyPart(fd, kWireCurrentNumber) && WireSendEmptyPart(fd, -1);
        default:
            return false;
        }
    }
    void Keep(std::vector<uint8_t>& file) {
        std::lock_guard<std::mutex> l(m);
        received.push_back(std::move(file));
    }

    std::size_t m_nRecordBytes;
    int m_nListen = -1;
    int m_nPort = -1;
    std::thread m_Thread;
};

// 0, 1, 3999 and 4000 bytes; k x 4000 with the last chunk an N-th one and
// not; k x 4000 + 1; and the same past 800000 bytes, where N grows.
const std::size_t kWireSizes[] = {0,     1,      3999,   4000,   8000,    12000,
                                  12001, 800000, 804000, 804001, 1200000, 1204000};

class LinkWireTest : public LinkTest {
protected:
    std::vector<uint8_t> Pattern(std::size_t size) {
        std::vector<uint8_t> b(size);
        for (std::size_t i = 0; i < size; ++i)
            b[i] = uint8_t(i * 13 + i / 4000);
        return b;
    }
    std::string PatternFile(const std::string& name, std::size_t size) {
        jqtest::WriteBytes(m_Dir / name, Pattern(size));
        return m_Dir / name;
    }
    static std::size_t RecordBytes(const CJobInfo& job) {
        platform::archive::ArchiveWriter ar;
        job.WriteObject(ar);
        return ar.Size();
    }
};

// Our client uploads and confirms edited jobs to a server of the rules; the
// server's reply after the file (the queue part) is read in step.
TEST_F(LinkWireTest, OurClientSendsFilesAsTheRulesSay) {
    CJobInfo job;
    job.sTitle = "wire";
    WireServer peer(RecordBytes(job));
    ASSERT_GT(peer.Port(), 0);
    CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port())) << client.GetConnectionError();
    std::size_t arrived = 0;
    for (std::size_t size : kWireSizes) {
        SCOPED_TRACE(size);
        const std::string file = PatternFile("up" + std::to_string(size), size);
        QueuePart queue;
        const bool added = client.AddJob(job, file, queue);
        const bool confirmed = client.ConfirmEditedJob(77, job, file);
        if (size == 0) {
            // Refused at the client: nothing goes out for an empty package.
            EXPECT_FALSE(added);
            EXPECT_FALSE(confirmed);
            EXPECT_NE(client.GetConnectionError().find("is empty"), std::string::npos)
                << client.GetConnectionError();
            continue;
        }
        ASSERT_TRUE(added) << client.GetConnectionError();
        ASSERT_TRUE(queue.jobs);
        EXPECT_EQ(queue.jobs->GetCount(), 0u);
        EXPECT_EQ(queue.number, kWireCurrentNumber);
        ASSERT_TRUE(confirmed) << client.GetConnectionError();
        arrived += 2;
        // A confirmed end may reach our client before the peer has kept it.
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> l(peer.m);
            return peer.received.size() >= arrived;
        }));
        std::lock_guard<std::mutex> l(peer.m);
        ASSERT_EQ(peer.received.size(), arrived);
        EXPECT_EQ(peer.received[arrived - 2], Pattern(size));
        EXPECT_EQ(peer.received[arrived - 1], Pattern(size));
    }
    // A missing package is refused at the client too; the link stays usable.
    QueuePart queue;
    EXPECT_FALSE(client.ConfirmEditedJob(77, job, m_Dir / "gone.vzf"));
    EXPECT_NE(client.GetConnectionError().find("wrong file path"), std::string::npos);
    std::string error, status;
    int32_t time = 0;
    QueuePart history;
    EXPECT_TRUE(client.GetInfo(error, time, status, queue, history));
    std::lock_guard<std::mutex> l(peer.m);
    for (uint8_t request : peer.requests)
        EXPECT_TRUE(request == 20 || request == 24 || request == 14 || request == 2)
            << int(request);
    EXPECT_EQ(std::count(peer.requests.begin(), peer.requests.end(), 24), 11);
}

// Our client receives packages from a server of the rules: it confirms no
// more and no fewer chunks than the server waits for, so the next request
// is the next byte the server reads.
TEST_F(LinkWireTest, OurClientReceivesFilesAsTheRulesSay) {
    WireServer peer(0);
    CLinkClient client("9.2.11.6825", "8.41");
    ASSERT_TRUE(client.Connect("127.0.0.1", peer.Port())) << client.GetConnectionError();
    for (std::size_t size : kWireSizes) {
        SCOPED_TRACE(size);
        {
            std::lock_guard<std::mutex> l(peer.m);
            peer.toSend = Pattern(size);
            peer.requests.clear();
        }
        std::string path = m_Dir / ("down" + std::to_string(size));
        const bool got = client.RequestEditJob(9, path);
        EXPECT_EQ(got, size > 0) << client.GetConnectionError();
        if (got) {
            EXPECT_EQ(jqtest::ReadBytes(path), Pattern(size));
        }
        // An empty file is refused, and the link stays in step after it too.
        std::string error, status;
        int32_t time = 0;
        QueuePart queue, history;
        ASSERT_TRUE(client.GetInfo(error, time, status, queue, history));
        EXPECT_EQ(queue.number, kWireCurrentNumber);
        std::lock_guard<std::mutex> l(peer.m);
        EXPECT_EQ(peer.requests, (std::vector<uint8_t>{13, 2}));
    }
}

// Our server takes uploads from a client of the rules and answers with the
// queue part right after the file; an empty file queues nothing.
TEST_F(LinkWireTest, OurServerReceivesFilesAsTheRulesSay) {
    StartServer();
    CJobInfo job;
    job.sTitle = "from a client of the rules";
    platform::archive::ArchiveWriter ar;
    job.WriteObject(ar);
    std::size_t queued = 0;
    for (std::size_t size : kWireSizes) {
        SCOPED_TRACE(size);
        CLinkSocket s = Raw();
        const int fd = s.Fd();
        // The raw loops of this test block.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        uint8_t ack = 0;
        const uint8_t request = 24;
        ASSERT_TRUE(WireSend(fd, &request, 1));
        ASSERT_TRUE(WireSend(fd, ar.Bytes().data(), ar.Size()));
        ASSERT_TRUE(WireRecv(fd, &ack, 1));
        ASSERT_EQ(ack, 1);
        ASSERT_TRUE(WireSendFile(fd, Pattern(size)));
        int32_t count = -1;
        if (size == 0) {
            // No queue part: the connection ends.
            EXPECT_FALSE(WireRecvI32(fd, count));
            continue;
        }
        ++queued;
        ASSERT_TRUE(WireRecvI32(fd, count));
        EXPECT_EQ(count, int32_t(queued));
        std::lock_guard<std::mutex> l(m_Queue.m);
        ASSERT_EQ(m_Queue.queue.GetCount(), queued);
        EXPECT_EQ(jqtest::ReadBytes(m_Queue.queue.GetTail()->sPkgFilePath), Pattern(size));
    }
}

} // namespace linkwiretest

} // namespace link_wire_test
