/*
 * Holds one TCP connection to a printer: it connects under a time limit, sends with a limit on
 * stalling, and receives without blocking. The shared state is m_fd, negative when there is no
 * connection, together with m_sError and m_bLinkLost. A failed send or receive ends in Lose, which
 * keeps the reason, sets the flag and closes the socket, so later reads and writes return at once.
 * Open clears the error and the flag before it tries to connect.
 */
#include "LayerSection/TcpIpComm.h"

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

namespace {

// The result is never negative, because poll takes a negative time-out as a wait without end.
// Fractions are cut off, so 0.9 ms left also gives 0.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Connects one resolved address without blocking past the deadline.
int ConnectOne(const addrinfo* ai, std::chrono::steady_clock::time_point deadline, int& error) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            close(fd);
            return -1;
        }
        // The connect is still under way here. The socket turns writable when the attempt ends,
        // whether it succeeded or failed, so SO_ERROR has to be read to tell the two apart.
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            // The time left is worked out anew after a signal interrupts the wait, so signals
            // cannot stretch it past the deadline.
            ready = poll(&p, 1, RemainingMs(deadline));
        } while (ready < 0 && errno == EINTR);
        int soError = 0;
        socklen_t len = sizeof soError;
        if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 ||
            soError != 0) {
            error = ready == 0 ? ETIMEDOUT : (soError ? soError : errno);
            close(fd);
            return -1;
        }
    }
    int one = 1;
    // Frames are written whole; acknowledgements are single bytes that must not wait.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The build log names socket errors by the codes the printer's service staff know from the
// printer's own logs; errors without such a code keep the system's number.
int ServiceErrorCode(int error) {
    switch (error) {
    case ENETDOWN:
        return 10050;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ETIMEDOUT:
        return 10060;
    default:
        return error;
    }
}

} // namespace

TTcpIpComm::TTcpIpComm(int port, const std::string& address, int connectTimeoutMs)
    : m_nPort(port), m_nConnectTimeoutMs(connectTimeoutMs), m_sAddress(address) {
    Open();
}

// The returned object owns connectedFd and closes it in its destructor, so the caller must not
// close it too.
std::unique_ptr<TTcpIpComm> TTcpIpComm::Adopt(int connectedFd, const std::string& address) {
    std::unique_ptr<TTcpIpComm> comm(new TTcpIpComm());
    // Writes wait through poll with a time-out, which needs a socket that never blocks.
    int flags = fcntl(connectedFd, F_GETFL);
    if (flags >= 0)
        fcntl(connectedFd, F_SETFL, flags | O_NONBLOCK);
    comm->m_fd = connectedFd;
    comm->m_sAddress = address;
    return comm;
}

TTcpIpComm::~TTcpIpComm() {
    Close();
}

