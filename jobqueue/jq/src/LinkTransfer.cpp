/*
 * Sends and receives files over a CLinkSocket as a 32-bit length followed by chunks, some of which
 * the receiver confirms with a byte 1. Both ends work out from the length alone which chunks those
 * are, so sender and receiver step through the same runs. When the connection breaks, the reopen
 * hook supplies a new one, the receiver names a chunk boundary and the transfer goes on from
 * there. Received data goes through ISink to a file or to memory. Version strings and the list of
 * permitted peer addresses are handled here too.
 */
#include "jq/LinkTransfer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace jq {

namespace {

// Spaces the confirmations out as files grow: 4,000,000 bytes give every 10th chunk, while 500,000
// bytes give 1, which is raised to 2.
int64_t EveryNth(int64_t length) {
    const int64_t n = length / 400000;
    return n > 1 ? n : 2;
}

bool WriteAllFd(int fd, const uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, or the loop could spin without progress.
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

} // namespace

// Chunks are numbered from 1. Sender and receiver must get the same answer for the same length;
// otherwise one waits for a byte that the other never sends, or reads it as something else.
bool ChunkIsConfirmed(int64_t length, int64_t index) {
    const int64_t full = length / kLinkChunk;
    if (index > full) // the short last chunk
        return true;
    // A full last chunk is confirmed only when it is an N-th one: peers of
    // the link read the request's reply right after it otherwise.
    return index % EveryNth(length) == 0;
}

namespace {

// The end (in bytes) of the run of chunks that starts after `done` and ends
// with the next confirmed chunk: the bytes between two confirmations travel
// in as few system calls as the buffers allow.
// The run may also end with the file's last chunk unconfirmed.
int64_t RunEnd(int64_t length, int64_t done) {
    // The number of the first chunk not yet done. This relies on `done` being a chunk boundary,
    // which holds at the start, after a full run and after a resume.
    int64_t index = done / kLinkChunk + 1;
    while (index * kLinkChunk < length && !ChunkIsConfirmed(length, index))
        ++index;
    return std::min<int64_t>(index * kLinkChunk, length);
}

// Whether the run that ends at `end` waits for the receiver's byte 1.
bool RunIsConfirmed(int64_t length, int64_t end) {
    // Rounding up gives the number of the chunk that ends at `end`, including a short last one.
    // Were a chunk 1000 bytes, an end of 2500 would belong to chunk 3.
    return ChunkIsConfirmed(length, (end + kLinkChunk - 1) / kLinkChunk);
}

// The most that is read or sent in one go; a longer run takes several rounds.
constexpr std::size_t kBuffer = std::size_t(1) << 20;

} // namespace

namespace {

// Reads exactly `size` bytes of the file at its current position.
bool ReadFileFd(int fd, uint8_t* p, std::size_t size) {
    while (size > 0) {
        const ssize_t r = ::read(fd, p, size);
        if (r < 0 && errno == EINTR)
            continue;
        // The end of the file before `size` bytes is a failure as well, since the length has
        // already been promised to the receiver.
        if (r <= 0)
            return false;
        p += r;
        size -= std::size_t(r);
    }
    return true;
}

// Called after each run, the last one included, so a hook that returns false at 1.0 still cancels.
// Without a hook nothing is cancelled. The length must not be 0.
bool Cancelled(const TransferHooks& hooks, int64_t done, int64_t length) {
    return hooks.progress && !hooks.progress(double(done) / double(length));
}

} // namespace

namespace {

// A file being sent: where it stands.
struct SendState {
    int fd = -1;
    int64_t length = 0;
    int64_t sent = 0;   // confirmed or handed over whole
    int64_t handed = 0; // the most the receiver may hold
    int resumes = 0;
    bool tailOpen = false; // the last run went out unconfirmed
};

// A second connection in place of the broken one; the receiver says where it
// stands, which can only be a chunk boundary it has had.
bool ResumeSending(CLinkSocket& socket, SendState& st, const std::string& path, std::string& error,
                   const TransferHooks& hooks) {
    // The order is fixed: the new connection has to stand before the position can be read from it.
    // The resumes are counted over the whole transfer, not per break. On failure here the caller's
    // error text stays as it was.
    int32_t position = -1;
    if (!hooks.reopen || ++st.resumes > kMaxResumes ||
        !hooks.reopen(socket, TransferPoint{path, st.length, st.sent}) || !socket.RecvI32(position))
        return false;
    // The position comes from the peer, so it is accepted only between 0 and the most ever handed
    // over, and only on a chunk boundary. RunEnd would miscount from anywhere else.
    if (position < 0 || position > st.handed || position % kLinkChunk != 0 ||
        ::lseek(st.fd, position, SEEK_SET) != position) {
        error = "the receiver asked to resume at " + std::to_string(position) +
                ", which this transfer never reached";
        return false;
    }
    // This may move backwards, and the bytes from here on are then sent again. `handed` keeps its
    // highest value.
    st.sent = position;
    error.clear();
    return true;
}

// The runs of chunks from st.sent to the end.
bool SendRuns(CLinkSocket& socket, SendState& st, const std::string& path, std::string& error,
              const TransferHooks& hooks) {
    std::vector<uint8_t> buf(std::min<std::size_t>(kBuffer, std::size_t(st.length)));
    while (st.sent < st.length) {
        const int64_t end = RunEnd(st.length, st.sent);
        bool broken = false;
        while (!broken && st.sent < end) {
            const std::size_t want =
                std::size_t(std::min<int64_t>(int64_t(buf.size()), end - st.sent));
            if (!ReadFileFd(st.fd, buf.data(), want)) {
                error = "the file " + path + " changed while it was sent";
                return false;
            }
            // Raised before sending, because a send that fails halfway may still have delivered
            // part of the data, and the receiver may then ask to resume within it.
            st.handed = std::max(st.handed, st.sent + int64_t(want));
            broken = !socket.SendAll(buf.data(), want);
            if (!broken)
                st.sent += int64_t(want);
        }
        const bool confirmed = RunIsConfirmed(st.length, end);
        // Set anew for each run, so after the loop it describes the last one.
        st.tailOpen = !confirmed;
        if (!broken && confirmed) {
            // Waiting here also shows a connection that broke after the data had gone into the
            // socket's buffers. Such a break leads to a resume, while a byte other than 1 ends the
            // transfer.
            uint8_t ack = 0;
            broken = !socket.RecvU8(ack);
            if (!broken && ack != 1) {
                error = "the receiver did not confirm the file";
                return false;
            }
        }
        if (!broken) {
            if (Cancelled(hooks, st.sent, st.length)) {
                error = "File sending has been cancelled";
                // The receiver is still waiting for data or for the next message; closing is what
                // tells it to stop.
                socket.Close();
                return false;
            }
            continue;
        }
        // Kept if the resume fails without a reason of its own, and cleared if it succeeds.
        error = "Connection failed: " + socket.Error();
        if (!ResumeSending(socket, st, path, error, hooks))
            return false;
    }
    return true;
}

// Opens the file to send; its length, or -1 with `error` (0: empty).
int64_t OpenToSend(const std::string& path, int& fd, std::string& error) {
    // On success the caller owns the descriptor and must close it; on failure it is already closed
    // and set to -1.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Can't open the file " + path;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        return -1;
    }
    // The length travels as a signed 32-bit number, so 2,147,483,647 bytes is the largest file
    // that fits.
    if (st.st_size <= 0 || st.st_size > INT32_MAX) {
        error = st.st_size <= 0 ? "the file " + path + " is empty"
                                : "the file " + path + " is too big for the link (2 GiB or more)";
        ::close(fd);
        fd = -1;
        return -1;
    }
    return st.st_size;
}

} // namespace

