/*
 * Keeps one connection attempt alive across calls: a call begins a non-blocking connect, later
 * calls look at it without waiting, and the descriptor is closed on either result. Success is not
 * remembered, so the call after a true answer begins a fresh attempt.
 */
#include "PrinterProbe.h"

#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

void CPrinterProbe::Close() {
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}

bool CPrinterProbe::Answers(const std::string& address, int port) {
    const auto now = std::chrono::steady_clock::now();
    const std::string target = address + ":" + std::to_string(port);
    if (m_nFd >= 0 && target != m_sTarget)
        Close(); // the station was given another printer meanwhile
    if (m_nFd >= 0) {
        pollfd p{m_nFd, POLLOUT, 0};
        // A refused connect also makes the socket ready, so readiness alone proves nothing;
        // SO_ERROR tells the two apart.
        if (::poll(&p, 1, 0) == 1) {
            int error = 0;
            socklen_t len = sizeof error;
            const bool open =
                ::getsockopt(m_nFd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            Close();
            if (!open)
                m_tFailed = now;
            return open;
        }
        // An attempt begun at 0 s is left pending at 2.9 s and given up by the first call from 3 s
        // on.
        if (now - m_tBegun < kOpenLimit)
            return false;
        Close();
        m_tFailed = now;
        return false;
    }
    if (address.empty() || port <= 0 || port > 65535 || now - m_tFailed < kRetryGap)
        return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 ||
        !found) {
        m_tFailed = now;
        return false;
    }
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool open = false;
    if (fd >= 0) {
        if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
            open = true;
            ::close(fd);
        } else if (errno == EINPROGRESS) {
            // The member now owns the descriptor, and the stored target lets the next call notice
            // a changed printer.
            m_nFd = fd;
            m_sTarget = target;
            m_tBegun = now;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    // A pending attempt is no failure and must not start the retry gap.
    if (!open && m_nFd < 0)
        m_tFailed = now;
    return open;
}
