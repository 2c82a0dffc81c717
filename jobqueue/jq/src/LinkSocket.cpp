/*
 * Wraps one TCP descriptor so that callers can use it as if it blocked. The sends and receives
 * themselves never block; WaitFor does the waiting, so a time-out or the closing flag can end it.
 * SendAll and RecvExact loop over partial transfers, and the 32-bit calls are built on them.
 * Failure is reported as false or 0, with the reason in m_sError. The object owns its descriptor,
 * and -1 means it has none.
 */
#include "jq/LinkSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace jq {

namespace {
// Waits are cut into slices so that the closing flag is seen promptly.
constexpr int kSliceMs = 100;

bool BindLocal(int fd, int family, const std::string& address) {
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        len = sizeof *a;
        if (::inet_pton(AF_INET, address.c_str(), &a->sin_addr) != 1)
            return false;
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        len = sizeof *a;
        if (::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) != 1)
            return false;
    }
    return ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0;
}
} // namespace

CLinkSocket::CLinkSocket(int fd) : m_nFd(fd) {
    if (m_nFd >= 0) {
        // Small messages, such as a length or a one-byte confirmation, would otherwise be held
        // back while earlier data is unacknowledged.
        const int one = 1;
        ::setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
}

CLinkSocket::~CLinkSocket() {
    Close();
}

CLinkSocket::CLinkSocket(CLinkSocket&& o) noexcept {
    *this = std::move(o);
}

CLinkSocket& CLinkSocket::operator=(CLinkSocket&& o) noexcept {
    if (this != &o) {
        // Closed before the new number is taken over, or the old descriptor would leak.
        Close();
        m_nFd = o.m_nFd;
        m_nTimeoutMs = o.m_nTimeoutMs;
        m_pClosing = o.m_pClosing;
        m_bPeerClosed = o.m_bPeerClosed;
        m_sError = std::move(o.m_sError);
        m_sPending = std::move(o.m_sPending);
        // The source gives up the descriptor; otherwise its destructor would close the one now in
        // use here.
        o.m_nFd = -1;
        o.m_sPending.clear();
    }
    return *this;
}

void CLinkSocket::Close() {
    if (m_nFd >= 0)
        ::close(m_nFd);
    // With -1 a second Close does nothing, so it cannot close a number the system has meanwhile
    // given to something else.
    m_nFd = -1;
}

// Tries the resolved addresses in turn until one connects. The time limit counts per address: with
// 5000 ms, two addresses that do not answer take about 10 seconds.
bool CLinkSocket::Connect(const std::string& host, int port, int timeoutMs,
                          const std::string& localAddress) {
    Close();
    m_bPeerClosed = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list) {
        m_sError = "unknown host " + host;
        return false;
    }
    for (addrinfo* a = list; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        if (!localAddress.empty() && !BindLocal(fd, a->ai_family, localAddress)) {
            m_sError = "cannot connect from " + localAddress;
            ::close(fd);
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect is still under way here. Becoming writable only means it has
        // ended; SO_ERROR tells whether it succeeded.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            if (::poll(&p, 1, timeoutMs) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                rc = 0;
            else
                errno = err ? err : ETIMEDOUT;
        }
        if (rc == 0) {
            *this = CLinkSocket(fd);
            // Must follow the assignment above, which has just overwritten the time-out with that
            // of the temporary.
            m_nTimeoutMs = timeoutMs;
            ::freeaddrinfo(list);
            return true;
        }
        m_sError = std::string("cannot connect to ") + host + ": " + std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(list);
    return false;
}

// The limit covers one wait, not a whole transfer, because SendAll and RecvSome start a new wait
// in each round. With 250 ms and no activity, the polls last about 100, 100 and 50 ms, and the
// closing flag is read before each.
bool CLinkSocket::WaitFor(short events) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTimeoutMs);
    for (;;) {
        if (m_pClosing && m_pClosing->load()) {
            m_sError = "the link is closing";
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            m_sError = "time-out";
            return false;
        }
        pollfd p{m_nFd, events, 0};
        const int rc = ::poll(&p, 1, int(left < kSliceMs ? left : kSliceMs));
        // An error or hang-up also wakes poll; the send or recv that follows reports which it was.
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR) {
            m_sError = std::strerror(errno);
            return false;
        }
    }
}

bool CLinkSocket::Closed() {
    // A request on a link that is not open says so, not only what it asked.
    if (m_sError.empty())
        m_sError = "Connection is closed";
    return false;
}

bool CLinkSocket::SendAll(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (m_nFd < 0)
            return Closed();
        if (!WaitFor(POLLOUT))
            return false;
        // MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE.
        // MSG_DONTWAIT matters for a descriptor handed to the constructor in blocking mode, which
        // could otherwise stall beyond the limit.
        const ssize_t n = ::send(m_nFd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            m_sError = std::strerror(errno);
            return false;
        }
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Least significant byte first, whatever the host's order: 258 goes out as 02 01 00 00.
bool CLinkSocket::SendI32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    return SendAll(b, 4);
}

// The bytes go in front of those already waiting, so the data put back last is read first.
void CLinkSocket::Unread(const uint8_t* data, std::size_t size) {
    m_sPending.insert(0, reinterpret_cast<const char*>(data), size);
}

// Returns what is at hand, which may be less than asked, and 0 on failure. The size must be above
// 0, because recv also answers 0 to an empty request and that would be taken for the peer's end.
std::size_t CLinkSocket::RecvSome(void* data, std::size_t size) {
    if (!m_sPending.empty() && size > 0) {
        const std::size_t n = std::min(size, m_sPending.size());
        std::memcpy(data, m_sPending.data(), n);
        m_sPending.erase(0, n);
        return n;
    }
    for (;;) {
        if (m_nFd < 0) {
            Closed();
            return 0;
        }
        if (!WaitFor(POLLIN))
            return 0;
        const ssize_t n = ::recv(m_nFd, data, size, MSG_DONTWAIT);
        if (n > 0)
            return std::size_t(n);
        if (n == 0) {
            m_bPeerClosed = true;
            m_sError = "Connection is closed";
            return 0;
        }
        if (errno != EAGAIN && errno != EINTR) {
            m_sError = std::strerror(errno);
            return 0;
        }
    }
}

bool CLinkSocket::RecvExact(void* data, std::size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const std::size_t n = RecvSome(p, size);
        if (n == 0)
            return false;
        p += n;
        size -= n;
    }
    return true;
}

bool CLinkSocket::RecvI32(int32_t& v) {
    uint8_t b[4];
    if (!RecvExact(b, 4))
        return false;
    // The bytes are widened to unsigned before the shift, so a top byte of 0x80 or more does not
    // overflow an int.
    v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                             uint32_t(b[3]) << 24);
    return true;
}

std::string CLinkSocket::PeerAddress() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (m_nFd < 0 || ::getpeername(m_nFd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return "";
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, text, sizeof text);
    else if (ss.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, text, sizeof text);
    return text;
}

} // namespace jq