bool SendFile(CLinkSocket& socket, const std::string& path, std::string& error,
              const TransferHooks& hooks, bool* tailOpen) {
    if (tailOpen)
        *tailOpen = false;
    SendState st;
    st.length = OpenToSend(path, st.fd, error);
    if (st.length <= 0) {
        // The receiver is already waiting for a length. A 0 makes its ReceiveLength refuse at once
        // instead of running into the time-out.
        socket.SendI32(0);
        return false;
    }
    bool ok = socket.SendI32(int32_t(st.length)) && SendRuns(socket, st, path, error, hooks);
    ::close(st.fd);
    if (tailOpen)
        *tailOpen = ok && st.tailOpen;
    // Still empty when sending the length itself failed, since SendRuns was not reached.
    if (!ok && error.empty())
        error = "Can't send the file: " + socket.Error();
    return ok;
}

// Goes on with a file on a new connection without sending the length again. The reopen hook is
// needed, and this first reconnection already counts towards kMaxResumes.
bool ResumeSendFile(CLinkSocket& socket, const std::string& path, std::string& error,
                    const TransferHooks& hooks) {
    SendState st;
    st.length = OpenToSend(path, st.fd, error);
    if (st.length <= 0)
        return false;
    // Treats the whole file as handed over, so the receiver may name any chunk boundary up to its
    // length.
    st.sent = st.handed = st.length;
    const bool ok =
        ResumeSending(socket, st, path, error, hooks) && SendRuns(socket, st, path, error, hooks);
    ::close(st.fd);
    if (!ok && error.empty())
        error = "Can't send the file: " + socket.Error();
    return ok;
}

