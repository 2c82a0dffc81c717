/*
 * Accepts connections from allowed addresses and serves each on its own thread, passing the work
 * on to the ILinkQueue. Start opens the socket and launches AcceptLoop; Serve then reads one
 * request byte at a time and gives it to Handle, which leaves the ones it does not know to
 * HandleMore. A handler that returns false ends its connection. A broken transfer can go on over a
 * new connection, which Serve offers to m_Resume and the waiting transfer takes through Hooks.
 * m_Mutex guards the connection list and the error and status texts, and m_bClosing ends the
 * loops.
 */
#include "jq/LinkServer.h"

#include "jq/JobInfo.h"
#include "jq/JobStates.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace jq {

namespace {

// A client may only say whether its package is packed; every other flag
// chooses what the server deletes and is the server's to set.
constexpr uint8_t kClientFlags = kFlagPacked;

// Reads one "CJobInfo" object from the link.
bool ReadJob(CLinkSocket& s, std::size_t maxBytes, CJobInfo& job, std::string& error) {
    // The record has no length in front, so the callback parses what has arrived and returns the
    // bytes used, or 0 when it failed.
    return s.ReadRecord(
        maxBytes,
        [&job, maxBytes](const std::string& bytes, bool& isShort, std::string& why) -> std::size_t {
            platform::archive::ArchiveReader ar(
                std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            // A fresh job for each attempt, so nothing of a parse that ran short is left in it.
            job = CJobInfo();
            if (job.ReadObject(ar))
                return ar.Offset();
            // More bytes are worth waiting for only if the whole record would still fit the limit.
            isShort = ar.FailedShort() && ar.NeededBytes() <= maxBytes;
            why = ar.Error();
            return 0;
        },
        error);
}

} // namespace

CLinkServer::CLinkServer(LinkServerSettings settings, ILinkQueue& queue, LogFn log)
    : m_Settings(std::move(settings)), m_Queue(queue), m_Log(std::move(log)) {
    // An empty log function is replaced by one that does nothing, so m_Log can be called
    // everywhere without a test.
    if (!m_Log)
        m_Log = [](const std::string&) {};
}

// Stop may have run before: the acceptor is then no longer joinable, the descriptor is -1 and the
// list is empty, so a second run does nothing. The threads use this object and have to end before
// its members go.
CLinkServer::~CLinkServer() {
    Stop();
}

// Opens the listening socket and starts the acceptor. On false, m_sError holds the reason and no
// thread has been started.
bool CLinkServer::Start() {
    // The allow list is parsed before a socket exists, so a bad list leaves nothing to close.
    if (!m_Allow.Parse(m_Settings.allow, m_sError))
        return false;
    const bool v6 = m_Settings.bindAddress.find(':') != std::string::npos;
    m_nListenFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nListenFd < 0) {
        m_sError = std::strerror(errno);
        return false;
    }
    // Lets the server bind its port again soon after a restart, while old connections on it are
    // still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(m_nListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Large enough for either kind of address; len then tells bind how much of it is used.
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(uint16_t(m_Settings.port));
        ::inet_pton(AF_INET6, m_Settings.bindAddress.c_str(), &a->sin6_addr);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        a->sin_port = htons(uint16_t(m_Settings.port));
        // inet_pton takes numeric addresses only and looks up no names, so "localhost" ends here
        // with the error.
        if (::inet_pton(AF_INET, m_Settings.bindAddress.c_str(), &a->sin_addr) != 1) {
            m_sError = "not an address to listen on: " + m_Settings.bindAddress;
            return false;
        }
        len = sizeof *a;
    }
    if (::bind(m_nListenFd, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        ::listen(m_nListenFd, 5) != 0) {
        // The text is made before the socket is closed, as close may change errno.
        m_sError = "cannot listen on port " + std::to_string(m_Settings.port) + ": " +
                   std::strerror(errno);
        ::close(m_nListenFd);
        m_nListenFd = -1;
        return false;
    }
    // getsockname reads len as the room available, so it is set back to the full size. The call
    // gives the port really bound, which matters for port 0, where the system picks a free one.
    len = sizeof ss;
    ::getsockname(m_nListenFd, reinterpret_cast<sockaddr*>(&ss), &len);
    m_nPort = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    // Started last: the loop reads m_nListenFd without a lock, so it has to be set by now.
    m_Acceptor = std::thread(&CLinkServer::AcceptLoop, this);
    return true;
}

