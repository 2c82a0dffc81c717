#pragma once
// The client end of the job queue link: connection with the version
// exchange, and a call for each request. Failures give false and keep the
// reason (GetConnectionError).
// Thread rule: one thread at a time.
#include "jq/BuildOptions.h"
#include "jq/JobProperties.h"
#include "jq/JobQueue.h"
#include "jq/LinkSocket.h"
#include "jq/LinkTransfer.h"
#include "jq/jqExport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::archive {
class ArchiveReader;
}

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
    // Why the server refused the last AddJob before its package went (the
    // message number, 410: the printer holds other materials); 0 when it did
    // not. The link stays usable after such a refusal.
    int AddJobRefusal() const { return m_nAddJobRefusal; }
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

    // Requests 15 and 16: the edit of a job is dropped, or goes on.
    bool DiscardEdit(int32_t key);
    bool SendEditingCont(int32_t key);
    // Request 8: the queue job's models and figures.
    std::unique_ptr<CJobProperties> ReadJobProperties(int32_t key);
    // Request 9: the server's machine record (553 bytes) for a printing
    // mode; false when the server could not read it.
    bool GetEmbededParams(uint8_t mode, std::vector<uint8_t>& record);
    // Request 10: the server's build options and its result (the current
    // material's index).
    bool ReadBuildOptions(CBuildOptions& options, int32_t& result);
    // Request 11: the first model material of `options` becomes the server's.
    bool SendBuildOptions(const CBuildOptions& options);
    // Request 12: the job's tray picture, into memory or into `path`
    // (empty: a new temporary "jqn" file ending in ".jpg", named back).
    bool ReadTrayBmp(int32_t key, std::vector<uint8_t>& picture, const Progress& progress = {});
    bool RequestViewJob(int32_t key, std::string& path, const Progress& progress = {});
    // Request 13: the job's package, into `path` (empty: a new temporary
    // "jqn" file ending in ".vzf"); the server then holds the job as being
    // edited. Request 32: the same without taking the job.
    bool RequestEditJob(int32_t key, std::string& path, const Progress& progress = {});
    bool ViewJob(int32_t key, std::string& path, const Progress& progress = {});
    // Request 17: the 9576-byte record of "material" or "material,support"
    // in a printing mode; the server's result (0: no record).
    int32_t GetResingParams(const std::string& text, uint8_t mode, std::vector<uint8_t>& record);
    // Request 18: the server's "trays.cfg".
    bool GetTraysData(std::vector<uint8_t>& data);
    // Request 19: the printer's status record (41 bytes); the server's result.
    int32_t GetServerMachineStatus(std::vector<uint8_t>& status);
    // Request 21: the composite materials of the base materials.
    bool ReadComplexResins(const std::vector<std::string>& bases, std::vector<std::string>& out);
    // Request 22: the 9023-byte record of a composite material; false when
    // the server had none.
    bool ReadComplexResinParams(const std::vector<std::string>& bases, const std::string& name,
                                uint8_t mode, std::vector<uint8_t>& record);
    // Request 23: "Setup.lst" and the files it lists into `folder`
    // (programs, cabinets and libraries into its sub-folder "DiretX"). Names
    // that are not plain file names are refused; nothing received is run.
    bool GetUpdatedInstallation(const std::string& folder, const Progress& progress = {});
    // Request 33: the material status words.
    bool GetResinsStatus(std::vector<uint32_t>& words);

    CLinkSocket& Socket() { return m_Socket; }

private:
    TransferHooks Hooks(const Progress& progress);
    bool ReadPart(QueuePart& part);
    bool SendText(const std::string& text);
    bool SendStrings(const std::vector<std::string>& texts);
    // Reads one archived object with `read`, bounded by `maxBytes`.
    bool ReadArchived(std::size_t maxBytes,
                      const std::function<bool(platform::archive::ArchiveReader&)>& read,
                      const char* what);
    // The byte of the request and the job's number that begin the replies
    // of 12, 13 and 32; false when they are not the ones asked for.
    bool ReadEcho(uint8_t request, int32_t key);
    bool ReceiveJobFile(uint8_t request, int32_t key, std::string& path, const char* extension,
                        const Progress& progress);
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
    int m_nAddJobRefusal = 0;
};

// The bytes of a queue or history part (as the server sends them).
JQ_API std::string QueuePartBytes(const CJobQueue& queue, int32_t number);

} // namespace jq
