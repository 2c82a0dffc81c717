#pragma once
// The job queue server's core object: it owns the queue (print order), the
// history (newest first), the current job and the job numbers, keeps them in
// "state.cfg" and "history.cfg", recovers them at start-up and carries out
// every queue operation. Other threads never call it: they send the
// dispatcher's messages, which run here on the main thread.
// Thread rule: main thread only.
#include "ServerServices.h"
#include "ServerSettings.h"
#include "jq/MaterialFigures.h"

#include "jq/JobNumbers.h"
#include "jq/JobProperties.h"
#include "jq/JobQueue.h"
#include "platform/Profile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class CTestApp {
public:
    using Clock = std::function<int64_t()>; // seconds since 1970

    CTestApp(ServerSettings settings, ServerServices services, Clock clock = {});
    CTestApp(const CTestApp&) = delete;
    CTestApp& operator=(const CTestApp&) = delete;

    // Makes the folders, loads the job number counter and recovers the queue
    // and (in full mode) the history. False with a reason when the data folder
    // cannot be used.
    bool Start(std::string* error);

    // Queues a job (toQueue) or appends it to the history; its number, or a
    // negative value when refused (the new job's files are then deleted):
    // restricted mode's reason as its message number (-kBuildingPrevious,
    // -kPreviousKept), else -1.
    int InsertJob(std::unique_ptr<myel> job, bool toQueue, bool runLoop);
    // Restricted mode's refusals of a new job, as their messages number
    // them: the head is under way or waits ("Zuz Erevevu is building the
    // previous job!"); the operator kept a stopped or failed head ("Zuz
    // Erevevu is busy with previous job!" answered No).
    static constexpr int kBuildingPrevious = 103;
    static constexpr int kPreviousKept = 61448;
    // A queue job out of the queue: into the history (state Stopped when it
    // was running) or deleted with its files.
    bool DeleteJob(int number, bool toHistory);
    // The operator hears that a client's delete stopped the job being built:
    // "Job TITLE was stopped by OWNER at DATE HH:MM" (now, local time).
    void TellStoppedBy(const std::string& title, const std::string& owner);
    bool DeleteHistoryJob(int number);
    // A history job back to the queue, Waiting, to be built from the start.
    void ReprintJob(int number);
    // State -1: the job's saved state (kept when it was taken for editing).
    bool SetJobState(int number, int state);
    enum class Move { Head, Up, Down, Tail };
    bool MoveJob(int number, Move where);

    bool SaveState(bool onlyWhenNotEmpty = false);
    bool SaveHistory();
    void RecoverState();
    void RecoverHistory();

    // Unpacks a packed job into a job folder of its own. The file that holds
    // the job (queue or history) is saved naming the unpacked tray before
    // the package goes, so the saved record always names files that exist.
    // With `keepState` 0 or above the job has that state once unpacked.
    bool UnpackJob(myel& job, int keepState = -1);
    // Unpacks a packed job; it keeps the state it had, whatever the
    // unpacking left.
    bool UnpackKeepingState(myel& job);
    bool DeleteJobFiles(const myel& job);
    // The job's materials, job type and stored figures from its tray; the
    // job type the tray names (255: none), -1 when the tray cannot be read.
    int ReadScenePropertiesOfJob(myel& job);
    // The printer holds other materials (the engine's 1040): every queue job
    // after the first whose job type is 5 takes its figures again from its
    // tray's estimates for the mode that the build policy gives on the
    // printer's materials. The number of jobs estimated again.
    int ReestimateQueueForPolicy();
    bool ReestimateForPolicy(int number);
    // A queue job's tray data for the job information and for clients: its
    // figures, its models (file name, box, own settings) and the tray's
    // extents and height (the engine's estimate for the job being built,
    // else the models' extents). The models are read only while no job is
    // under way; a packed job is unpacked first. False for a job not in the
    // queue. With `history` a job of the history is found too (the server's
    // window shows its information); its record is left as it is, so the
    // tray of a packed one is not read.
    bool GetTrayDataOfJob(int number, CJobProperties& props, bool history = false);

    // A job arriving: the station's printer holds another model material
    // than the job's (one-material printers; the build policy of a printer
    // of several materials is left to the job's start). The engine's message
    // number (410), logged with the job; 0 when it may be queued, also when
    // the printer cannot tell now.
    int RefusedForMaterials(const myel& job);

    // Editing over the link or by the tray application.
    void StartEditing(int number); // 1046
    // A client takes a queue job for editing in its own tray application: a
    // packed job is unpacked first; the job being built is let go. The
    // tray's path, or empty when the job cannot be taken (not in the queue,
    // edited already, its package cannot be unpacked).
    std::string TakeJobForEditing(int number);                      // 1059
    void ConfirmEdit(int number, std::unique_ptr<CJobInfo> edited); // 1047
    // The tray application drops the edit: the job goes to the history,
    // Canceled. False when the job is not being edited.
    bool CancelEdit(int number);
    int QueueJobState(int number) const; // 1049: 9 when absent
    void KeepEditAlive(int number);      // 1050
    // Jobs in Editing for longer than the editing time-out go to Error.
    void CheckEditingTimeout();

    // The build run loop: called with an engine status and slice (1034) or
    // with -1, -1 (tick, refresh, after an enqueue). It follows the engine
    // through the IBuildEngine interface, moves the current job's state,
    // reports, and starts the next ready job of the queue.
    void JobManagerRunLoop(int status, int slice);
    // The engine's seconds from the current job's start to `slice` (0
    // without an estimate): the queue image's second word, from which
    // clients count the remaining and finish times down.
    int TimeTillSlice(int slice) { return m_Services.engine->GetTimeTillSlice(slice); }

    // Job operations of the run loop (the operator's and the clients' job
    // commands reach them through the dispatcher).
    void StopCurrent();
    void PauseCurrent();
    void CancelCurrent();
    bool ContinueCurrent(int fromSlice, const std::string& title, int number, int startNumber,
                         int firstNumber, const std::string& sender);
    void RestartJob(myel& job);
    void RestartJobFromStart(myel& job);
    // A build of the job begins: what it has used so far stays its own when
    // it continues; a build from the first layer starts from nothing.
    void KeepUsedBefore(myel& job, bool fromFirstLayer);
    // The job's used grams: those of its builds before plus the engine's
    // count of this one, never below what the job already had.
    void AddEngineConsumptions(myel& job);
    // Opens a job's tray for the engine: a packed job is unpacked first. A job
    // whose package cannot be unpacked or opened goes to Error (its files stay).
    bool OpenTrayOfJob(myel& job);
    int SendJobReport();
    // The server's continue-from slice for the next RestartJob.
    void SetContinueSlice(int slice) { m_nContSlice = slice; }
    // The daemon is stopping: a job being built is stopped and kept, Stopped,
    // at the slice it reached.
    void StopForExit();

    // A job's preview picture: the JPEG beside its package (made from the
    // bitmap there when missing). False when the job has none.
    bool GetPreviewImageOfJob(int number, std::string& path, bool progress);
    // A packed file of a queued job: its package when it is packed, else a
    // packed copy (made once, kept as its second path while it exists).
    bool GetJobPackage(int number, std::string& path);
    // A bitmap-series job queued Waiting: 0 done (or not a series), -8 its
    // description is invalid, -10 it could not be queued. `queued`: the new
    // job's number, when one was queued.
    int ImportBitmapsJob(const std::string& path, const std::string& jobId, const std::string& mail,
                         int* queued = nullptr);
    // A direct-printing service hands over a job ticket (the series'
    // description): taken only when its [Build] JobID and NotificationMail are
    // the ones given; 1 when ignored, else ImportBitmapsJob's result.
    int OnKelmoraRequest(const std::string& ticket, const std::string& jobId,
                         const std::string& mail, int* queued = nullptr);
    // The operator's scheduler: a start time makes the queue job On schedule
    // (the job being built is cancelled first); 0 takes a job On schedule
    // back to Waiting. False for a job not in the queue or being built.
    bool ScheduleJob(int number, int64_t start);
    // The operator marks a queue job ready to print again: Waiting. A job
    // being built is refused; the current job that ended Stopped or in Error
    // is let go first.
    bool MarkWaiting(int number);
    // The printer's status and tanks as the engine has them from the printer.
    int EngineMachineStatus(std::vector<uint8_t>& record) {
        return m_Services.engine->GetMachineStatus(record);
    }
    std::vector<uint32_t> EngineLiquidsValues() { return m_Services.engine->GetLiquidsValues(); }
    void EngineLiquid2Values(int channel, int& required, int& left) {
        m_Services.engine->GetLiquid2Values(channel, required, left);
    }
    // A job is under way on the printer (not a tray kept for a job that is
    // over).
    bool EngineBusy() { return m_Services.engine->IsPrinting(); }
    std::string CurrentResinsText() { return m_Services.engine->CurrentResinsText(); }
    void SetNoShowMessages(int value) { m_Services.engine->SetNoShowMessages(value); }
    // The operator changed the station's configuration (Refresh).
    void StationChanged() { m_Services.engine->StationChanged(); }
    // The engine's debug mode; toggle: switched first. The mode afterwards.
    int ShowEstimateDialog() { return m_Services.engine->ShowEstimateDialog(); }
    int DebugMode(bool toggle) {
        return toggle ? m_Services.engine->ToggleDebugMode() : m_Services.engine->GetDebugMode();
    }
    bool PackServiceData(const std::string& archive) {
        return m_Services.engine->PackServiceData(archive);
    }
    // The operator's preview of a queue job's layers (Stopped, Completed or
    // in Error, with no other job being built): the engine composes them for
    // the preview player and sends nothing to the printer. 1 started, 0
    // refused, -8 a bitmap series whose description is invalid.
    int PreviewJob(int number, int fromSlice, int step, int delayMs);
    // A client asks for a job (queue first, then history) to be reviewed in
    // the server's window: a packed job is unpacked (it keeps its state).
    // The tray's path, or empty when there is no such job or its package
    // cannot be unpacked. `readyMm` (may be null) receives the height of
    // what the job printed so far, shown in the ready colour (below 0:
    // nothing printed): the part a continued job printed before it was
    // continued, or what a build under way or halted left on the tray.
    std::string ReviewJob(int number, double* readyMm = nullptr);
    // The operator's export of a job (queue first, then history) as a packed
    // tray written to `path` (empty: only whether it can be exported): a
    // packed job's package is copied, any other job's tray is packed. 1
    // written (or exportable), 0 no such job or the copy or pack failed, -1
    // a tray that cannot be packed now (a job is under way in the engine,
    // or the tray application is closing a tray), -2 a bitmap series, which
    // has no tray to pack.
    int ExportJob(int number, const std::string& path);
    // Asks the server's window (when one runs) to open one of its dialogs.
    void ShowWindowDialog(int key, int kind);
    double ReviewReadyHeight(const myel& job) const;
    // The operator's estimate of a queue job (not Editing or Stopping, no
    // other job being built): its tray is estimated as it would be built and
    // its build time, material, slice count and height are stored; it keeps
    // its state and stays the current job. False when refused or when the
    // tray could not be estimated (the log says why).
    bool EstimateJob(int number);
    // A queue job that arrived without figures (its tray was made outside
    // the tray application, which stores its estimate in the tray) gets the
    // engine's estimate while the engine has nothing else to do: one job a
    // call, never while a job is under way, and the job keeps its state and
    // does not become the current job, so the queue goes on as before. A
    // tray the engine cannot estimate is tried once and keeps empty figures.
    // True when a job was estimated.
    bool EstimateArrivedJob();
    // The running preview: 0 holds it, 1 lets it go on, 2 ends it.
    bool PreviewPlay(int play);
    bool IsPreviewing() const { return m_bPreviewing; }
    // The operator's outgoing slices (the slice preview): while on, the
    // layers print jobs send go to the server's windows. Off at start-up;
    // kept as [JobManager] Preview2D. The flag afterwards.
    bool SetPreview2D(bool on);
    bool Preview2D() const { return m_bPreview2D; }
    // The operator's 3D progress: the current job's tray in the job preview,
    // clipped at the build's height as it grows (every 0.5 mm) in its
    // progress picture. Only while a job is being built: it ends with the
    // job. Kept as [JobManager] Preview3D, the operator's choice, which every
    // job started afterwards follows. The flag afterwards.
    bool SetPreview3D(bool on);
    bool Preview3D() const { return m_bPreview3D; }
    // The 3D progress follows the current job (each run loop step).
    void FollowSection();
    // The 3D progress the operator chose for the job being built, opened
    // once its tray is free when the job's start found it locked (each run
    // loop step).
    void OpenWaiting3D();
    // "Setup/Setup.lst" of the data folder: the update files clients fetch.
    bool WriteSetupList();

    // Clients of the automation object: the restart after a job waits until
    // none has held the server for more than 10 s.
    void SetLiveClients(std::function<int()> count) { m_LiveClients = std::move(count); }
    // Receives every change of the server error text (the link hands it to
    // its clients).
    void SetServerErrorSink(std::function<void(const std::string&)> sink) {
        m_ServerErrorSink = std::move(sink);
    }
    // Receives every change of the server status text: "%d %% built " and
    // "Job Finish: DATE at HH:MM" while a job is built, else empty.
    void SetServerStatusSink(std::function<void(const std::string&)> sink) {
        m_ServerStatusSink = std::move(sink);
    }
    const std::string& ServerStatus() const { return m_sServerStatus; }
    bool RebootPending() const { return m_bRebootPending; }
    // The restart after a job may happen now: one is pending and the server
    // is idle (no job is being picked, estimated, started, built or
    // previewed, and no tray is being loaded). A job started meanwhile keeps
    // it pending until its first layer goes out, but is never cut short.
    bool RestartNowPossible();
    // A client agrees to the pending restart (SafeReboot): the server ends
    // and starts again when that may happen now; false (nothing done)
    // otherwise.
    bool AgreeToRestart();
    // The last job could not reach the printer: no job starts until it answers.
    bool PrinterAway() const { return m_bPrinterAway; }
    // An orderly exit asked for by a client (the automation object's Exit).
    // A job that prints (Building or Paused, not asked to stop already) is
    // stopped only when the operator says so at the server's window; with
    // no window to ask, it prints on and the server ends once it is over.
    enum ExitAnswer : int {
        kExitDeclined = 0,   // the operator keeps the job printing: the server runs on
        kExitNow = 1,        // the server ends now
        kExitAfterJob = 2,   // nobody to ask: the server ends after the job that prints
        kExitBeingAsked = 3, // the operator is being asked already
    };
    int ExitJobManager();
    // The server ends once the job that prints is over.
    bool ExitsAfterJob() const { return m_bExitAfterJob; }
    // The server asked to end (restart: start again afterwards).
    bool ExitRequested() const { return m_bExitRequested; }
    // A stop asked for from outside (a client's Exit, a signal) wins over a
    // restart the server wants for itself, whichever came first: the client
    // was told that the server stops.
    bool RestartOnExit() const { return m_bRestartOnExit && !m_bStopAsked; }
    void RequestExit(bool restart) {
        m_bExitRequested = true;
        m_bRestartOnExit = m_bRestartOnExit || restart;
    }
    void RequestStop() {
        m_bExitRequested = true;
        m_bStopAsked = true;
    }

    // "Job %s - with ID# %lu" with the number the job arrived with, and the
    // long form used when a job is added.
    std::string JobText(const myel& job, bool longForm = false) const;
    const std::string& ServerError() const { return m_sServerError; }
    void SetServerError(const std::string& text);

    // The build engine's last material figures.
    CMaterialFigures& Figures() { return m_Figures; }
    CJobQueue& Queue() { return m_Queue; }
    CJobQueue& History() { return m_History; }
    myel* CurrentJob() const { return m_pCurrentJob; }
    myel* LastFinishedJob() const { return m_pLastFinishedJob; }
    const ServerSettings& Settings() const { return m_Settings; }
    int64_t Now() const { return m_Clock(); }
    void SetClosing(bool closing) { m_bClosing = closing; }
    bool IsClosing() const { return m_bClosing; }

