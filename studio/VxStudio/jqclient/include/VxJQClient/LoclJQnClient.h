#pragma once
// The tray application's client of the job queue client program's
// automation object (org.varno.LocalJQ /LoclJQn org.varno.ILoclJQn), used
// on stations that reach the printer's server through that program. The
// same rules as the server's client: time-outs, one more try only for calls
// that change nothing.
// Thread rule: the thread that made the client; a QCoreApplication must exist.
#include "VxStudio/JobServer.h"

#include <memory>
#include <string>

class CLoclJQnClient : public IJobServer {
public:
    enum class Bus { Session, System };
    explicit CLoclJQnClient(Bus bus);
    ~CLoclJQnClient() override;

    bool IsAvailable() override;
    // The job's number, or -1 when the program refused it (its reason then
    // in the reply's error). The auto-delete flag is the program's own.
    JobServerReply AddJob(const std::string& package, const std::string& title, int autoDelete,
                          const JobFigures& figures) override;
    // The program keeps no restricted mode of its own: never restricted.
    JobServerReply GetIsRestricted() override;
    JobServerReply GetEditCommand(int jobId, std::string& trayPath) override;
    // The edited job goes back with the package beside its tray.
    JobServerReply ConfirmEditedJob(int jobId, const JobFigures& figures) override;
    // The program cannot hand an edit back unchanged: answered 0 (the
    // server's edit time-out gives the job back).
    JobServerReply CancelEditedJob(int jobId) override;
    JobServerReply SetContEdited(int jobId) override;
    JobServerReply FindJobByPackage(const std::string& package) override;
    JobServerReply GetTraysData(std::vector<uint8_t>& bytes) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The job queue the tray application talks to: the printer's server
// (VarnoJQ) unless the station's [JobManager] UseLocal is set or the server
// is not on the bus while the client program is; then the client program.
std::unique_ptr<IJobServer> ChooseJobServer(bool sessionBus);
