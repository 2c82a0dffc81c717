#pragma once
// A loopback relay between the client and the job queue server that cuts
// one connection at a chosen point: after so many bytes towards the server,
// or so many bytes back to the client. Every other connection is relayed
// whole, so a resume over a second connection goes through. It can also
// hold every piece towards the server for a while, so that a transfer
// takes long enough to be watched and cancelled.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class LinkCutter {
public:
    explicit LinkCutter(int upstreamPort) : m_nUpstream(upstreamPort) {
        m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(m_nListen, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            listen(m_nListen, 8) != 0 ||
            getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_nPort = ntohs(a.sin_port);
        m_Accept = std::thread([this] { Accept(); });
    }
    ~LinkCutter() {
        m_bStop = true;
        shutdown(m_nListen, SHUT_RDWR);
        close(m_nListen);
        if (m_Accept.joinable())
            m_Accept.join();
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto& t : m_Relays)
            t.join();
    }
    int Port() const { return m_nPort; }
    // The next connection is cut after `up` bytes towards the server or
    // `down` bytes back (-1: no limit that way).
    void Arm(long up, long down) {
        m_nUp = up;
        m_nDown = down;
        m_bArmed = true;
    }
    void Disarm() { m_bArmed = false; }
    // Each piece (at most 8 KiB) towards the server, or back from it,
    // waits this long after it was passed on.
    void SlowUp(int pauseMs) { m_anPauseMs[0] = pauseMs; }
    void SlowDown(int pauseMs) { m_anPauseMs[1] = pauseMs; }

private:
    void Accept() {
        while (!m_bStop) {
            const int client = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const bool cut = m_bArmed.exchange(false);
            const long up = cut ? m_nUp.load() : -1;
            const long down = cut ? m_nDown.load() : -1;
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Relays.emplace_back([this, client, up, down] { Relay(client, up, down); });
        }
    }
    void Relay(int client, long up, long down) {
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(m_nUpstream));
        if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            long left[2] = {up, down};
            const int from[2] = {client, server};
            const int to[2] = {server, client};
            for (;;) {
                pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (poll(p, 2, 200) < 0 || m_bStop)
                    break;
                bool done = false;
                for (int way = 0; way < 2 && !done; ++way) {
                    if (!(p[way].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buffer[8192];
                    long want = sizeof buffer;
                    if (left[way] >= 0 && left[way] < want)
                        want = left[way];
                    const ssize_t n = want > 0 ? read(from[way], buffer, std::size_t(want)) : 0;
                    if (n <= 0 || write(to[way], buffer, std::size_t(n)) != n) {
                        done = true;
                        break;
                    }
                    if (left[way] >= 0)
                        left[way] -= n;
                    if (const int pause = m_anPauseMs[way].load(); pause > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                }
                if (done)
                    break;
            }
        }
        close(server);
        close(client);
    }

    int m_nUpstream;
    int m_nListen = -1;
    int m_nPort = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bArmed{false};
    std::atomic<long> m_nUp{-1};
    std::atomic<long> m_nDown{-1};
    std::atomic<int> m_anPauseMs[2] = {0, 0};
    std::thread m_Accept;
    std::mutex m_Mutex;
    std::vector<std::thread> m_Relays;
};