private:
    void Log(const std::string& line) { m_Services.log->WriteLogStr(line, 0); }
    // A new job number; 0 when the counter cannot be kept (then nothing is
    // numbered).
    int32_t NewNumber();
    bool NumberInUse(int32_t number) const;
    myel* FindAnywhere(int number);
    void RepairRecoveredState(myel& job);
    void LoadEditStates();
    bool SaveEditStates();
    bool InJobFolder(const std::string& path) const;
    // Restricted mode holds one job: a new one is refused while the head is
    // under way or waits, and replaces a stopped or failed head only when
    // the operator says so (the head then goes to the history). 0 when the
    // job may come, else the reason it is refused (kBuildingPrevious,
    // kPreviousKept); the new job's files are then deleted.
    int MakeRoomForNewJob(const myel& job);
    void ReadEstimations(myel& job, const std::string& section, bool all);
    // Puts the engine's estimate of `job`'s tray (Estimate) into its record.
    void TakeEstimate(myel& job, int time, const float model[8], float support, int slices,
                      float height, int jobType);

    // Opens the job's tray and reads its model materials and build policy
    // bits; the number of materials, -1 when the tray cannot be opened. The
    // tray stays open for the caller.
    int ReadMaterialsOfJob(const myel& job, std::vector<std::string>& materials, int& policy);
    void Alert(const std::string& sound, const std::string& text, int timeMs);
    void AlertCompleted(const std::string& title);
    void PickNextJob();
    // True when the job started (or the pass must stop); false: try the next.
    bool StartJob(myel& job);
    // A job goes to the printer with its estimate: one without (a tray made
    // outside the tray application whose estimate could not be made while
    // the engine was letting the job before go) is estimated now, its tray
    // open. 1 it has its estimate, -1 the engine is not free yet (later),
    // 0 the tray cannot be estimated (the engine's reason in `reason`).
    int EstimateForBuild(myel& job, std::string& reason);
    // A job that cannot start: Error, the reason logged and kept as the
    // server error, and out of the queue into the history with its files,
    // so the queue goes on (restricted mode, with no history and one job,
    // keeps it in the queue).
    void FailStart(myel& job, const std::string& reason);
    // The current job failed. Nothing of it reached the printer: it goes to
    // the history (see FailStart), or, when only the printer could not be
    // reached, back to Waiting until the printer answers; true then. False
    // when layers were printed: the job stays and halts the queue, as the
    // tray holds a part-printed job.
    bool SetAsideUnprinted(myel& job, int stateBefore, const std::string& reason);
    // While the printer does not answer, the job at the head of the queue
    // carries the server's words why it waits (its status text): clients
    // tell them with the job that waits. Once the printer answers the words
    // go from every waiting job.
    void TellWhyHeadWaits();
    void ForgetWhyJobsWaited();
    // Layers of the current job may lie on the tray: it was sent to the
    // printer in this run, or it continues a job printed before.
    bool PrintedAnything(const myel& job, int stateBefore) const;
    // The current job's tray is being prepared, or has been and its first
    // layer has not gone out yet: the engine reports the job Stopped (2)
    // between the two, which is no stop when none was asked for.
    bool Preparing(const myel& job) const;
    // The current job stopped or failed part way and waits for the operator:
    // the engine holds its tray, but nothing is under way.
    bool Halted(const myel& job) const;
    // No automation client has held the server for the quiet time.
    bool RestartDue();
    // The current job prints, or is prepared for printing.
    bool JobUnderWay() const;
    void FollowPreview();
    // The 3D progress on or off for the current job, leaving the operator's
    // choice as it is kept.
    // `lockWaitMs` < 0: the station's tray lock wait.
    bool Follow3D(bool on, int lockWaitMs = -1);
    // A job starts or restarts without the 3D progress: the preview is
    // closed (its window hides whatever it shows) and the progress off.
    void ClosePreview();
    // The operator's choice to follow jobs in 3D, kept in the station's ini.
    bool Preview3DChosen() const;
    bool IsBitmapJob(const myel& job, int* mode = nullptr);
    void ReadJobFigures(myel& job);
    // After a completed job: the job's alert ("successfully completed"), at
    // once, or by the next server when this one restarts now.
    void CheckRebootAfterJob(const std::string& completed);
    // [Optional] Ready Job Name of the machine ini takes the completed job's
    // title; told now (tellNow) or left for the next server to tell.
    void KeepReadyJobName(const std::string& completed, bool tellNow);
    // Beside the name: 1 when the user was told of that job already.
    static constexpr const char* kReadyJobTold = "Ready Job Told";
    static bool ReadyJobTold(const std::string& machineIni) {
        return platform::profile::GetString(machineIni, "Optional", kReadyJobTold, "") == "1";
    }
    void TrackClients();
    void EndWithError(int slice);
    void RunLoopStep(int status, int slice);
    void UpdateServerStatus();
    // While the current job's tray is prepared, its progress text and
    // percentage (which the server's windows and clients show) follow the
    // engine's; emptied otherwise.
    void UpdatePreparation();

    ServerSettings m_Settings;
    ServerServices m_Services;
    Clock m_Clock;
    jq::CJobNumbers m_Numbers;
    CJobQueue m_Queue;
    CJobQueue m_History;
    myel* m_pCurrentJob = nullptr;
    myel* m_pLastFinishedJob = nullptr;
    int m_nLoadedJobKey = -1;
    // The models of the tray last opened for a build, read before the
    // engine took the scene: while it builds, the job's information
    // answers with these.
    int m_nModelsJobKey = -1;
    std::vector<TrayModelProp> m_BuildModels;
    int64_t m_tDeleteTime = 0;
    bool m_bClosing = false;
    bool m_bEngineNoticeLogged = false;
    bool m_bBusy = false;       // a job's tray is being loaded
    bool m_bPreviewing = false; // the current job is being previewed
    int m_nPreviewState = 0;    // its state before the preview
    bool m_bPreview2D = false;  // the outgoing slices are shown
    bool m_bPreview3D = false;  // the section follows the build
    // The 3D progress is to open as soon as the current job's tray is free:
    // its lock was held (the engine preparing the tray) when it was asked.
    bool m_bOpen3DWhenFree = false;
    int m_nSectionSlice = -1; // the layer the section was shown at last
    // m_nSectionSlice while a continued job's printed part is shown.
    static constexpr int kContinuedPartShown = -2;
    float m_fContinuedHeight = 0; // mm printed before by the job being continued
    // Grams the current job had used before this build of it began: the
    // engine counts from zero at every build, a pause and resume keeps its
    // count, and the job's figure is these plus the engine's.
    float m_afUsedBefore[8] = {};
    float m_fSupportUsedBefore = 0;
    bool m_bRebootPending = false; // a job completed: the server wants to restart
    bool m_bSentToPrinter = false; // the current job has reported printing
    bool m_bJobStopAsked = false;  // the current job was asked to stop
    bool m_bPrinterAway = false;   // jobs wait until the printer answers
    bool m_bRestartOnExit = false;
    bool m_bExitRequested = false;
    bool m_bStopAsked = false;        // the server ends for good: no restart
    bool m_bExitAfterJob = false;     // ends once the job that prints is over
    bool m_bExitQuestionOpen = false; // the operator is asked whether to stop it
    int m_nContSlice = 0;             // the next restart continues from it
    std::string m_sError;             // the engine's last error text
    std::string m_sPrevError;         // the one before (alerts only for a new text)
    std::function<int()> m_LiveClients;
    int m_nLastClients = 0;
    int64_t m_tClientsChanged = 0;
    std::function<void(const std::string&)> m_ServerErrorSink;
    std::function<void(const std::string&)> m_ServerStatusSink;
    std::string m_sServerStatus;
    bool m_bRecovering = false;
    std::string m_sServerError;
    CMaterialFigures m_Figures;
    // Saved states of jobs taken for editing, by key, read back at start-up:
    // the queue file's job record has no room for them.
    std::map<int32_t, int32_t> m_RecoveredSavedStates;
    // Keys of the jobs whose trays the idle estimate has tried: a tray that
    // cannot be estimated is not opened again at every pass.
    std::set<int32_t> m_EstimateTried;
};
