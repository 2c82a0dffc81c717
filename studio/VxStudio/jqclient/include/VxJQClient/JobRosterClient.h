#pragma once
// The tray application's client of the job queue server's automation object
// (org.varno.VarnoJQ /JobRoster org.varno.IJobRoster) on the session or the
// system bus. Every call has a time-out and, before it, the restart check
// (SafeReboot; the restarted server's name awaited at most 10 s). Calls that
// change nothing are sent once more after a failure; a call that changes the
// queue or a job is never sent again once it may have arrived. Each call has
// an asynchronous form (JobQueueClient.h).
// Thread rule: the thread that made the client; a QCoreApplication must
// exist; the asynchronous forms need its event loop.
#include "VxJQClient/JQClientBase.h"
#include "VxStudio/JobServer.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <string>

class CJobRosterClient : public CJQClientBase {
public:
    enum class Bus { Session, System };
    explicit CJobRosterClient(Bus bus);
    ~CJobRosterClient() override;

    // --- the tray core's calls ---
    JobServerReply AddJob(const std::string& package, const std::string& title, int autoDelete,
                          const JobFigures& figures) override;
    JobServerReply GetIsRestricted() override;
    JobServerReply GetEditCommand(int jobId, std::string& trayPath) override;
    JobServerReply ConfirmEditedJob(int jobId, const JobFigures& figures) override;
    JobServerReply CancelEditedJob(int jobId) override;
    JobServerReply OnCloseDoc() override;
    JobServerReply GetTraysData(std::vector<uint8_t>& bytes) override;

    // --- the automation object's calls ---
    JQReply Show();
    JQReply AddJob(const QList<QVariant>& arguments);
    JQReply ShowBuildProperties();
    JQReply GetCommand(int command, int jobId, int slice);
    JQReply GetPreviewCommand(int jobId, bool realTrayPath);
    JQReply SafeReboot();
    JQReply ShowJQWindow(int jobId, int winId);
    JQReply GetShow3dProgress();
    JQReply SetShow3dProgress(bool on);
    // The restart check alone (the main window's timer calls it); the
    // asynchronous form runs `done` on the caller's event loop once the
    // server answered and, when it restarts, its successor owns the name
    // (or the wait ran out). Nothing is asked without an object.
    void CheckSafeReboot();
    void CheckSafeRebootAsync(QObject* context, std::function<void()> done);

    // --- IJobQueueClient ---
    bool IsGlobal() const override { return true; }
    void GetCommandAsync(int command, int jobId, int slice, QObject* context, JQDone done) override;
    void GetEditCommandAsync(int jobId, QObject* context, JQDone done) override;
    void GetPreviewCommandAsync(int jobId, bool realTrayPath, QObject* context,
                                JQDone done) override;
    void ShowJQWindowAsync(int jobId, int winId, QObject* context, JQDone done) override;
    void SetShow3dProgressAsync(bool on, QObject* context, JQDone done);
    void GetShow3dProgressAsync(QObject* context, JQDone done);

    // Time-outs of the calls, milliseconds.
    static constexpr int kQueueCallMs = kJQQueueCallMs; // AddJob, ConfirmEditedJob
    static constexpr int kOtherCallMs = kJQOtherCallMs;
};
