/*
 * Speaks the client side of the job queue's protocol over one socket. Connect opens it and checks
 * the server's version; after that each call sends a request byte with its data and reads whatever
 * answer belongs to that request, so calls must not overlap and each answer must be read in full.
 * Jobs and queues travel as archives, packages through SendFile, and a package cut off near its
 * end can be finished over a second connection. Failed calls return false and leave the reason in
 * m_sError.
 */
#include "jq/LinkClient.h"

#include "jq/LinkServer.h"
#include "jq/LinkTransfer.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace jq {

namespace {
// The longest text or part a client takes from a server.
constexpr std::size_t kMaxText = 1 << 16;
// 256 MiB, or 268435456 bytes.
constexpr std::size_t kMaxPart = std::size_t(256) << 20;

// A package a client may send: a regular file with bytes in it. Checked
// before the request goes out, so that the server is never left with an
// empty or missing file (which would put its job into Error).
bool SendablePackage(const std::string& path, std::string& error) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error =
            "wrong file path: " + (path.empty() ? std::string("(none)") : path) + " is not a file";
        return false;
    }
    if (st.st_size <= 0) {
        error = "wrong file path: " + path + " is empty";
        return false;
    }
    return true;
}
} // namespace

// Builds what ReadPart takes apart: the job count, the jobs, then one number. No length goes in
// front, so the reader finds the end by parsing.
std::string QueuePartBytes(const CJobQueue& queue, int32_t number) {
    platform::archive::ArchiveWriter ar;
    ar.WriteI32(static_cast<int32_t>(queue.GetCount()));
    for (const auto& job : queue.Items())
        job->WriteObject(ar);
    ar.WriteI32(number);
    return std::string(ar.Bytes().begin(), ar.Bytes().end());
}

CLinkClient::CLinkClient(std::string clientVersion, std::string lowestServer, int timeoutMs)
    : m_sClientVersion(std::move(clientVersion)), m_sLowestServer(std::move(lowestServer)),
      m_nTimeoutMs(timeoutMs) {}

// Returns false so that callers can write "return Fail(...)" or "|| Fail(...)". The socket's own
// error is appended if there is one, so the text names both the step and its cause.
bool CLinkClient::Fail(const std::string& what) {
    m_sError = what + (m_Socket.Error().empty() ? "" : ": " + m_Socket.Error());
    return false;
}

bool CLinkClient::Connect(const std::string& host, int port) {
    m_bWrongVer = false;
    std::string lower = host;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // "unknown" in any mix of upper and lower case counts as no host.
    if (host.empty() || lower == "unknown") {
        m_sError = "no server host";
        return false;
    }
    if (!m_Socket.Connect(host, port, m_nTimeoutMs)) {
        m_sError = "Cann't connect to Zuz Erevevu (" + m_Socket.Error() + ")";
        return false;
    }
    m_Socket.SetTimeout(m_nTimeoutMs);
    // Kept for the reopen hook, which connects to the same server again when a transfer is
    // resumed.
    m_sHost = host;
    m_nPort = port;
    char reply[20];
    if (!m_Socket.SendU8(kReqGetVersion) || !m_Socket.RecvExact(reply, sizeof reply)) {
        m_Socket.Close();
        return Fail("no version from the server");
    }
    // The version comes in a fixed field of 20 bytes; strnlen stops at the first zero but copes
    // with a field filled to its last byte.
    m_sServerVersion.assign(reply, strnlen(reply, sizeof reply));
    // Equal versions pass without a look at the lowest one; otherwise the server must be at least
    // m_sLowestServer.
    if (m_sServerVersion != m_sClientVersion &&
        CompareVersions(m_sServerVersion, m_sLowestServer) < 0) {
        // Only a server older than this client supports is refused: a
        // newer server is used as it is.
        m_bWrongVer = true;
        m_Socket.Close();
        m_sError = "Installed client is not compatible to server Zuz Erevevu. Client version is: " +
                   m_sClientVersion + " while Server version is: " + m_sServerVersion;
        return false;
    }
    return true;
}

// The reopen hook captures this client, so the hooks must not outlive it; the callers here use
// them within one call.
TransferHooks CLinkClient::Hooks(const Progress& progress) {
    TransferHooks hooks;
    hooks.progress = progress;
    // The second connection skips the version exchange: its first request
    // is the resume.
    hooks.reopen = [this](CLinkSocket& s, const TransferPoint&) {
        s.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(m_nResumeDelayMs));
        // Built apart and moved into place only once the resume request is out. When a step fails,
        // the caller's socket stays closed rather than half set up.
        CLinkSocket fresh;
        if (!fresh.Connect(m_sHost, m_nPort, m_nTimeoutMs))
            return false;
        fresh.SetTimeout(m_nTimeoutMs);
        if (!fresh.SendU8(kReqResume))
            return false;
        s = std::move(fresh);
        return true;
    };
    return hooks;
}

