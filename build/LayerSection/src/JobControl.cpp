/*
 * Runs one job at a time, a build, a showing or a slice preview, on its own thread. Starting calls
 * take m_CallMutex, check m_bRunning under m_StateMutex, join the previous thread, apply settings
 * and launch the next one, which ends in RunJob. Where both locks are needed, m_CallMutex comes
 * first. The job thread takes m_StateMutex to report its end, so a caller can wait for it while
 * holding m_CallMutex.
 */
#include "JobControl.h"

#include "EngineProperties.h"
#include "ErrorTexts.h"
#include "TrayScan.h"
#include "report/JobReport.h"

#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <chrono>
#include <strings.h>

namespace {

// Without a global record the address, port and timeouts keep the defaults of JobPrinterSettings.
JobPrinterSettings StationPrinter() {
    JobPrinterSettings printer;
    if (const GlobalProp* global = GetGlobalProp()) {
        printer.address = global->sAddress;
        printer.port = global->iPort;
        printer.link.acknowledgeMs = global->iAckTimeoutMs;
        printer.link.waitMs = global->iWaitTimeoutMs;
        // At least one try: a configured 0 or negative count becomes 1.
        printer.link.maxTry = std::max(1, int(global->iMaxTry));
    }
    printer.link.backupFolder = platform::folders::DataFolder() + "/Embedded CFG Backup";
    printer.link.waitForFirstRequest =
        platform::profile::GetInt(platform::folders::DataFolder() + "/Config/varno.ini", "Protocol",
                                  "WaitforFirstSliceRequest", 0) == 1;
    return printer;
}

} // namespace

CJobControl::CJobControl(CLayerSectionApp& app) : m_App(app), m_Build(app) {}

// Cancel comes first, or the wait would last until the job ended by itself. The join is needed
// even after the job's end, as destroying a joinable std::thread terminates the program.
CJobControl::~CJobControl() {
    m_Build.Cancel();
    std::unique_lock<std::mutex> lock(m_StateMutex);
    m_Ended.wait(lock, [this] { return !m_bRunning; });
    lock.unlock();
    if (m_Thread.joinable())
        m_Thread.join();
}

CJobControl& TheJobControl() {
    static CJobControl control(TheApp());
    return control;
}

void CJobControl::SetPrinter(std::optional<JobPrinterSettings> printer) {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    m_Printer = std::move(printer);
}

// Start repeats this choice instead of calling here: it runs with m_CallMutex held, and locking
// that mutex twice on one thread would deadlock.
JobPrinterSettings CJobControl::Printer() const {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    return m_Printer ? *m_Printer : StationPrinter();
}

void CJobControl::SetSettingsSource(SettingsSource source) {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    m_Settings = std::move(source);
}

void CJobControl::SetProgress(std::function<void(int, int)> progress) {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    m_Progress = std::move(progress);
}

// Start copies the callback into the job's options, so a change made during a job counts from the
// next one.
void CJobControl::SetPacked(std::function<void(int, int, const SliceLayer&)> packed) {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    m_Packed = std::move(packed);
}

bool CJobControl::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_StateMutex);
    return m_bRunning;
}

bool CJobControl::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_StateMutex);
    // A negative timeout counts as 0, which just tests the state. False means the job is still
    // running; it is not stopped.
    return m_Ended.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                            [this] { return !m_bRunning; });
}

// A finished thread stays joinable, and assigning a new std::thread over it would terminate the
// program, so this must come before each launch.
void CJobControl::JoinEnded() {
    // Called with the call lock held and no job running: the thread has
    // ended or is about to return.
    if (m_Thread.joinable())
        m_Thread.join();
}

