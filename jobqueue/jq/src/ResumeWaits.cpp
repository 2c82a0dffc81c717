/*
 * Hands an incoming connection to the transfer that waits to resume with that peer. Wait lists an
 * entry and sleeps; Offer, on another thread, finds the entry by peer and moves its socket in. One
 * mutex guards the list and the entries' sockets, and one condition variable wakes both sides.
 */
#include "jq/ResumeWaits.h"

#include <chrono>

namespace jq {

namespace {
// Waits are cut into slices so that the closing flag is seen promptly.
constexpr auto kSlice = std::chrono::milliseconds(100);

std::string Describe(const TransferPoint& p) {
    return p.name + ", " + std::to_string(p.size) + " bytes, at " + std::to_string(p.offset);
}
} // namespace

bool CResumeWaits::Wait(const std::string& peer, const TransferPoint& point, int waitMs,
                        const std::atomic<bool>& closing, CLinkSocket& socket, const LogFn& log) {
    // The broken connection is closed before the entry is listed, so the peer's return can only be
    // matched after the old socket is gone.
    socket.Close();
    auto entry = std::make_shared<Entry>(Entry{peer, point, std::nullopt});
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Entries.push_back(entry);
    // Wakes an Offer in its grace time: the peer may come back before this side has begun to wait.
    m_Changed.notify_all();
    log("Waiting for connection from " + peer + " (" + Describe(point) + ")");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!entry->socket && !closing && std::chrono::steady_clock::now() < end)
        m_Changed.wait_for(lock, kSlice);
    m_Entries.remove(entry);
    // The socket decides, not the clock: one handed over just as the time ran out is still used.
    if (!entry->socket) {
        log("No connection came back from " + peer + " to resume " + Describe(point));
        return false;
    }
    socket = std::move(*entry->socket);
    return true;
}

// On false the socket is still the caller's. With graceMs 0 the list is looked through once.
bool CResumeWaits::Offer(const std::string& peer, CLinkSocket& socket, int graceMs,
                         const std::atomic<bool>& closing, const LogFn& log) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        std::shared_ptr<Entry> match;
        int count = 0;
        for (const auto& e : m_Entries)
            if (e->peer == peer && !e->socket) {
                match = e;
                ++count;
            }
        if (count == 1) {
            log("Find waiting connection for " + peer + " (" + Describe(match->point) + ")");
            match->socket.emplace(std::move(socket));
            m_Changed.notify_all();
            return true;
        }
        // The address alone cannot tell which transfer is meant, so nothing is handed over.
        if (count > 1) {
            log("A resume from " + peer + " was refused: " + std::to_string(count) +
                " transfers of that address wait");
            return false;
        }
        if (closing || std::chrono::steady_clock::now() >= end)
            return false;
        m_Changed.wait_for(lock, kSlice);
    }
}

std::size_t CResumeWaits::Count() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries.size();
}

} // namespace jq