// Ends all threads in a fixed order: first the flag, then the acceptor, then the connections. It
// returns only when the last connection thread has ended.
void CLinkServer::Stop() {
    m_bClosing = true;
    // The acceptor is joined before its socket is closed, so it does not poll a closed descriptor,
    // and before the list is taken, so no connection is added afterwards.
    if (m_Acceptor.joinable())
        m_Acceptor.join();
    if (m_nListenFd >= 0)
        ::close(m_nListenFd);
    m_nListenFd = -1;
    std::vector<Connection> threads;
    {
        // The list is moved out under the lock and joined without it. A connection answering
        // GET_INFO needs the same mutex, and joining it with the lock held would block both for
        // good.
        std::lock_guard<std::mutex> lock(m_Mutex);
        threads.swap(m_Connections);
    }
    for (auto& c : threads)
        c.thread.join();
}

// The text and its time change under one lock, so a GET_INFO reply does not pair a new text with
// an old time.
void CLinkServer::SetSrvrError(const std::string& text, int32_t time) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_sServerError = text;
    m_nServerErrorTime = time;
}

void CLinkServer::SetSrvrStatus(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_sServerStatus = text;
}

void CLinkServer::AcceptLoop() {
    while (!m_bClosing) {
        pollfd p{m_nListenFd, POLLIN, 0};
        // The wait ends after 100 ms at the latest, so a quiet socket delays Stop by about a tenth
        // of a second. A timeout and an error both go back to the test of m_bClosing.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        CLinkSocket socket(fd);
        const std::string peer = socket.PeerAddress();
        if (!m_Allow.Allows(peer)) {
            // Refused before a byte is read.
            m_Log("Refused a job queue link connection from " + peer);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Finished connections are joined here; a flood of connections
        // beyond the limit is refused rather than given a thread each.
        for (auto it = m_Connections.begin(); it != m_Connections.end();) {
            // The flag is set after Serve has returned, so this join waits only for the thread's
            // last steps and hardly holds up the acceptor.
            if (it->done->load()) {
                it->thread.join();
                it = m_Connections.erase(it);
            } else {
                ++it;
            }
        }
        // Counted after the finished ones are gone, so they do not use up places. With a limit of
        // 8, the ninth connection at one time is refused.
        if (m_Connections.size() >= m_Settings.maxConnections) {
            m_Log("Refused a job queue link connection from " + peer + ": too many connections");
            continue;
        }
        m_Log("New Client Accepted: " + peer);
        // The thread and the list entry share the flag through the pointer. The entries move when
        // the vector grows or erases, so a flag inside them would not keep its address.
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_Connections.push_back({std::thread(
                                     [this, done](CLinkSocket s) {
                                         Serve(std::move(s));
                                         done->store(true);
                                     },
                                     std::move(socket)),
                                 done});
    }
}

// Runs on the connection's own thread until the peer leaves, a handler returns false, a transfer
// takes the connection over or the server closes.
void CLinkServer::Serve(CLinkSocket socket) {
    socket.SetTimeout(m_Settings.timeoutMs);
    socket.SetClosingFlag(&m_bClosing);
    const std::string peer = socket.PeerAddress();
    bool first = true;
    while (!m_bClosing) {
        uint8_t request = 0;
        if (!socket.RecvU8(request))
            break;
        // GET_INFO is left out of the log; any other byte is written, known or not.
        if (request != kReqGetInfo)
            m_Log("Received request " + std::to_string(request) + " from " + peer);
        // A resume is only a connection's first request; the transfer that
        // waits for it takes the connection over, and this loop ends.
        if (first && request == kReqResume &&
            m_Resume.Offer(peer, socket, m_Settings.resumeGraceMs, m_bClosing, m_Log))
            break;
        // A resume that found no taker comes here too. It goes on to Handle, which passes it over,
        // and a later one on this connection is no longer offered.
        first = false;
        if (!Handle(socket, request, peer))
            break;
    }
    socket.Close();
    // The queue is told for each connection that ends, whatever the reason.
    m_Queue.ConnectionEnded();
}

// Makes the hooks that let a broken transfer continue. The peer's address is copied into the hook
// and is also what Serve gives to Offer, so a transfer and its resuming connection are brought
// together by address. The new connection goes into the socket the transfer already uses.
TransferHooks CLinkServer::Hooks(const std::string& peer) {
    TransferHooks hooks;
    hooks.reopen = [this, peer](CLinkSocket& s, const TransferPoint& point) {
        return m_Resume.Wait(peer, point, m_Settings.resumeWaitMs, m_bClosing, s, m_Log);
    };
    return hooks;
}

// Sends the queue part and, if asked, the history part behind it. GET_INFO wants both; the replies
// to job commands have the queue part alone, so a client has to know which reply it is reading.
bool CLinkServer::SendParts(CLinkSocket& s, bool history) {
    const std::string queue = m_Queue.QueuePart();
    if (!s.SendAll(queue.data(), queue.size()))
        return false;
    if (!history)
        return true;
    const std::string past = m_Queue.HistoryPart();
    return s.SendAll(past.data(), past.size());
}

// Reads the rest of a request, passes it to the queue and sends the reply. The result follows the
// rule Serve relies on: true only when the link stands at the next request byte.
bool CLinkServer::Handle(CLinkSocket& s, uint8_t request, const std::string& peer) {
    int32_t key = 0, slice = 0;
    switch (request) {
    case kReqDelJob:
        if (!s.RecvI32(key))
            return m_Log("Error DEL_JOB : ReadSocketFile iJobID"), false;
        // No reply is sent, while DEL_JOB_FROM_STUDIO answers with the queue part. A reply here
        // would be read as the start of the next one.
        m_Queue.DeleteJob(key);
        return true;
    case kReqGetInfo: {
        std::string error, status;
        int32_t time;
        {
            // The texts are copied under the lock and sent without it, so a slow client does not
            // hold up SetSrvrError or the other connections.
            std::lock_guard<std::mutex> lock(m_Mutex);
            error = m_sServerError;
            status = m_sServerStatus;
            time = m_nServerErrorTime;
        }
        // The time follows only a text that is not empty. The error "abc" goes as 3, its bytes and
        // the time, then the length of the status; without an error the first number is 0 and the
        // status length comes next.
        bool ok = s.SendI32(int32_t(error.size()));
        if (ok && !error.empty())
            ok = s.SendAll(error.data(), error.size()) && s.SendI32(time);
        ok = ok && s.SendI32(int32_t(status.size()));
        if (ok && !status.empty())
            ok = s.SendAll(status.data(), status.size());
        return ok && SendParts(s, true);
    }
    case kReqStopJob:
    case kReqRestartJob:
    case kReqContJob:
    case kReqPauseJob:
    case kReqMoveTop:
    case kReqMoveEnd:
    case kReqMoveUp:
    case kReqMoveDown:
        if (!s.RecvI32(key))
            return m_Log("Error  STOP_JOB, RSTRT_JOB, : ReadSocketFile iJobId"), false;
        // Only CONT_JOB carries a second number. For the other commands the slice stays 0 and
        // passes the range test below.
        if (request == kReqContJob && !s.RecvI32(slice))
            return m_Log("Error CONT_JOB : ReadSocketFile iSlice"), false;
        // 65535 is the last slice accepted; 65536 cut to 16 bits would become 0.
        if (slice < 0 || slice > 0xFFFF) {
            // The slice travels in 16 bits to the main thread: refused, never wrapped.
            m_Log("Refused CONT_JOB from " + peer + ": slice " + std::to_string(slice) +
                  " does not fit 16 bits");
            // The command is dropped, but the client still waits for the queue part, so it is sent
            // and the connection goes on.
            return SendParts(s, false);
        }
        m_Queue.JobCommand(key, request, slice);
        return SendParts(s, false);
    case kReqConfirmEdit:
        return ConfirmEdit(s, peer);
    case kReqDiscardEdit:
        if (!s.RecvI32(key))
            return m_Log("Error DSCRD_EDIT_JOB : ReadSocketFile iJobId"), false;
        m_Queue.SetJobState(key, -1);
        return true;
    case kReqContEditing:
        if (!s.RecvI32(key))
            return m_Log("Error CNT_EDITING : ReadSocketFile iJobId"), false;
        m_Queue.KeepEditAlive(key);
        return true;
    case kReqGetVersion: {
        const std::string reply = VersionReply(m_Settings.version);
        return s.SendAll(reply.data(), reply.size());
    }
    case kReqAddJob:
        return AddJob(s, peer);
    case kReqDelJobFromStudio:
        if (!s.RecvI32(key))
            return m_Log("Error DEL_JOB_FROM_STUDIO : ReadSocketFile iJobId"), false;
        m_Queue.DeleteForTray(key);
        return SendParts(s, false);
    default:
        return HandleMore(s, request, peer);
    }
}

// Takes a new job in four steps: the record, an answer byte, the package, and the queue part as
// the reply. The package is asked for only after the queue has accepted the record.
bool CLinkServer::AddJob(CLinkSocket& s, const std::string& peer) {
    CJobInfo job;
    std::string error;
    if (!ReadJob(s, m_Settings.maxRecordBytes, job, error)) {
        m_Log("ADD_JOB from " + peer + ": " + error);
        return false;
    }
    // Cleared before the record is written for the queue, so both the check and the adding see
    // only flags a client may set.
    job.bFlags &= kClientFlags;
    {
        // A job the printer cannot take is refused before its package
        // travels; the client hears why in the answer byte.
        platform::archive::ArchiveWriter record;
        job.WriteObject(record);
        if (m_Queue.CheckNewJob(std::string(record.Bytes().begin(), record.Bytes().end())) ==
            kOtherMaterialsMessage) {
            m_Log("ADD_JOB from " + peer + ": refused, the printer holds other materials");
            // The client sends no package after this answer, so the link is in order and stays
            // open.
            return s.SendU8(kAddJobOtherMaterials);
        }
    }
    if (!s.SendU8(kAddJobTaken))
        return false;
    // Both extensions have six characters, which is the 6 given to mkstemps. An extension of
    // another length needs that number changed too.
    std::string path = m_Settings.incomingFolder + "/jqnXXXXXX" +
                       ((job.bFlags & kFlagPacked) ? ".vrnzf" : ".vrntf");
    const int fd = ::mkstemps(path.data(), 6);
    if (fd < 0) {
        m_Log("ADD_JOB: cannot make a file in " + m_Settings.incomingFolder);
        return false;
    }
    ::close(fd);
    if (!ReceiveFile(s, path, m_Settings.maxPackageBytes, error, Hooks(peer))) {
        // The connection ends: a client waiting for the queue part sees the
        // end at once instead of waiting for a reply that never comes.
        m_Log("ADD_JOB from " + peer + ": " + error);
        ::unlink(path.c_str());
        return false;
    }
    // Replaces any path the client put in its record, so the job points to the file received here
    // and to no other on the server.
    job.sPkgFilePath = path;
    platform::archive::ArchiveWriter ar;
    job.WriteObject(ar);
    // A positive number means the job was taken and the package now belongs to it. Zero means no
    // answer in time, and a negative number a refusal.
    const int number = m_Queue.AddJob(std::string(ar.Bytes().begin(), ar.Bytes().end()));
    if (number == 0) {
        // The queue was too slow to answer: the job may still be queued with
        // this package, so both stay, and the connection ends without the
        // lists. The client holds the job and finds it in the next lists
        // (or sends it again, known by its submission id); lists without
        // it would tell the client the job was refused.
        m_Log("ADD_JOB from " + peer + ": the queue did not answer in time");
        return false;
    }
    // A refused job leaves no one to use the package, so it is deleted. The client still gets the
    // queue part, in which the job is absent.
    if (number < 0) {
        ::unlink(path.c_str());
        m_Log("ADD_JOB from " + peer + ": the job was refused");
    }
    return SendParts(s, false);
}

// Takes back an edited job: the key, then an echo, the new record, the byte 1 and the package.
// Once the edit is accepted, a failure on the way puts the job into the error state and ends the
// connection.
bool CLinkServer::ConfirmEdit(CLinkSocket& s, const std::string& peer) {
    int32_t key = 0;
    if (!s.RecvI32(key))
        return m_Log("Error CNFRM_EDIT_JOB : ReadSocketFile iJobId"), false;
    const bool editing = m_Queue.JobState(key) == kStateEditing;
    // The key comes back as 0 when the job is not being edited, which tells the client to send
    // nothing more. The connection then goes on.
    if (!s.SendU8(kReqConfirmEdit) || !s.SendI32(editing ? key : 0))
        return false;
    if (!editing)
        return true;
    CJobInfo job;
    std::string error;
    // The 1 is sent only after the record has been read whole; the package follows it.
    if (!ReadJob(s, m_Settings.maxRecordBytes, job, error) || !s.SendU8(1)) {
        m_Log("CNFRM_EDIT_JOB from " + peer + ": " + error);
        m_Queue.SetJobState(key, kStateError);
        return false;
    }
    // The client's flags are masked first and the server's own is added after, so a client can
    // neither leave it out nor bring others in.
    job.bFlags = uint8_t((job.bFlags & kClientFlags) | kFlagEditedByLink);
    std::string path = m_Settings.incomingFolder + "/jqnXXXXXX.vzf";
    const int fd = ::mkstemps(path.data(), 4);
    if (fd >= 0)
        ::close(fd);
    // The temporary file is closed by now and ReceiveFile opens it by its path. A file that could
    // not be made is handled like a failed transfer, except that there is nothing to delete.
    if (fd < 0 || !ReceiveFile(s, path, m_Settings.maxPackageBytes, error, Hooks(peer))) {
        m_Log("CNFRM_EDIT_JOB from " + peer + ": " + error);
        if (fd >= 0)
            ::unlink(path.c_str());
        m_Queue.SetJobState(key, kStateError);
        return false;
    }
    job.sPkgFilePath = path;
    platform::archive::ArchiveWriter ar;
    job.WriteObject(ar);
    // The record goes to the queue with the new package's path. No reply follows, so the 1 sent
    // earlier is the last byte the client gets from this code for the request.
    m_Queue.ConfirmEdit(key, std::string(ar.Bytes().begin(), ar.Bytes().end()));
    return true;
}

} // namespace jq