int CJobControl::Build(const std::string& trayPath, bool showOnly, const std::string& jobName,
                       int jobNumber, const std::string& buildText) {
    // Held until the return, so two callers cannot both find no job running and start one each.
    std::lock_guard<std::mutex> lock(m_CallMutex);
    {
        std::lock_guard<std::mutex> state(m_StateMutex);
        if (m_bRunning) {
            if (showOnly || m_sRunningTray != trayPath)
                return 0;
            // Started again while it pauses: the job goes on.
            if (m_Build.IsPauseRequested())
                m_Build.Resume();
            return 1;
        }
    }
    if (trayPath.empty())
        return 0;
    m_sJobName = jobName;
    m_sBuildText = buildText;
    // The three numbers agree for a fresh build. They must be set before Start, which reads the
    // last two from the members.
    m_nJobNumber = m_nInitialJobNumber = m_nTrayJobNumber = jobNumber;
    return Start(trayPath, 0, showOnly, jobName, jobNumber);
}

int CJobControl::ShowShadow(const std::string& trayPath, int timeoutMs) {
    // Clears the flag on every way out, including the early returns and exceptions.
    struct Showing {
        std::atomic<bool>& flag;
        explicit Showing(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~Showing() { flag = false; }
    } showing(m_bShadow);
    // A preparation under way ends first.
    if (m_App.GetStatus() == kJobPreparing && !WaitIdle(timeoutMs))
        return 0;
    {
        // This block must end before Build below, which takes the same lock. If another caller
        // starts a job in between, Build refuses the showing and returns 0.
        std::lock_guard<std::mutex> lock(m_CallMutex);
        {
            std::lock_guard<std::mutex> state(m_StateMutex);
            if (m_bRunning)
                return 0;
        }
        JoinEnded();
        // What an estimate prepared is not what a shadow shows; a stopped
        // job's tray shows as it is unless its tray or settings changed.
        const int status = m_App.GetStatus();
        if (status == kJobPreparedForEstimate) {
            m_App.FreeTrayResources();
        } else if (status == kJobStopped) {
            ApplyJobSettings(trayPath);
            // A negative result ends the call with an error, 0 frees the tray so that it is
            // prepared anew, and other values keep it. A changed tray counts as 0 without asking
            // for reuse.
            const int reuse = m_App.IsTrayChanged(trayPath) ? 0 : m_App.ReusePreparedTray(trayPath);
            if (reuse < 0) {
                // A model was moved off the tray: the operator places it again.
                m_App.SetError(kErrModelOutsideTray, EngineMessage(402));
                return 0;
            }
            if (reuse == 0)
                m_App.FreeTrayResources();
        }
        m_App.SetEstimateOnly(false);
    }
    if (!Build(trayPath, true, "", 0, ""))
        return 0;
    // The timeout applies to each wait separately, so the call can take about twice timeoutMs.
    // When it runs out, the showing goes on in the background.
    if (!WaitIdle(timeoutMs))
        return 0;
    return m_App.GetStatus() == kJobPreparedForShowing ? 1 : 0;
}

int CJobControl::Continue(const std::string& trayPath, int slice, const std::string& jobName,
                          int jobNumber, int initialJobNumber, int trayJobNumber,
                          const std::string& buildText) {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    {
        std::lock_guard<std::mutex> state(m_StateMutex);
        if (m_bRunning) {
            // A paused job goes on; a running one is left alone.
            if (m_Build.IsPauseRequested()) {
                m_Build.Resume();
                return 1;
            }
            return m_sRunningTray == trayPath ? 1 : 0;
        }
    }
    if (trayPath.empty())
        return 0;
    m_nJobNumber = jobNumber;
    // Starting at slice 0 makes this the first job of the tray: job 12 with initial number 7
    // records 12, while going on at slice 40 keeps 7.
    m_nInitialJobNumber = slice == 0 ? jobNumber : initialJobNumber;
    // 0 stands for no number given, and the job's own number takes its place.
    m_nTrayJobNumber = trayJobNumber != 0 ? trayJobNumber : jobNumber;
    m_sJobName = jobName;
    m_sBuildText = buildText;
    return Start(trayPath, std::max(slice, 0), false, jobName, jobNumber);
}

void CJobControl::Restart(const std::string& trayPath, int jobNumber) {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    {
        std::lock_guard<std::mutex> state(m_StateMutex);
        if (m_bRunning || trayPath.empty())
            return;
    }
    // Name, text and tray number stay from the last Build or Continue: job 12 restarted as 15 has
    // job and initial number 15 but keeps tray number 12.
    m_nJobNumber = m_nInitialJobNumber = jobNumber;
    Start(trayPath, 0, false, m_sJobName, jobNumber);
}

// Call with m_CallMutex held, no job running and the member numbers and build text set.
int CJobControl::Start(const std::string& trayPath, int slice, bool showOnly,
                       const std::string& jobName, int jobNumber) {
    JoinEnded();
    ApplyJobSettings(trayPath);
    TrayBuildOptions options;
    const JobPrinterSettings printer = m_Printer ? *m_Printer : StationPrinter();
    options.address = printer.address;
    options.port = printer.port;
    options.link = printer.link;
    options.jobName = jobName;
    options.jobNumber = jobNumber;
    options.buildText = m_sBuildText;
    options.initialJobNumber = m_nInitialJobNumber;
    options.trayJobNumber = m_nTrayJobNumber;
    options.continueSlice = slice;
    options.progress = m_Progress;
    options.packed = m_Packed;
    // On the build thread, before anything of the job runs.
    options.applySettings = [this](const std::string& tray) { ApplyJobSettings(tray); };
    // The operator's tank reminder lives with the station's machine settings.
    options.reminderIni = platform::folders::DataFolder() + "/Config/varno.ini";
    options.reminderDelivery = PropertiesReportDelivery();
    // Comes before m_bRunning is set, so a Stop or CancelJob that finds this job running acts
    // after the arming, not before it.
    m_Build.Arm();
    // The caller sees the job preparing as soon as this returns.
    m_App.PostJobStatus(kJobPreparing, true);
    {
        std::lock_guard<std::mutex> state(m_StateMutex);
        // Set before the thread exists. Set afterwards, it could overwrite the false of a job that
        // had already ended, and waiters would never wake.
        m_bRunning = true;
        m_sRunningTray = trayPath;
    }
    m_Thread = std::thread(&CJobControl::Run, this, trayPath, showOnly, std::move(options));
    return 1;
}

// Takes no lock: Start, Preview and ShowShadow already hold m_CallMutex, and the build thread's
// call would deadlock with a CancelJob that holds it while waiting for that thread.
void CJobControl::ApplyJobSettings(const std::string& trayPath) {
    EngineSettings settings;
    if (m_Settings) {
        settings = m_Settings(trayPath);
    } else {
        EngineSettings base;
        base.materials = TrayMaterialNames(trayPath);
        settings = LoadEngineSettings(base);
    }
    m_App.ApplySettings(settings);
}

int CJobControl::Preview(const std::string& trayPath, int fromSlice, int step, int delayMs) {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    {
        std::lock_guard<std::mutex> state(m_StateMutex);
        if (m_bRunning)
            return 0;
    }
    if (trayPath.empty())
        return 0;
    JoinEnded();
    ApplyJobSettings(trayPath);
    TrayPreviewOptions options;
    options.fromSlice = fromSlice;
    options.step = step;
    options.delayMs = delayMs;
    options.shown = m_PreviewShown;
    // Evaluated before kJobPreparing is posted below, which replaces the status tested here.
    options.shownTray =
        m_App.GetStatus() == kJobPreparedForShowing && !m_App.IsTrayChanged(trayPath);
    m_Build.Arm();
    m_App.PostJobStatus(kJobPreparing, true);
    {
        std::lock_guard<std::mutex> state(m_StateMutex);
        m_bRunning = true;
        m_sRunningTray = trayPath;
    }
    // Path and options are captured by value because the thread outlives this call. The inner
    // lambda may use references, as RunJob finishes it before returning.
    m_Thread = std::thread(
        [this, trayPath, options] { RunJob([&] { m_Build.Preview(trayPath, options); }); });
    return 1;
}

void CJobControl::SetPreviewPlay(bool play) {
    m_Build.SetPreviewPlay(play);
}

void CJobControl::SetPreviewShown(std::function<void(int, int, const SliceLayer&)> shown) {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    m_PreviewShown = std::move(shown);
}

// A showing goes straight to the app on this thread; m_Build takes part only in a real build.
void CJobControl::Run(std::string trayPath, bool showOnly, TrayBuildOptions options) {
    RunJob([&] {
        if (showOnly) {
            // A prepared tray that has not changed is shown as it is.
            if (!m_App.IsTrayChanged(trayPath) && m_App.ReusePreparedTray(trayPath) == 1)
                m_App.UsePreparedTray(true);
            else
                m_App.PrepareTray(trayPath, true);
        } else
            m_Build.Build(trayPath, options);
    });
}

// Catches everything, since an exception leaving a thread's function terminates the program and
// would also skip the reset of m_bRunning.
void CJobControl::RunJob(const std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& e) {
        m_App.FailJob(kErrPreparationFailed, e.what());
    } catch (...) {
        m_App.FailJob(kErrPreparationFailed, "Error while preprocessing");
    }
    std::lock_guard<std::mutex> state(m_StateMutex);
    // Cleared after the job or its FailJob has returned, so a caller woken from WaitIdle reads the
    // status the job left.
    m_bRunning = false;
    m_sRunningTray.clear();
    m_Ended.notify_all();
}