namespace {

// Where received bytes go: a file or memory.
class ISink {
public:
    virtual ~ISink() = default;
    virtual bool Write(const uint8_t* p, std::size_t n) = 0;
    // Drops everything from `position` on; later writes go there.
    virtual bool CutAt(int64_t position) = 0;
    virtual bool Finish() = 0;
};

// Owns the descriptor from construction on and closes it on every way out of ReceiveFile.
class FileSink : public ISink {
public:
    explicit FileSink(int fd) : m_nFd(fd) {}
    ~FileSink() override { ::close(m_nFd); }
    bool Write(const uint8_t* p, std::size_t n) override { return WriteAllFd(m_nFd, p, n); }
    bool CutAt(int64_t position) override {
        // ftruncate leaves the file offset where it was; without the seek the next write would
        // leave a gap of zeros.
        return ::ftruncate(m_nFd, position) == 0 && ::lseek(m_nFd, position, SEEK_SET) == position;
    }
    // Brings out write errors that the system would otherwise report only after the transfer had
    // been called complete.
    bool Finish() override { return ::fsync(m_nFd) == 0; }

private:
    int m_nFd;
};

class MemorySink : public ISink {
public:
    // Keeps a reference, so the caller's vector must outlive the sink.
    explicit MemorySink(std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
    bool Write(const uint8_t* p, std::size_t n) override {
        m_Bytes.insert(m_Bytes.end(), p, p + n);
        return true;
    }
    bool CutAt(int64_t position) override {
        m_Bytes.resize(std::size_t(position));
        return true;
    }
    bool Finish() override { return true; }

private:
    std::vector<uint8_t>& m_Bytes;
};

// The length of a file that follows, bounded; 0 with `error` when refused.
int32_t ReceiveLength(CLinkSocket& socket, const std::string& name, int64_t maxBytes,
                      std::string& error) {
    int32_t length = 0;
    if (!socket.RecvI32(length)) {
        error = "Can't receive the file: " + socket.Error();
        return 0;
    }
    if (length <= 0) {
        error = "Error while sending file: " + name + " (Length=" + std::to_string(length) + ")";
        return 0;
    }
    // Checked before a buffer is allocated or a file opened, so a refused length costs nothing.
    if (length > maxBytes) {
        error = "a file of " + std::to_string(length) + " bytes is more than allowed";
        return 0;
    }
    return length;
}

bool ReceiveInto(CLinkSocket& socket, ISink& sink, const std::string& name, int64_t length,
                 std::string& error, const TransferHooks& hooks) {
    std::vector<uint8_t> buf(std::min<std::size_t>(kBuffer, std::size_t(length)));
    int64_t done = 0;
    int resumes = 0;
    while (done < length) {
        const int64_t end = RunEnd(length, done);
        bool broken = false;
        while (!broken && done < end) {
            const std::size_t want =
                std::size_t(std::min<int64_t>(int64_t(buf.size()), end - done));
            // RecvSome may return less than a chunk. Each piece is written at once, so `done`
            // matches what the sink holds.
            const std::size_t n = socket.RecvSome(buf.data(), want);
            broken = n == 0;
            if (!broken && !sink.Write(buf.data(), n)) {
                error = "Can't write the file " + name + ": " + std::strerror(errno);
                return false;
            }
            done += int64_t(n);
        }
        // The byte goes out only after the run's data has been written to the sink, so a failed
        // write is never confirmed.
        if (!broken && RunIsConfirmed(length, end))
            broken = !socket.SendU8(1);
        if (!broken) {
            if (Cancelled(hooks, done, length)) {
                error = "File receiving has been cancelled";
                socket.Close();
                return false;
            }
            continue;
        }
        error = "Can't receive the file: " + socket.Error();
        // Resumed at the last whole chunk before the break (never at the
        // very end, so that the sender always has bytes to go on with).
        const int64_t position = std::min(done, length - 1) / kLinkChunk * kLinkChunk;
        // The sink is cut before the position is announced, because the sender repeats everything
        // from that position and the bytes would otherwise be stored twice.
        if (!hooks.reopen || ++resumes > kMaxResumes || !sink.CutAt(position) ||
            !hooks.reopen(socket, TransferPoint{name, length, position}) ||
            !socket.SendI32(int32_t(position)))
            return false;
        done = position;
        error.clear();
    }
    if (!sink.Finish()) {
        error = "Can't write the file " + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool ReceiveFile(CLinkSocket& socket, const std::string& path, int64_t maxBytes, std::string& error,
                 const TransferHooks& hooks) {
    // The length is read before the file is opened, so a refused transfer does not truncate a file
    // already at that path.
    const int32_t length = ReceiveLength(socket, path, maxBytes, error);
    if (length <= 0)
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "Can't create " + path + ": " + std::strerror(errno);
        return false;
    }
    FileSink sink(fd);
    return ReceiveInto(socket, sink, path, length, error, hooks);
}

bool ReceiveBytes(CLinkSocket& socket, std::vector<uint8_t>& bytes, int64_t maxBytes,
                  std::string& error, const TransferHooks& hooks) {
    bytes.clear();
    const int32_t length = ReceiveLength(socket, "picture", maxBytes, error);
    if (length <= 0)
        return false;
    MemorySink sink(bytes);
    return ReceiveInto(socket, sink, "picture", length, error, hooks);
}

std::string VersionReply(const std::string& version) {
    // The reply has a fixed size of 20 bytes. At most 19 are copied, so it ends in a zero: "2.1"
    // becomes 3 characters and 17 zeros.
    std::string reply(20, '\0');
    std::memcpy(reply.data(), version.data(), std::min<std::size_t>(version.size(), 19));
    return reply;
}

// Compares number by number, not as text, so 1.10 is newer than 1.9. Missing parts count as 0,
// which makes 10.2 equal to 10.2.0, and a part that does not start with a number is 0 as well.
int CompareVersions(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& s) {
        std::vector<long long> v;
        std::string token;
        std::istringstream in(s);
        while (std::getline(in, token, '.'))
            v.push_back(std::atoll(token.c_str()));
        return v;
    };
    const auto x = parts(a), y = parts(b);
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const long long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

// Replaces the former list. After an error the list is empty, and so it is for an empty text,
// which is no error; Allows then refuses every address.
bool CPeerAllowList::Parse(const std::string& text, std::string& error) {
    m_Nets.clear();
    std::string t = text;
    for (char& c : t)
        if (c == ',' || c == ';')
            c = ' ';
    std::istringstream in(t);
    std::string entry;
    while (in >> entry) {
        if (entry == "loopback") {
            Net v4{AF_INET, {127}, 8};
            Net v6{AF_INET6, {}, 128};
            v6.bytes[15] = 1;
            m_Nets.push_back(v4);
            m_Nets.push_back(v6);
            continue;
        }
        std::string address = entry;
        int prefix = -1;
        if (const auto slash = entry.find('/'); slash != std::string::npos) {
            address = entry.substr(0, slash);
            char* end = nullptr;
            prefix = int(std::strtol(entry.c_str() + slash + 1, &end, 10));
            if (*end != '\0' || end == entry.c_str() + slash + 1)
                prefix = -2;
        }
        Net net{};
        if (::inet_pton(AF_INET, address.c_str(), net.bytes) == 1)
            net.family = AF_INET;
        else if (::inet_pton(AF_INET6, address.c_str(), net.bytes) == 1)
            net.family = AF_INET6;
        const int bits = net.family == AF_INET ? 32 : 128;
        net.prefix = prefix == -1 ? bits : prefix;
        if (!net.family || net.prefix < 0 || net.prefix > bits) {
            error = "not an address or network: " + entry;
            m_Nets.clear();
            return false;
        }
        m_Nets.push_back(net);
    }
    return true;
}

// An address that cannot be parsed is refused, including the empty string PeerAddress returns when
// there is no peer.
bool CPeerAllowList::Allows(const std::string& address) const {
    uint8_t bytes[16] = {};
    int family = 0;
    if (::inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        family = AF_INET;
    } else if (::inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        family = AF_INET6;
        // An IPv4 peer on a dual-stack socket: ::ffff:a.b.c.d.
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(bytes, mapped, 12) == 0) {
            std::memmove(bytes, bytes + 12, 4);
            family = AF_INET;
        }
    } else {
        return false;
    }
    for (const Net& n : m_Nets) {
        if (n.family != family)
            continue;
        int bits = n.prefix;
        int i = 0;
        bool match = true;
        for (; bits >= 8; bits -= 8, ++i)
            if (bytes[i] != n.bytes[i])
                match = false;
        // With no bits left `i` may be 16, one past the array, so the bytes must not be touched
        // then. A prefix of 0 matches its whole family.
        if (match && bits > 0) {
            const uint8_t mask = uint8_t(0xFF << (8 - bits));
            match = (bytes[i] & mask) == (n.bytes[i] & mask);
        }
        if (match)
            return true;
    }
    return false;
}

} // namespace jq
