#pragma once
// The server end of the job queue link: a listener, an allow-list of peers
// checked before any request is read, and one thread per connection that
// reads request bytes and answers them. Connections never touch the queue:
// what reads or changes jobs goes through ILinkQueue, which the daemon
// implements with messages to its main thread.
// Thread rule: Start and Stop from one thread; ILinkQueue is called from the
// connection threads.
#include "jq/LinkQueue.h"
#include "jq/LinkRequests.h"
#include "jq/LinkSocket.h"
#include "jq/LinkTransfer.h"
#include "jq/ResumeWaits.h"
#include "jq/jqExport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jq {

struct LinkServerSettings {
    std::string bindAddress = "127.0.0.1"; // "::" or "0.0.0.0" for every interface
    int port = 21;                         // 0: a free port (see Port())
    std::string allow = "loopback";        // CPeerAllowList text
    std::string version;                   // the server's version text
    std::string incomingFolder;            // where received packages are stored
    std::string updateFolder;              // "Setup.lst" and the files it lists (empty: no updates)
    int timeoutMs = 30000;                 // every read and write of a connection
    int64_t maxPackageBytes = INT32_MAX;
    std::size_t maxRecordBytes = 1 << 20; // an archived job record or build options
    std::size_t maxTextBytes = 4096;      // a material name or text of a request
    std::size_t maxStrings = 256;         // the names of a material request
    std::size_t maxConnections = 64;      // more at once are refused
    int resumeWaitMs = 30000;             // how long a broken transfer waits for its peer
    int resumeGraceMs = 2000; // how long a resume waits for its transfer to notice the break
};

class JQ_API CLinkServer {
public:
    using LogFn = std::function<void(const std::string&)>;

    CLinkServer(LinkServerSettings settings, ILinkQueue& queue, LogFn log);
    ~CLinkServer();
    CLinkServer(const CLinkServer&) = delete;
    CLinkServer& operator=(const CLinkServer&) = delete;

    // Listens and starts accepting; false with Error().
    bool Start();
    // Stops accepting, ends every connection and waits for their threads.
    void Stop();
    int Port() const { return m_nPort; }
    const std::string& Error() const { return m_sError; }

    // The texts that request 2 sends (error with its time stamp, status).
    void SetSrvrError(const std::string& text, int32_t time);
    void SetSrvrStatus(const std::string& text);

    // Serves one connection on the calling thread (the connection threads
    // run this; tests may too).
    void Serve(CLinkSocket socket);

private:
    void AcceptLoop();
    bool Handle(CLinkSocket& s, uint8_t request, const std::string& peer);
    bool AddJob(CLinkSocket& s, const std::string& peer);
    bool ConfirmEdit(CLinkSocket& s, const std::string& peer);
    // The requests of the station's materials and printer, pictures,
    // packages and updates (LinkRequests.cpp).
    bool HandleMore(CLinkSocket& s, uint8_t request, const std::string& peer);
    bool SendJobFile(CLinkSocket& s, uint8_t request, const std::string& peer);
    bool SendUpdates(CLinkSocket& s, const std::string& peer);
    bool ReadText(CLinkSocket& s, std::string& text, const char* what);
    bool ReadStrings(CLinkSocket& s, std::vector<std::string>& texts, const char* what);
    bool SendParts(CLinkSocket& s, bool history);
    // Transfers of a connection resume on a second connection from its peer.
    TransferHooks Hooks(const std::string& peer);

    LinkServerSettings m_Settings;
    ILinkQueue& m_Queue;
    LogFn m_Log;
    CPeerAllowList m_Allow;
    CResumeWaits m_Resume;
    int m_nListenFd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bClosing{false};
    std::thread m_Acceptor;
    std::mutex m_Mutex; // guards the threads and the texts below
    // Connection threads with a flag each sets as its last act, so that the
    // acceptor joins finished ones instead of keeping them all.
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Connection> m_Connections;
    std::string m_sServerError;
    int32_t m_nServerErrorTime = 0;
    std::string m_sServerStatus;
    std::string m_sError;
};

} // namespace jq