// Reads one queue part, whose length is known only by parsing it. The callback parses the bytes it
// is given and returns how many the part took, or returns 0 with isShort set when more bytes could
// complete it.
bool CLinkClient::ReadPart(QueuePart& part) {
    std::string error;
    const bool ok = m_Socket.ReadRecord(
        kMaxPart,
        [&part](const std::string& bytes, bool& isShort, std::string& why) -> std::size_t {
            platform::archive::ArchiveReader ar(
                std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            int32_t count = 0;
            // Built anew on each call, so an attempt that ran out of bytes leaves no jobs behind
            // in the part.
            auto jobs = std::make_unique<CJobQueue>();
            bool ok = ar.ReadI32(count);
            if (ok && count < 0)
                ok = ar.Fail("a negative job count");
            // 130 is the same least size of a stored job that CJobQueue::Load uses; the two must
            // change together.
            ok = ok && ar.CheckCount(uint32_t(count), 130, "jobs");
            for (int32_t i = 0; ok && i < count; ++i) {
                auto job = std::make_unique<myel>();
                ok = job->ReadObject(ar);
                if (ok)
                    jobs->AddTail(std::move(job));
            }
            ok = ok && ar.ReadI32(part.number);
            if (!ok) {
                // Running out of bytes is a reason to wait only while the need stays within
                // kMaxPart; beyond that it is an error.
                isShort = ar.FailedShort() && ar.NeededBytes() <= kMaxPart;
                why = ar.Error();
                return 0;
            }
            // Handed over after the trailing number was read, so the caller gets no list from a
            // part that failed.
            part.jobs = std::move(jobs);
            return ar.Offset();
        },
        error);
    return ok ? true : Fail("the queue could not be read (" + error + ")");
}

// A text is a 32-bit length and then its bytes. A failed receive returns false without setting
// m_sError, which is why GetInfo adds its own Fail.
bool CLinkClient::ReadText(std::string& text) {
    int32_t length = 0;
    if (!m_Socket.RecvI32(length))
        return false;
    // Checked before the resize, so that a bad length cannot make the client allocate for it. The
    // sign is tested first, as a negative length would turn huge in the cast.
    if (length < 0 || std::size_t(length) > kMaxText)
        return Fail("a text of " + std::to_string(length) + " bytes from the server");
    text.resize(std::size_t(length));
    return length == 0 || m_Socket.RecvExact(text.data(), text.size());
}

// Sends the job's record, waits for the server's answer, sends the package and reads the queue
// part. That part is also the proof that the package arrived, so a resume is tried only if it does
// not come, the file's end was unconfirmed and the connection is broken.
bool CLinkClient::AddJob(const CJobInfo& job, const std::string& package, QueuePart& queue,
                         const Progress& progress) {
    if (!SendablePackage(package, m_sError))
        return false;
    m_nAddJobRefusal = 0;
    platform::archive::ArchiveWriter ar;
    job.WriteObject(ar);
    uint8_t ack = 0;
    if (!m_Socket.SendU8(kReqAddJob) || !m_Socket.SendAll(ar.Bytes().data(), ar.Size()) ||
        !m_Socket.RecvU8(ack))
        return Fail("the server did not take the job");
    // Tested ahead of the general refusal, which it would also match, so that the caller can tell
    // this case by m_nAddJobRefusal.
    if (ack == kAddJobOtherMaterials) {
        m_nAddJobRefusal = kOtherMaterialsMessage;
        m_sError = "the printer holds other materials than the job's";
        return false;
    }
    if (ack != kAddJobTaken)
        return Fail("the server did not take the job");
    std::string error;
    bool tailOpen = false;
    const TransferHooks hooks = Hooks(progress);
    if (!SendFile(m_Socket, package, error, hooks, &tailOpen)) {
        m_sError = error;
        return false;
    }
    if (ReadPart(queue))
        return true;
    // The file's end went out unconfirmed and the connection broke before
    // the queue part came: the server may wait for the rest over a second
    // connection.
    if (!tailOpen || !(m_Socket.PeerClosed() || !m_Socket.IsOpen() || !m_Socket.Error().empty()))
        return false;
    if (!ResumeSendFile(m_Socket, package, error, hooks)) {
        // An empty error keeps the message set earlier instead of wiping it.
        m_sError = error.empty() ? m_sError : error;
        return false;
    }
    return ReadPart(queue);
}

// True means the request was sent, not that the job is gone: no answer is read here.
bool CLinkClient::DeleteJob(int32_t key) {
    return (m_Socket.SendU8(kReqDelJob) && m_Socket.SendI32(key)) || Fail("DEL_JOB");
}

// Works in three steps: ask by key whether the job is being edited, send the changed record, send
// the package. Unlike AddJob no queue part follows the file, so an unconfirmed end has to be
// checked by another request.
bool CLinkClient::ConfirmEditedJob(int32_t key, const CJobInfo& job, const std::string& package,
                                   const Progress& progress) {
    if (!SendablePackage(package, m_sError))
        return false;
    uint8_t echo = 0;
    int32_t number = 0;
    // The server repeats the request byte; any other value means the answer does not belong to
    // this request.
    if (!m_Socket.SendU8(kReqConfirmEdit) || !m_Socket.SendI32(key) || !m_Socket.RecvU8(echo) ||
        !m_Socket.RecvI32(number) || echo != kReqConfirmEdit)
        return Fail("CNFRM_EDIT_JOB");
    if (number == 0) {
        m_sError = "the job is not being edited";
        return false;
    }
    platform::archive::ArchiveWriter ar;
    job.WriteObject(ar);
    uint8_t ack = 0;
    if (!m_Socket.SendAll(ar.Bytes().data(), ar.Size()) || !m_Socket.RecvU8(ack) || ack != 1)
        return Fail("the server did not take the edited job");
    std::string error;
    bool tailOpen = false;
    if (!SendFile(m_Socket, package, error, Hooks(progress), &tailOpen)) {
        m_sError = error;
        return false;
    }
    if (!tailOpen)
        return true;
    // Nothing answers the file itself when its end went out unconfirmed:
    // the server reads requests in order, so its answer to the next one
    // (the queue's status) tells that the whole file arrived.
    std::string text, status;
    int32_t time = 0;
    // Filled only because GetInfo needs somewhere to read to; the values are dropped, and just the
    // arrival of the answer counts.
    QueuePart queue, history;
    if (GetInfo(text, time, status, queue, history))
        return true;
    // With the connection still whole there is nothing to resume, so the missing answer is
    // reported as it is.
    if (!(m_Socket.PeerClosed() || !m_Socket.IsOpen() || !m_Socket.Error().empty()))
        return Fail("the server did not confirm the edited job's file");
    // The connection broke: the server may wait for the rest of the file.
    if (!ResumeSendFile(m_Socket, package, error, Hooks(progress))) {
        m_sError = error.empty() ? m_sError : error;
        return false;
    }
    // After the resume the same question is asked again, as the resumed send alone is not taken as
    // confirmation.
    return GetInfo(text, time, status, queue, history) ||
           Fail("the server did not confirm the edited job's file");
}

// Sends a request with a job's key and reads the queue that comes back. The slice goes out for
// kReqContJob alone and is ignored for other requests.
bool CLinkClient::JobCommand(uint8_t request, int32_t key, int32_t slice, QueuePart& queue) {
    // Refused before a byte is sent, so the connection stays in step: 65535 passes, 65536 does
    // not.
    if (request == kReqContJob && (slice < 0 || slice > 0xFFFF)) {
        m_sError = "a slice of " + std::to_string(slice) + " cannot be sent (16 bits)";
        return false;
    }
    bool ok = m_Socket.SendU8(request) && m_Socket.SendI32(key);
    if (ok && request == kReqContJob)
        ok = m_Socket.SendI32(slice);
    // Fail covers the sending only, since ReadPart sets its own message.
    return (ok || Fail("job command")) && ReadPart(queue);
}

// Reads the answer in its fixed order: error text, its time if there is one, status text, the
// queue, the history.
bool CLinkClient::GetInfo(std::string& error, int32_t& errorTime, std::string& status,
                          QueuePart& queue, QueuePart& history) {
    errorTime = 0;
    if (!m_Socket.SendU8(kReqGetInfo) || !ReadText(error))
        return Fail("GET_INFO");
    // The time follows only a non-empty error text. Reading it regardless would take four bytes of
    // the status and put the rest out of step; without an error errorTime stays 0.
    if (!error.empty() && !m_Socket.RecvI32(errorTime))
        return Fail("GET_INFO time");
    // Two archives were written; each is read as it was written.
    return (ReadText(status) || Fail("GET_INFO status")) && ReadPart(queue) && ReadPart(history);
}

} // namespace jq
