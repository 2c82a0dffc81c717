#pragma once
// The engine's job control: jobs started by Build, Continue and Restart run on
// the engine's own build thread, one at a time; Stop, Pause and CancelJob act
// on the running job from any thread. The calls return at once (CancelJob
// waits for the build thread to end, which a stop request wakes at once);
// what the job does arrives as status events and through the engine's status.
//
// Thread rule: every call from any thread; the calls are serialised.
#include "LayerSectionApp.h"
#include "TrayBuild.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Where jobs print.
struct JobPrinterSettings {
    std::string address;
    int port = 11;
    PrinterLinkSettings link;
};

class CJobControl {
public:
    explicit CJobControl(CLayerSectionApp& app);
    // Cancels a running job and waits for it.
    ~CJobControl();
    CJobControl(const CJobControl&) = delete;
    CJobControl& operator=(const CJobControl&) = delete;

    // The printer of every job from now on; unset: the station settings at
    // every start.
    void SetPrinter(std::optional<JobPrinterSettings> printer);
    // The printer a job would print to now.
    JobPrinterSettings Printer() const;
    // The engine settings for a tray, taken at every start; unset: the
    // properties library's current records with the tray's materials.
    using SettingsSource = std::function<EngineSettings(const std::string& trayPath)>;
    void SetSettingsSource(SettingsSource source);
    // Called on the build thread after each layer sent (layer from 1, layers).
    void SetProgress(std::function<void(int, int)> progress);
    // Called on the packing thread once a layer is packed, with its planes.
    void SetPacked(std::function<void(int, int, const SliceLayer&)> packed);

    // 1 started (or this tray is printing already: a paused job goes on), 0
    // nothing started.
    int Build(const std::string& trayPath, bool showOnly, const std::string& jobName, int jobNumber,
              const std::string& buildText);
    // Resumes a paused job; else starts the tray from `slice`.
    int Continue(const std::string& trayPath, int slice, const std::string& jobName, int jobNumber,
                 int initialJobNumber, int trayJobNumber, const std::string& buildText);
    void Restart(const std::string& trayPath, int jobNumber);
    void Stop();
    void Pause();
    // Stops the job, waits for the build thread and frees the tray; the
    // status is 9 afterwards. 1 when a job was in build.
    int CancelJob();
    // A preview run of the tray on the build thread (CTrayBuild::Preview):
    // 1 started, 0 not (empty path, a job runs). Stop ends it, CancelJob
    // ends it and frees the tray.
    int Preview(const std::string& trayPath, int fromSlice, int step, int delayMs);
    // Holds (false) or lets go (true) a preview run.
    void SetPreviewPlay(bool play);
    // Called on the build thread with each layer a preview run shows.
    void SetPreviewShown(std::function<void(int, int, const SliceLayer&)> shown);

    // Shows the tray's shadow: the tray is prepared for showing only (status
    // 7) and the call returns once that preparation has ended, waiting at
    // most timeoutMs for a preparation under way and as long for this one.
    // A tray prepared for an estimate is prepared again; a tray prepared
    // already (a stopped job's, a shadow's) is shown as it is unless it
    // changed (CLayerSectionApp::ReusePreparedTray: moved models stand at
    // their new places). 1 shown; 0 when a job runs, a model was moved off
    // the tray, the preparation failed (status 6, GetErrorCode) or the time
    // ran out (the preparation then goes on).
    int ShowShadow(const std::string& trayPath, int timeoutMs);
    // True while ShowShadow runs (a build monitor shows a shadow then).
    bool IsShowingShadow() const { return m_bShadow; }

    // True when no build thread runs (within timeoutMs).
    bool WaitIdle(int timeoutMs);
    bool IsRunning() const;
    // The tray build of the jobs (its estimate, tanks and times); any thread
    // for its getters that say so.
    const CTrayBuild& TrayBuild() const { return m_Build; }

    // The job numbers of the last start.
    int JobNumber() const { return m_nJobNumber; }
    int InitialJobNumber() const { return m_nInitialJobNumber; }
    int TrayJobNumber() const { return m_nTrayJobNumber; }

private:
    int Start(const std::string& trayPath, int slice, bool showOnly, const std::string& jobName,
              int jobNumber);
    void Run(std::string trayPath, bool showOnly, TrayBuildOptions options);
    // Runs a job on the build thread: a failure escaping it fails the job,
    // and the end is told to the waiters whatever happened.
    void RunJob(const std::function<void()>& job);
    void JoinEnded();
    void ApplyJobSettings(const std::string& trayPath);

    CLayerSectionApp& m_App;
    CTrayBuild m_Build;
    mutable std::mutex m_CallMutex; // one call at a time
    mutable std::mutex m_StateMutex;
    std::condition_variable m_Ended;
    bool m_bRunning = false;
    std::atomic<bool> m_bShadow{false};
    std::string m_sRunningTray;
    std::thread m_Thread;
    std::optional<JobPrinterSettings> m_Printer;
    SettingsSource m_Settings;
    std::function<void(int, int)> m_Progress;
    std::function<void(int, int, const SliceLayer&)> m_Packed;
    std::function<void(int, int, const SliceLayer&)> m_PreviewShown;
    int m_nJobNumber = 0, m_nInitialJobNumber = 0, m_nTrayJobNumber = 0;
    std::string m_sJobName, m_sBuildText;
};

// The process's job control, over TheApp() (the job-control exports use it).
CJobControl& TheJobControl();
