#pragma once
// The server end of the job queue link: a listener, an allow-list of peers
// checked before any request is read, and one thread per connection that
// reads request bytes and answers them. Connections never touch the queue:
// what reads or changes jobs goes through ILinkQueue, which the daemon
// implements with messages to its main thread.
// Thread rule: Start and Stop from one thread; ILinkQueue is called from the
// connection threads.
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

// Request bytes.
enum LinkRequest : uint8_t {
    kReqDelJob = 1,
    kReqGetInfo = 2,
    kReqStopJob = 4,
    kReqRestartJob = 5,
    kReqContJob = 6,
    kReqPauseJob = 7,
    kReqConfirmEdit = 14,
    kReqDiscardEdit = 15,
    kReqContEditing = 16,
    kReqGetVersion = 20,
    kReqAddJob = 24,
    kReqResume = 25,
    kReqMoveTop = 26,
    kReqMoveEnd = 27,
    kReqMoveUp = 28,
    kReqMoveDown = 29,
    kReqDelJobFromStudio = 30,
};

class ILinkQueue {
public:
    virtual ~ILinkQueue() = default;
    virtual void DeleteJob(int key) = 0;                          // posted
    virtual void JobCommand(int key, int command, int slice) = 0; // waits
    // Adds the job (archive bytes of a "CJobInfo" whose package is in
    // place) and sets it Waiting; its number, or -1.
    virtual int AddJob(const std::string& jobBytes) = 0;
    virtual void SetJobState(int key, int state) = 0; // posted
    // The queue job's state, 9 when there is none (waits).
    virtual int JobState(int key) = 0;
    // The edited job is back (archive bytes of its "CJobInfo", the package
    // in place); waits.
    virtual void ConfirmEdit(int key, const std::string& jobBytes) = 0;
    virtual void KeepEditAlive(int key) = 0; // posted
    virtual void DeleteForTray(int key) = 0; // posted
    // The queue and history parts: archive bytes of the job count, the jobs
    // and the current job's number (-1 for the history).
    virtual std::string QueuePart() = 0;
    virtual std::string HistoryPart() = 0;
    virtual void ConnectionEnded() = 0;
};

struct LinkServerSettings {
    std::string bindAddress = "127.0.0.1"; // "::" or "0.0.0.0" for every interface
    int port = 21;                         // 0: a free port (see Port())
    std::string allow = "loopback";        // CPeerAllowList text
    std::string version;                   // the server's version text
    std::string incomingFolder;            // where received packages are stored
    int timeoutMs = 30000;                 // every read and write of a connection
    int64_t maxPackageBytes = INT32_MAX;
    std::size_t maxRecordBytes = 1 << 20; // an archived job record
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
