/*
 * Asks a printer for its software version over a stream socket. The query resolves the host, tries
 * its addresses until one connects, sends a fixed command and gathers the answer in one growing
 * buffer. After every read the whole buffer goes to ReadVersionReply, which keeps no state and
 * starts again at the first byte. The waits on the socket share one deadline, and the outcome is
 * either a reply with an empty error or an error text alone.
 */
#include "PrinterQuery.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace cfgmigrate {
namespace {

constexpr std::uint8_t kSoh = 0x02;
constexpr std::size_t kReplyHeader = 7; // 0x02, letter, int32 length, one unchecked byte
// Bounds the payload, not the frame: with its header a frame may take 4103 bytes.
constexpr std::size_t kLargestReply = 4096;

// Lowest byte first: 5, 1, 0, 0 gives 261. The shifts are done unsigned because the top byte could
// overflow a signed int; a set top bit comes out as a negative number.
std::int32_t GetI32(const std::uint8_t* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// A zero-ended text of at most `size` bytes.
std::string Text(const std::uint8_t* p, std::size_t size) {
    std::size_t n = 0;
    while (n < size && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Closes the connected descriptor on whichever return the query takes; -1 means there is none.
class Socket {
public:
    ~Socket() {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    int m_nFd = -1;
};

} // namespace

// Returning nothing has two meanings: with `bad` false more bytes may complete the reply, with
// `bad` true waiting is pointless.
std::optional<PrinterVersionReply> ReadVersionReply(const std::uint8_t* bytes, std::size_t count,
                                                    bool& bad) {
    bad = false;
    std::size_t at = 0;
    while (at < count) {
        if (bytes[at] != kSoh) { // an acknowledgement between frames
            ++at;
            continue;
        }
        if (count - at < kReplyHeader)
            return std::nullopt;
        const char letter = char(bytes[at + 1]);
        const std::int32_t length = GetI32(bytes + at + 2);
        // Without this bound a damaged length would look like an unfinished frame, and the caller
        // would keep waiting for it.
        if (length < 0 || std::size_t(length) > kLargestReply) {
            bad = true;
            return std::nullopt;
        }
        // The subtraction cannot wrap, since a whole header was found to be present above.
        if (count - at - kReplyHeader < std::size_t(length))
            return std::nullopt;
        const std::uint8_t* payload = bytes + at + kReplyHeader;
        // The version reply: time, protocol text (32), machine type, software text.
        if (letter == 'N' && length >= 37) {
            PrinterVersionReply reply;
            reply.machineType = payload[36];
            reply.software = Text(payload + 37, std::size_t(length) - 37);
            return reply;
        }
        // Other frames are stepped over whole, so a 0x02 inside their payload is not taken for a
        // new frame.
        at += kReplyHeader + std::size_t(length);
    }
    return std::nullopt;
}

PrinterVersionQuery QueryPrinterVersion(const std::string& host, int port, int timeoutMs) {
    PrinterVersionQuery query;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Held at 0 or above because poll takes a negative timeout as waiting without end; 0 still
    // checks once.
    auto left = [&] {
        return int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count()));
    };
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        rc != 0) {
        query.error = gai_strerror(rc);
        return query;
    }
    Socket socket;
    query.error = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        // The socket does not block, so EINPROGRESS is the normal answer and poll does the
        // waiting.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // A failed connection also makes the socket writable, so only SO_ERROR tells success
            // from refusal.
            if (::poll(&p, 1, left()) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
                // From here the Socket object closes the descriptor; the break skips the close
                // below.
                socket.m_nFd = fd;
                break;
            }
            query.error = error ? std::strerror(error) : "no answer";
        } else {
            query.error = std::strerror(errno);
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    if (socket.m_nFd < 0)
        return query;
    // The version command: no payload; the checksum makes the frame's bytes
    // sum to 0 modulo 256.
    const std::uint8_t frame[7] = {kSoh, 'N', 0, 0, 0, 0, std::uint8_t(256 - kSoh - 'N')};
    std::size_t sent = 0;
    while (sent < sizeof frame) {
        // MSG_NOSIGNAL turns a link closed by the printer into an error return instead of a
        // SIGPIPE that would end the program.
        const ssize_t n = ::send(socket.m_nFd, frame + sent, sizeof frame - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        pollfd p{socket.m_nFd, POLLOUT, 0};
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || ::poll(&p, 1, left()) != 1) {
            query.error = "the printer took no command";
            return query;
        }
    }
    std::vector<std::uint8_t> received;
    for (;;) {
        bool bad = false;
        if (auto reply = ReadVersionReply(received.data(), received.size(), bad)) {
            query.reply = std::move(reply);
            // The text still holds "no address" or an earlier address's failure, even though a
            // later one connected.
            query.error.clear();
            return query;
        }
        // Ends the query when much data arrives without a version reply, so the buffer cannot grow
        // until the deadline.
        if (bad || received.size() > 64 * 1024) {
            query.error = "the printer's reply is damaged";
            return query;
        }
        pollfd p{socket.m_nFd, POLLIN, 0};
        if (::poll(&p, 1, left()) != 1) {
            query.error = "the printer did not answer";
            return query;
        }
        std::uint8_t buffer[4096];
        const ssize_t n = ::recv(socket.m_nFd, buffer, sizeof buffer, 0);
        // Bytes received earlier were already examined at the top of the loop, so a close right
        // after a complete reply loses nothing.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            query.error = "the printer closed the link";
            return query;
        }
        if (n > 0)
            received.insert(received.end(), buffer, buffer + n);
    }
}

} // namespace cfgmigrate