// Only requests the stop and does not wait for it; CancelJob waits.
void CJobControl::Stop() {
    if (IsRunning())
        m_Build.Stop();
    else
        m_App.PostJobStatus(kJobReportAgain, true);
}

void CJobControl::Pause() {
    if (IsRunning())
        m_Build.Pause();
}

int CJobControl::CancelJob() {
    std::lock_guard<std::mutex> lock(m_CallMutex);
    bool inBuild = false;
    // Read before the cancel, which changes the status; the trace below needs the state the call
    // found.
    const bool preparing = m_App.GetStatus() == kJobPreparing;
    if (preparing)
        m_App.Log().TraceLog("Cancel job Prep: INIT");
    {
        std::unique_lock<std::mutex> state(m_StateMutex);
        if (m_bRunning) {
            if (!preparing)
                m_App.Log().TraceLog("Wait for the Job to be stopped");
            inBuild = true;
            // Called under m_StateMutex, so the job cannot be marked as ended between the test and
            // the cancel. The wait below releases the mutex so that RunJob can finish.
            m_Build.Cancel();
            // Held models go on and see the cancel, as they see a stop.
            m_App.HoldPreparation(-1);
            // The stop request wakes every wait of the build thread; it ends
            // the job with the printer and returns.
            m_Ended.wait(state, [this] { return !m_bRunning; });
        }
    }
    JoinEnded();
    // A cancelled preparation ends with the job freed (9) or in error (6).
    if (preparing && (m_App.GetStatus() == kJobNone || m_App.GetStatus() == kJobError))
        m_App.Log().TraceLog("Cancel job Prep: SUCCESS");
    // A tray left by a job that ended earlier is freed too, and the call then returns 1 although
    // nothing was running.
    if (m_App.NumberOfSlices() > 0) {
        inBuild = true;
        m_App.Log().TraceLog("Free Resources INIT");
        m_App.FreeTrayResources();
        m_App.Log().TraceLog("Free Resources OK");
    } else if (!inBuild) {
        m_App.Log().TraceLog("Job not in build");
    }
    m_App.PostJobStatus(kJobNone, true);
    return inBuild ? 1 : 0;
}
