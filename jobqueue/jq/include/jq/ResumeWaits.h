#pragma once
// Broken transfers of the link's server waiting for their peer to come back
// on a second connection (the byte 25 as that connection's first request).
// A new connection is handed to a waiting transfer only when it comes from
// the same address, asks to resume, and exactly one transfer from that
// address waits: a connection from the same workstation that asks anything
// else is served as usual and leaves the waiting transfer alone, and with two
// transfers of one address waiting nobody can tell which is meant, so neither
// is given a stranger's connection.
// Thread rule: any thread (the server's connection threads).
#include "jq/LinkSocket.h"
#include "jq/LinkTransfer.h"
#include "jq/jqExport.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace jq {

class JQ_API CResumeWaits {
public:
    using LogFn = std::function<void(const std::string&)>;

    // Closes the broken `socket` and waits at most `waitMs` for the peer at
    // `peer` to come back; the new connection then replaces `socket`.
    bool Wait(const std::string& peer, const TransferPoint& point, int waitMs,
              const std::atomic<bool>& closing, CLinkSocket& socket, const LogFn& log);
    // A new connection from `peer` whose first request is 25: given to the
    // transfer that waits for it (true; `socket` is then empty). The
    // connection may come before the broken one has been noticed: it waits
    // at most `graceMs` for a transfer of its address to start waiting.
    bool Offer(const std::string& peer, CLinkSocket& socket, int graceMs,
               const std::atomic<bool>& closing, const LogFn& log);
    // How many transfers wait now.
    std::size_t Count();

private:
    struct Entry {
        std::string peer;
        TransferPoint point;
        std::optional<CLinkSocket> socket;
    };
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::list<std::shared_ptr<Entry>> m_Entries;
};

} // namespace jq
