#include "ServerProbe.h"

#include "jq/LinkSocket.h"

#include <chrono>

namespace server_probe {
// One knock waits this long for the server's answer, so that a stop is
// heard within it.
constexpr int kKnockMs = 500;
// The pause between two knocks.
constexpr std::chrono::milliseconds kPause{10};
// A name that does not resolve is asked again only after this many pauses:
// each try is a question to the name service.
constexpr int kUnresolvedPauses = 100;
} // namespace server_probe

void CServerProbe::Start(const std::string& host, int port) {
    if (IsRunning() && host == m_sHost && port == m_nPort)
        return;
    Stop();
    m_sHost = host;
    m_nPort = port;
    m_bStop = false;
    m_bDone = false;
    m_Thread = std::thread(&CServerProbe::Run, this, host, port);
}

void CServerProbe::Stop() {
    m_bStop = true;
    if (m_Thread.joinable())
        m_Thread.join();
    m_bDone = true;
}

void CServerProbe::Run(std::string host, int port) {
    while (!m_bStop.load()) {
        jq::CLinkSocket socket;
        if (socket.Connect(host, port, server_probe::kKnockMs))
            break;
        const bool unresolved = socket.Error().rfind("unknown host", 0) == 0;
        for (int i = 0; i < (unresolved ? server_probe::kUnresolvedPauses : 1) && !m_bStop.load();
             ++i)
            std::this_thread::sleep_for(server_probe::kPause);
    }
    m_bDone = true;
}
