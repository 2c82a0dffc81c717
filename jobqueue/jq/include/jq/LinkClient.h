#pragma once
// The client end of the job queue link: connection with the version
// exchange, and a call for each request. Failures give false and keep the
// reason (GetConnectionError).
// Thread rule: one thread at a time.
#include "jq/JobQueue.h"
#include "jq/LinkSocket.h"
#include "jq/LinkTransfer.h"
#include "jq/jqExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace jq {

struct QueuePart {
    std::unique_ptr<CJobQueue> jobs;
    int32_t number = -1; // the current job's number; -1 for none and for the history
};

class JQ_API CLinkClient {
public:
    // The oldest server this client works with; an older one is refused.
    CLinkClient(std::string clientVersion, std::string lowestServer, int timeoutMs = 30000);

    // Connects and exchanges versions. A server older than the lowest
    // supported version is refused (IsWrongVer); any other server is used.
    bool Connect(const std::string& host, int port);
    void Disconnect() { m_Socket.Close(); }
    bool IsConnected() const { return m_Socket.IsOpen(); }
    bool IsWrongVer() const { return m_bWrongVer; }
    const std::string& ServerVersion() const { return m_sServerVersion; }
    const std::string& GetConnectionError() const { return m_sError; }

    // How long a broken transfer waits before it connects again to resume
    // (the server needs a moment to notice the break).
    void SetResumeDelay(int ms) { m_nResumeDelayMs = ms; }

    // The progress routine of a transfer: the share done, 0 to 1; false
    // cancels the transfer and closes the link.
    using Progress = std::function<bool(double done)>;

    // Request 24: the record (its bFlags bit 0 says the package is packed)
    // and the package file; the job's number is not sent back, the queue is.
    // A connection that breaks during the file is resumed on a second one.
    bool AddJob(const CJobInfo& job, const std::string& package, QueuePart& queue,
                const Progress& progress = {});
    bool DeleteJob(int32_t key);
    // Request 14: hands an edited job back with its package; false when the
    // server's job is not being edited.
    bool ConfirmEditedJob(int32_t key, const CJobInfo& job, const std::string& package,
                          const Progress& progress = {});
    // Requests 4-7, 26-29 (slice only for 6); the queue comes back.
    bool JobCommand(uint8_t request, int32_t key, int32_t slice, QueuePart& queue);
    // Request 2: the server's error text and time, its status, the queue and
    // the history.
    bool GetInfo(std::string& error, int32_t& errorTime, std::string& status, QueuePart& queue,
                 QueuePart& history);

    CLinkSocket& Socket() { return m_Socket; }

private:
    TransferHooks Hooks(const Progress& progress);
    bool ReadPart(QueuePart& part);
    bool ReadText(std::string& text);
    bool Fail(const std::string& what);

    std::string m_sClientVersion;
    std::string m_sLowestServer;
    int m_nTimeoutMs;
    int m_nResumeDelayMs = 1000;
    std::string m_sHost;
    int m_nPort = 0;
    CLinkSocket m_Socket;
    bool m_bWrongVer = false;
    std::string m_sServerVersion;
    std::string m_sError;
};

// The bytes of a queue or history part (as the server sends them).
JQ_API std::string QueuePartBytes(const CJobQueue& queue, int32_t number);

} // namespace jq
