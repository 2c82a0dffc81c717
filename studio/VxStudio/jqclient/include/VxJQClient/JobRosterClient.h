#pragma once
// The tray application's client of the job queue server's automation object
// (org.varno.VarnoJQ /JobRoster org.varno.IJobRoster) on the session or the
// system bus. Every call has a time-out. A call that changes nothing is sent
// once more after one reconnection when the server was unavailable; a call
// that changes the queue and may have arrived is never sent twice.
// Thread rule: the thread that made the client; a QCoreApplication must exist.
#include "VxStudio/JobServer.h"

#include <memory>
#include <string>

class CJobRosterClient : public IJobServer {
public:
    enum class Bus { Session, System };
    explicit CJobRosterClient(Bus bus);
    ~CJobRosterClient() override;

    bool IsAvailable() override;
    JobServerReply AddJob(const std::string& package, const std::string& title, int autoDelete,
                          const JobFigures& figures) override;
    JobServerReply GetIsRestricted() override;
    JobServerReply GetEditCommand(int jobId, std::string& trayPath) override;
    JobServerReply ConfirmEditedJob(int jobId, const JobFigures& figures) override;
    JobServerReply CancelEditedJob(int jobId) override;
    JobServerReply SetContEdited(int jobId) override;
    JobServerReply FindJobByPackage(const std::string& package) override;
    JobServerReply GetTraysData(std::vector<uint8_t>& bytes) override;

    // Time-outs of the calls, milliseconds.
    static constexpr int kQueueCallMs = 300000; // AddJob, ConfirmEditedJob
    static constexpr int kOtherCallMs = 20000;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
