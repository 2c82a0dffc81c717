#pragma once
// The tray application's client of the job queue client program's
// automation object (org.varno.LocalJQ /LoclJQn org.varno.ILoclJQn), used
// on stations that reach the printer's server through that program. The
// same rules as the server's client but no restart check; the calls the
// program answers at once from its window (preview, material status,
// update flag, windows, refresh, demo mode, alert) are never repeated.
// Thread rule: the thread that made the client; a QCoreApplication must
// exist; the asynchronous forms need its event loop.
#include "VxJQClient/JQClientBase.h"
#include "VxStudio/JobServer.h"

#include <QStringList>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CLoclJQnClient : public CJQClientBase {
public:
    enum class Bus { Session, System };
    explicit CLoclJQnClient(Bus bus);
    ~CLoclJQnClient() override;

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
    JobServerReply GetTraysData(std::vector<uint8_t>& bytes) override;

    // --- the automation object's calls ---
    JQReply ShowJobRoster();
    JQReply GetError();
    JQReply ShowBuildProperties();
    JQReply IsConnected();
    JQReply GetCommand(int command, int jobId, int slice);
    JQReply GetPreviewCommand(int jobId);
    JQReply GetInUpdate();
    JQReply ShowJQWindow(int winId);
    JQReply IsDemoMode();
    // The program shows its "configuration changed" desktop alert.
    JobServerReply SetAllert() override;

    // The program's window shown (ShowJobRoster); the text of its Error.
    void ShowQueueWindow() override;
    std::string RefusalReason() override;

    // --- IJobQueueClient ---
    bool IsGlobal() const override { return false; }
    void GetCommandAsync(int command, int jobId, int slice, QObject* context, JQDone done) override;
    void GetEditCommandAsync(int jobId, QObject* context, JQDone done) override;
    // The program has no window numbers: `realTrayPath` is not sent.
    void GetPreviewCommandAsync(int jobId, bool realTrayPath, QObject* context,
                                JQDone done) override;
    // The program's windows take no job: only `winId` is sent.
    void ShowJQWindowAsync(int jobId, int winId, QObject* context, JQDone done) override;
    void GetErrorAsync(QObject* context, JQDone done);
    void GetInUpdateAsync(QObject* context, JQDone done);

private:
    // The package of each job taken for editing: its confirmation names it.
    std::vector<std::pair<int, std::string>> m_Edits;
};

// The job queue the tray application talks to: the printer's server
// (VarnoJQ) unless the station's [JobManager] UseLocal is set or the server
// is not on the bus while the client program is; then the client program.
std::unique_ptr<IJobServer> ChooseJobServer(bool sessionBus);