bool TTcpIpComm::Open() {
    m_sError.clear();
    m_bLinkLost = false;
    if (m_sAddress.empty() || m_sAddress.size() > kMaxAddress) {
        m_sError = "printer address is empty or longer than 31 characters";
        return false;
    }
    if (m_nPort <= 0 || m_nPort > 65535) {
        m_sError = "printer port out of range";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(m_nPort);
    int rc = getaddrinfo(m_sAddress.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        m_sError = std::string("cannot resolve printer address: ") + gai_strerror(rc);
        return false;
    }
    // One deadline covers the whole list of addresses; the time spent resolving the name does not
    // count towards it. If none connects, the message gives the error of the last one tried.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nConnectTimeoutMs);
    int error = 0;
    // A socket that is already open would end this loop before its first pass and be kept, so
    // Reconnect has to call Close first.
    for (addrinfo* ai = list; ai && m_fd < 0; ai = ai->ai_next)
        m_fd = ConnectOne(ai, deadline, error);
    freeaddrinfo(list);
    if (m_fd < 0) {
        m_sError = std::string("cannot connect to printer: ") + std::strerror(error);
        return false;
    }
    return true;
}

void TTcpIpComm::Close() {
    if (m_fd >= 0) {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        // With the descriptor forgotten, a second Close, such as the destructor's, cannot close a
        // number the system has since given out again.
        m_fd = -1;
    }
}

bool TTcpIpComm::Reconnect() {
    Close();
    return Open();
}

void TTcpIpComm::Log(const std::string& line) const {
    if (m_Log)
        m_Log(line);
}

// A receive that finds the peer gone (error 0) or the socket broken: the two lines of the lost
// connection, then the reason where the code tells one.
void TTcpIpComm::LoseOnReceive(int error) {
    // An orderly close has no error number, so it is logged as -1 and gets no third line below.
    // ECONNRESET becomes 10054 and does get one; ETIMEDOUT becomes 10060 and does not.
    const int code = error == 0 ? -1 : ServiceErrorCode(error);
    Log("rcv(0): The connection was closed by Embedded ?");
    Log("the error code for the last Windows Sockets API routine " + std::to_string(code));
    Lose(error == 0 ? "the connection was closed by the printer" : "error while reading buffer",
         error);
    if (code == 10054)
        Log("Connection error: Connection was rejected by other side.");
    else if (code == 10050)
        Log("Connection error: Network subsystem failed");
    else if (code == 10053)
        Log("The connection was aborted due to timeout or other failure");
}

void TTcpIpComm::Lose(const char* why, int error) {
    m_sError = why;
    if (error)
        m_sError += std::string(": ") + std::strerror(error);
    m_bLinkLost = true;
    Close();
}

// True means the system has accepted all the bytes for sending, not that the printer has received
// them. After false, part of the data may already have gone out.
bool TTcpIpComm::Write(const void* data, std::size_t bytes, int writeTimeoutMs) {
    if (m_fd < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs);
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which by default ends the process.
        ssize_t n = send(m_fd, p, bytes, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            bytes -= static_cast<std::size_t>(n);
            // The limit is on a printer that takes nothing, not on a large packet over a slow
            // network: every step forward starts it again.
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{m_fd, POLLOUT, 0};
            int left = RemainingMs(deadline);
            if (left > 0 && poll(&pfd, 1, left) > 0 && !(pfd.revents & (POLLERR | POLLHUP)))
                continue;
            Log("TcpIp Error while Sending buffer");
            Lose("error while sending buffer: the printer takes no data", 0);
            return false;
        }
        // Saved before the log callback runs, since that may change errno.
        const int error = errno;
        Log("TcpIp Error while Sending buffer");
        Lose("error while sending buffer", error);
        return false;
    }
    return true;
}

bool TTcpIpComm::WriteByte(int value) {
    std::uint8_t b = static_cast<std::uint8_t>(value);
    return Write(&b, 1);
}

bool TTcpIpComm::WriteString(const char* text) {
    return Write(text, std::strlen(text));
}

// Takes what has already arrived, which may be less than asked for. After a 0, m_bLinkLost tells a
// lost link from data that has not come yet.
std::size_t TTcpIpComm::Read(void* dst, std::size_t bytes) {
    // A request for zero bytes must stop here: recv could return 0 for it, which below means that
    // the peer has closed.
    if (bytes == 0 || m_fd < 0)
        return 0;
    for (;;) {
        ssize_t n = recv(m_fd, dst, bytes, MSG_DONTWAIT);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        LoseOnReceive(n == 0 ? 0 : errno);
        return 0;
    }
}

int TTcpIpComm::ReadByte() {
    std::uint8_t b;
    // The byte is unsigned, so 0xFF comes back as 255 and stays distinct from -1.
    return Read(&b, 1) == 1 ? b : -1;
}

bool TTcpIpComm::WaitReadable(int timeoutMs) {
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    // Also true when the peer has closed, since poll reports that as well; the next Read then
    // finds the loss.
    return rc > 0;
}
