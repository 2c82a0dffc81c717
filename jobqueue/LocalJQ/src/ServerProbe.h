#pragma once
// The reconnection probe: while the server cannot be reached, a thread of
// its own tries the server's link port until a connection is accepted, so
// that the client's main thread never waits in a connect of its own while
// the server is away. It only knocks: the link itself is opened by the
// client's next poll once the probe has ended.
// Thread rule: Start, Stop and IsRunning from one thread (the client's main
// thread); the probe's own thread reads only its stop flag.
#include <atomic>
#include <string>
#include <thread>

class CServerProbe {
public:
    CServerProbe() = default;
    ~CServerProbe() { Stop(); }
    CServerProbe(const CServerProbe&) = delete;
    CServerProbe& operator=(const CServerProbe&) = delete;

    // Starts knocking at host:port; a probe of another server is stopped
    // first, one of the same server goes on.
    void Start(const std::string& host, int port);
    // Ends the probe and waits for its thread.
    void Stop();
    // Still knocking: the server has not accepted a connection yet.
    bool IsRunning() const { return m_Thread.joinable() && !m_bDone.load(); }
    const std::string& Host() const { return m_sHost; }

private:
    void Run(std::string host, int port);

    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDone{true};
    std::string m_sHost;
    int m_nPort = 0;
};
