// The build run loop of the server core: it follows the build engine's
// status, moves the current job through its states, reports (log lines,
// sounds, desktop alerts, the build report), keeps the queue file current and
// starts the next ready job. Main thread only, like the rest of CTestApp.
#include "TestApp.h"
#include "jq/TrayLock.h"

#include "jq/JobStates.h"
#include "platform/Format.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace jq;

namespace {

// The running job was deleted less than this many seconds ago: the next one
// waits (the engine lets go of a job in its own time).
constexpr int64_t kJobDelay = 2;

const std::string kAlertPad = std::string(40, ' ') + "\r\n";

// The engine counts material by the printer's tanks: a job of one material
// on a printer that holds several has the heads' purges (and a packet's
// spread) booked on every tank. The job's record keeps one figure per model
// material it names, in its own order: what the further tanks took is its
// first material's.
void BookOnJobMaterials(const myel& job, const float channels[8], float slots[8]) {
    int named = 0;
    std::size_t at = 0;
    while (at <= job.sResin.size()) {
        const std::size_t comma = std::min(job.sResin.find(',', at), job.sResin.size());
        if (job.sResin.find_first_not_of(" \t", at) < comma)
            ++named;
        at = comma + 1;
    }
    // A record that names no material yet keeps the tanks' order.
    const int kept = named == 0 ? 8 : std::min(named, 8);
    for (int i = 0; i < 8; ++i)
        slots[i] = i < kept ? channels[i] : 0.0f;
    for (int i = kept; i < 8; ++i)
        slots[0] += channels[i];
}

// The operator's message when a bitmap series cannot be started.
constexpr const char* kImportBitmapsError =
    "Import Bitmaps error.\nThe job description contain invalid parameter(s).";

bool Active(int state) {
    return state == kStateBuilding || state == kStatePaused || state == kStateStopping;
}

} // namespace

void CTestApp::Alert(const std::string& sound, const std::string& text, int timeMs) {
    if (!sound.empty())
        m_Services.alerts->PlaySounfFile(sound);
    m_Services.alerts->SetDesktopAlert(text, "", timeMs);
}

void CTestApp::AlertCompleted(const std::string& title) {
    Alert("JQ_Printing Completed.WAV",
          kAlertPad + platform::format::Format("Job %s successfully completed", title.c_str()),
          5000);
}

void CTestApp::TrackClients() {
    const int live = m_LiveClients ? m_LiveClients() : 0;
    if (m_tClientsChanged == 0 || live != m_nLastClients) {
        m_nLastClients = live;
        m_tClientsChanged = Now();
    }
}

bool CTestApp::IsBitmapJob(const myel& job, int* mode) {
    int m = 0;
    const bool bitmap = m_Services.engine->IsImportBitmapsFile(job.sPkgFilePath, m);
    if (mode)
        *mode = m;
    return bitmap;
}

// Slice count, tray height and, when the engine knows one, the build time.
void CTestApp::ReadJobFigures(myel& job) {
    IBuildEngine& engine = *m_Services.engine;
    job.iNumSlices = engine.GetNumOfSlices();
    job.fHeight = engine.GetTrayHeight();
    const int time = engine.GetTimeTillSlice(job.iNumSlices);
    if (time > 0)
        job.iTime = time;
}

int CTestApp::SendJobReport() {
    if (!m_pCurrentJob || m_pCurrentJob->bFlags == kFlagPacked)
        return 0;
    // The tray picture lies beside the package under the same name.
    std::string picture = m_pCurrentJob->sPkgFilePath;
    const std::size_t dot = picture.rfind('.');
    if (dot != std::string::npos && picture.find('/', dot) == std::string::npos)
        picture.erase(dot + 1);
    else
        picture += ".";
    picture += "bmp";
    try {
        return m_Services.engine->SendReport(picture);
    } catch (...) {
        Log("MAPI error!");
        return 0;
    }
}

// --- job operations ------------------------------------------------------

void CTestApp::StopCurrent() {
    if (!m_pCurrentJob)
        return;
    m_sError.clear();
    m_sPrevError.clear();
    Log("Stopped " + JobText(*m_pCurrentJob));
    m_bJobStopAsked = true;
    m_Services.engine->Stop();
}

void CTestApp::PauseCurrent() {
    if (!m_pCurrentJob)
        return;
    m_sError.clear();
    m_sPrevError.clear();
    Log("Pause requested: " + JobText(*m_pCurrentJob));
    m_Services.engine->Pause();
}

void CTestApp::CancelCurrent() {
    // The engine lets the job go, whatever became of it. The log tells a job
    // given up; a completed job was told "Completed", and a second line
    // calling it "Canceled" would read as a print that did not finish.
    if (m_pCurrentJob && m_pCurrentJob->iState != kStateCompleted)
        Log("Canceled " + JobText(*m_pCurrentJob));
    m_Services.engine->CancelJob();
    m_pCurrentJob = nullptr;
}

bool CTestApp::ScheduleJob(int number, int64_t start) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job || job->iState == kStateEditing || Active(job->iState) ||
        job->iState == kStatePreprocessing)
        return false;
    if (job == m_pCurrentJob)
        CancelCurrent();
    if (start > 0) {
        job->tStart = start;
        job->iState = kStateOnSchedule;
    } else if (job->iState == kStateOnSchedule) {
        job->tStart = 0;
        job->iState = kStateWaiting;
    }
    SaveState();
    return true;
}

bool CTestApp::MarkWaiting(int number) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job || job->iState == kStateEditing || Active(job->iState) ||
        job->iState == kStatePreprocessing)
        return false;
    if (job == m_pCurrentJob)
        CancelCurrent();
    job->iState = kStateWaiting;
    SaveState();
    return true;
}

int CTestApp::PreviewJob(int number, int fromSlice, int step, int delayMs) {
    myel* job = m_Queue.GetJobFromId(number);
    // Only a job that is not being built, and only when no other job is.
    if (!job || m_bPreviewing || m_bBusy ||
        (job->iState != kStateStopped && job->iState != kStateCompleted &&
         job->iState != kStateError) ||
        (m_pCurrentJob && m_pCurrentJob != job))
        return 0;
    IBuildEngine& engine = *m_Services.engine;
    if (engine.IsPrinting())
        return 0;
    CTrayLock lock(m_Settings.trayLockFile);
    if (!lock.Acquire(std::chrono::milliseconds(m_Settings.trayLockWaitMs)))
        return 0;
    const int before = job->iState;
    if (!OpenTrayOfJob(*job))
        return 0;
    if (m_pCurrentJob || engine.InBuild())
        CancelCurrent();
    step = std::clamp(step, 1, 100);
    delayMs = std::clamp(delayMs, 0, 10000);
    if (IsBitmapJob(*job)) {
        if (!engine.ImportBitmapsFile(job->sText1, job->sPkgFilePath, 0, 1))
            return -8;
    } else if (!engine.PreviewRun(std::max(fromSlice, 0), step, delayMs)) {
        return 0;
    }
    Log("Preview " + JobText(*job));
    m_pCurrentJob = job;
    m_nPreviewState = before;
    m_bPreviewing = true;
    job->iState = kStatePreprocessing;
    // The operator who follows builds in 3D follows the previewed layers the
    // same way; the tray is read while its lock is still held.
    if (!IsBitmapJob(*job) && Preview3DChosen()) {
        m_nSectionSlice = -1;
        m_bPreview3D = m_Services.preview->Open(job->sPkgFilePath, job->sTitle);
        engine.SetPreview(m_bPreview2D, m_bPreview3D);
    }
    SaveState();
    return 1;
}

bool CTestApp::Preview3DChosen() const {
    return platform::profile::GetString(m_Settings.IniFile(), "JobManager", "Preview3D", "0") ==
           "1";
}

namespace run_loop {
// The height a job's layers reached: its share of the slices of its tray's
// height; -1 without a slice count or a height.
double SliceHeight(const myel& job, int slice) {
    if (job.iNumSlices <= 0 || !(job.fHeight > 0) || slice <= 0)
        return -1;
    return double(job.fHeight) * std::min(slice, job.iNumSlices) / job.iNumSlices;
}
} // namespace run_loop

double CTestApp::ReviewReadyHeight(const myel& job) const {
    using run_loop::SliceHeight;
    // A build under way, or one halted with its part on the tray (stopped
    // or failed after layers reached the printer).
    const int state = job.iState;
    const bool started = state == kStateBuilding || state == kStatePaused ||
                         state == kStateStopping || state == kStateStopped ||
                         state == kStateError || state == kStateError10;
    double ready = started ? SliceHeight(job, job.iCurSlice) : -1;
    if (ready < 0 && (state == kStateBuilding || state == kStatePaused))
        ready = 0;
    // A job continued from a layer, at the head of the queue: the part it
    // printed before stands on the tray. The current job's slice count is
    // counted anew by its build, so the height taken at its continue holds
    // meanwhile; another's is its share of the slices it was continued from.
    if (job.iContSlice > 0 && m_Queue.GetHead() == &job) {
        const double continued = &job == m_pCurrentJob && m_fContinuedHeight > 0
                                     ? double(m_fContinuedHeight)
                                     : SliceHeight(job, job.iContSlice);
        ready = std::max(ready, continued);
    }
    return ready;
}

std::string CTestApp::ReviewJob(int number, double* readyMm) {
    if (readyMm)
        *readyMm = -1;
    myel* job = m_Queue.GetJobFromId(number);
    const bool queued = job != nullptr;
    if (!job)
        job = m_History.GetJobFromId(number);
    if (!job || job->iState == kStateEditing || m_bBusy || IsBitmapJob(*job))
        return {};
    if (job->bFlags & kFlagPacked) {
        CTrayLock lock(m_Settings.trayLockFile);
        if (!lock.Acquire(std::chrono::milliseconds(m_Settings.trayLockWaitMs)))
            return {};
        const int state = job->iState;
        m_bBusy = true;
        const bool unpacked = UnpackJob(*job, state);
        m_bBusy = false;
        job->iState = state;
        if (!unpacked) {
            Log("Can't unpack file: " + job->sPkgFilePath);
            return {};
        }
        if (queued)
            SaveState();
        else
            SaveHistory();
    }
    std::error_code ec;
    if (!fs::is_regular_file(job->sPkgFilePath, ec))
        return {};
    Log("Review " + JobText(*job));
    if (readyMm && queued)
        *readyMm = ReviewReadyHeight(*job);
    return job->sPkgFilePath;
}

void CTestApp::TakeEstimate(myel& job, int time, const float model[8], float support, int slices,
                            float height, int jobType) {
    job.iTime = time;
    BookOnJobMaterials(job, model, job.afModelCmptn);
    job.fSpprtCmptn = support;
    job.iNumSlices = slices;
    job.fHeight = height;
    // The figures are those of one printing mode: the job shows and keeps
    // that mode, the one its build takes, not the one its sender guessed (a
    // sender that reads no tray sends 0; a packed tray's own type is not
    // read before it is unpacked).
    if (jobType >= 0 && jobType <= 255)
        job.iMode = uint8_t(jobType);
}

bool CTestApp::EstimateJob(int number) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job || job->iState == kStateEditing || job->iState == kStateStopping || m_bPreviewing ||
        m_bBusy || IsBitmapJob(*job))
        return false;
    // Only while no other job is being built: a current job that ended
    // Stopped or in Error is let go, any other one is left alone.
    if (m_pCurrentJob && m_pCurrentJob != job && m_pCurrentJob->iState != kStateStopped &&
        m_pCurrentJob->iState != kStateError)
        return false;
    if (m_pCurrentJob == job && (Active(job->iState) || job->iState == kStatePreprocessing))
        return false;
    IBuildEngine& engine = *m_Services.engine;
    if (engine.IsPrinting())
        return false;
    CTrayLock lock(m_Settings.trayLockFile);
    if (!lock.Acquire(std::chrono::milliseconds(m_Settings.trayLockWaitMs))) {
        Log("Wait4VxStExits: " + lock.Error() + "; " + JobText(*job) + " is not estimated");
        return false;
    }
    const int before = job->iState;
    if (!OpenTrayOfJob(*job))
        return false;
    if (m_pCurrentJob || engine.InBuild())
        CancelCurrent();
    // It stays the current job: nothing else starts by itself until the
    // operator starts, stops or deletes it.
    m_pCurrentJob = job;
    job->iState = kStatePreprocessing;
    float model[8] = {}, support = 0, height = 0;
    int slices = 0, jobType = -1;
    const int time = engine.Estimate(model, support, slices, height, jobType);
    job->iState = before;
    if (time > 0) {
        TakeEstimate(*job, time, model, support, slices, height, jobType);
        Log("Estimated " + JobText(*job));
    } else {
        Log(JobText(*job) + " could not be estimated: " + engine.GetError());
    }
    SaveState();
    return time > 0;
}

bool CTestApp::Halted(const myel& job) const {
    return (job.iState == kStateStopped || job.iState == kStateError ||
            job.iState == kStateError10) &&
           !Preparing(job);
}

bool CTestApp::EstimateArrivedJob() {
    IBuildEngine& engine = *m_Services.engine;
    // A job stopped part way stays current (and the engine keeps its tray)
    // until the operator acts; nothing is under way meanwhile.
    const bool halted = m_pCurrentJob && Halted(*m_pCurrentJob);
    if ((m_pCurrentJob && !halted) || m_bBusy || m_bPreviewing || m_bClosing || m_bExitRequested ||
        (!halted && engine.InBuild()) || engine.IsPrinting())
        return false;
    for (const auto& item : m_Queue.Items()) {
        myel& job = *item;
        if (&job == m_pCurrentJob || job.iTime != 0 || m_EstimateTried.count(job.iStartNumber) != 0)
            continue;
        // Jobs that wait for their turn or for the operator; not one taken
        // for editing or being unpacked.
        if (job.iState != kStateWaiting && job.iState != kStateOnSchedule &&
            job.iState != kStateStopped)
            continue;
        if (IsBitmapJob(job)) {
            m_EstimateTried.insert(job.iStartNumber);
            continue;
        }
        CTrayLock lock(m_Settings.trayLockFile);
        if (!lock.Acquire(std::chrono::milliseconds(m_Settings.trayLockWaitMs)))
            return false; // the tray application is closing a tray: later
        if (halted) {
            // The halted job is let go, as after a restart of the server: a
            // restart or resume of it opens its tray again. The estimate
            // comes once the engine has let go (a later step).
            CancelCurrent();
            return false;
        }
        m_EstimateTried.insert(job.iStartNumber);
        if ((job.bFlags & kFlagPacked) && !UnpackKeepingState(job)) {
            Log(JobText(job) + " could not be estimated: can't unpack file: " + job.sPkgFilePath);
            return false;
        }
        std::error_code ec;
        if (!fs::is_regular_file(job.sPkgFilePath, ec) ||
            !engine.OpenDocumentFile(job.sPkgFilePath, job.sTitle)) {
            Log(JobText(job) + " could not be estimated: not a tray: " + job.sPkgFilePath);
            SaveState();
            return false;
        }
        // The engine's tray is this one now: a job started or restarted
        // later opens its own again.
        m_nLoadedJobKey = job.iStartNumber;
        float model[8] = {}, support = 0, height = 0;
        int slices = 0, jobType = -1;
        const int time = engine.Estimate(model, support, slices, height, jobType);
        if (time < 0) {
            // The engine is still letting a job go: tried again later.
            m_EstimateTried.erase(job.iStartNumber);
            return false;
        }
        if (time == 0) {
            Log(JobText(job) + " could not be estimated: " + engine.GetError());
            SaveState();
            return false;
        }
        TakeEstimate(job, time, model, support, slices, height, jobType);
        Log("Estimated " + JobText(job));
        SaveState();
        return true;
    }
    return false;
}

bool CTestApp::SetPreview2D(bool on) {
    m_bPreview2D = on;
    platform::profile::WriteString(m_Settings.IniFile(), "JobManager", "Preview2D", on ? "1" : "0");
    m_Services.engine->SetPreview(m_bPreview2D, m_bPreview3D);
    return m_bPreview2D;
}

bool CTestApp::SetPreview3D(bool on) {
    Follow3D(on);
    platform::profile::WriteString(m_Settings.IniFile(), "JobManager", "Preview3D",
                                   m_bPreview3D ? "1" : "0");
    return m_bPreview3D;
}

void CTestApp::ClosePreview() {
    if (m_bPreview3D)
        Follow3D(false);
    else
        m_Services.preview->Close();
}

bool CTestApp::Follow3D(bool on, int lockWaitMs) {
    m_bOpen3DWhenFree = false;
    myel* job = m_pCurrentJob;
    // (A preview run is followed only from its start: the tray is not read
    // again while the engine runs through it.)
    if (!job || IsBitmapJob(*job) || (m_bPreviewing && !m_bPreview3D))
        on = false;
    if (on != m_bPreview3D) {
        if (on) {
            // The tray is read again for the preview, as for every load of a
            // job's tray.
            CTrayLock lock(m_Settings.trayLockFile);
            const bool locked = lock.Acquire(
                std::chrono::milliseconds(lockWaitMs < 0 ? m_Settings.trayLockWaitMs : lockWaitMs));
            // A tray held longer than the wait (a slow machine preparing a
            // large tray) is opened later, not never.
            m_bOpen3DWhenFree = !locked;
            on = locked && m_Services.preview->Open(job->sPkgFilePath, job->sTitle);
            m_nSectionSlice = -1;
        } else {
            m_Services.preview->Close();
        }
        m_bPreview3D = on;
    }
    m_Services.engine->SetPreview(m_bPreview2D, m_bPreview3D);
    FollowSection();
    return m_bPreview3D;
}

void CTestApp::OpenWaiting3D() {
    if (!m_bOpen3DWhenFree || m_bPreview3D)
        return;
    const myel* job = m_pCurrentJob;
    const bool building =
        job && !m_bPreviewing &&
        (job->iState == kStateBuilding || job->iState == kStatePaused || Preparing(*job)) &&
        Preview3DChosen();
    if (!building) {
        m_bOpen3DWhenFree = false;
        return;
    }
    // Asked at every step: a short look at the lock, not the station's wait.
    Follow3D(true, 50);
}

void CTestApp::FollowSection() {
    if (!m_bPreview3D)
        return;
    IBuildEngine& engine = *m_Services.engine;
    const myel* job = m_pCurrentJob;
    // (Not ended by the Stopped the engine reports between the tray's
    // preparation and the first layer: the progress a job started with
    // would be gone for the rest of its build.)
    const bool building =
        job && (m_bPreviewing || job->iState == kStateBuilding || job->iState == kStatePaused ||
                job->iState == kStateStopping || Preparing(*job));
    if (!building) {
        m_bPreview3D = false;
        m_Services.preview->Close();
        engine.SetPreview(m_bPreview2D, false);
        return;
    }
    int slice = job->iCurSlice;
    if (m_bPreviewing) {
        // A preview run reports no slices to the job: the layer it shows is
        // the engine's own, and only once it shows layers (before, the
        // engine's slice is a former job's).
        if (engine.GetStatus() != 0)
            return;
        slice = engine.GetCurrSlice();
    } else if (Preparing(*job)) {
        // A job continued from a layer: its printed part stands built (in the
        // ready colour) from the start, not only once its layers go out.
        if (job->iContSlice > 0 && m_fContinuedHeight > 0 &&
            m_nSectionSlice != kContinuedPartShown) {
            m_nSectionSlice = kContinuedPartShown;
            m_Services.preview->ShowSection(m_fContinuedHeight, true);
        }
        return;
    }
    const int layers = engine.GetNumOfSlices();
    if (layers <= 0 || slice < 0)
        return;
    const float thickness = engine.GetTrayHeight() / float(layers);
    if (!(thickness > 0))
        return;
    // The section moves by half a millimetre, and to the last layer.
    const int step = std::max(1, int(0.5f / thickness));
    if (m_nSectionSlice >= 0 && slice >= m_nSectionSlice && slice - m_nSectionSlice < step &&
        slice != layers - 1)
        return;
    if (slice == m_nSectionSlice)
        return;
    m_nSectionSlice = slice;
    m_Services.preview->ShowSection(thickness * float(slice + 1), true);
}

bool CTestApp::PreviewPlay(int play) {
    if (!m_bPreviewing)
        return false;
    if (play == 2)
        m_Services.engine->Stop();
    else
        m_Services.engine->SetPreviewPlay(play != 0);
    return true;
}

// While a preview runs the run loop only waits for its end; the job is then
// Stopped (in Error when the run failed) and waits for the operator.
void CTestApp::FollowPreview() {
    IBuildEngine& engine = *m_Services.engine;
    const int s = engine.GetStatus();
    // (Status 2 passes between the preparation and the first layer.)
    if (engine.InBuild() && s != 7)
        return;
    m_bPreviewing = false;
    engine.SetPreviewPlay(true);
    // The 3D progress of the run ends with it.
    if (m_bPreview3D)
        ClosePreview();
    if (m_pCurrentJob) {
        m_pCurrentJob->iState = s == 6 ? kStateError : kStateStopped;
        const std::string error = s == 6 ? engine.GetError() : std::string();
        Log("Preview ended " + JobText(*m_pCurrentJob) + (error.empty() ? "" : ": " + error));
    }
    // The run printed nothing: the engine lets its tray go without a
    // "Canceled" line for a job that was only looked at.
    engine.CancelJob();
    m_pCurrentJob = nullptr;
    SaveState();
}

bool CTestApp::ContinueCurrent(int fromSlice, const std::string& title, int number, int startNumber,
                               int firstNumber, const std::string& sender) {
    m_sError.clear();
    m_sPrevError.clear();
    if (m_pCurrentJob)
        m_Services.engine->SetReportInfo(m_pCurrentJob->pReportInfo.get());
    const bool continued =
        m_Services.engine->Continue(fromSlice, title, number, startNumber, firstNumber, sender);
    if (continued && m_bPreview3D) {
        // The progress shows again where the build stands: a review meanwhile
        // may have taken the preview's window.
        m_nSectionSlice = -1;
        FollowSection();
    }
    return continued;
}

void CTestApp::StopForExit() {
    myel* job = m_pCurrentJob;
    if (!job)
        return;
    if (job->iState == kStateBuilding || job->iState == kStatePaused ||
        job->iState == kStatePreprocessing || job->iState == kStateStopping) {
        const bool printed = PrintedAnything(*job, job->iState);
        StopCurrent();
        if (printed) {
            // Kept as stopped at the slice it reached; a restart resumes from it.
            job->iState = kStateStopped;
            if (job->tEnd <= 0)
                job->tEnd = Now();
        } else {
            // Nothing of it reached the printer (still being prepared, or
            // waiting for a printer that does not answer): the next server
            // starts it from its first layer by itself. Stopped, it would
            // hold the queue for the operator over a tray with nothing on it.
            job->iState = kStateWaiting;
            job->iCurSlice = 0;
            job->iSpare = 0;
            job->tEnd = 0;
        }
    }
    m_Services.engine->CancelJob();
    m_pCurrentJob = nullptr;
    SaveState();
}

void CTestApp::FailStart(myel& job, const std::string& reason) {
    if (&job == m_pCurrentJob)
        m_pCurrentJob = nullptr;
    if (job.iStartNumber == m_nLoadedJobKey)
        m_nLoadedJobKey = -1;
    job.iState = kStateError;
    job.sText3 = reason; // the failure, for the lists and the job's information
    if (job.tEnd <= 0)
        job.tEnd = Now();
    SetServerError(reason);
    if (m_Settings.restricted) {
        // One job at a time and no history: it stays in view, in Error,
        // and nothing waits behind it.
        Log(JobText(job) + ": " + reason);
        SaveState();
        return;
    }
    Log(JobText(job) + ": " + reason + "; moved to the history with its files");
    // Nothing of it reached the printer, so nothing waits on the tray for
    // the operator: the queue goes on. The history keeps it (and its
    // package) for a reprint once the cause is mended.
    DeleteJob(job.iStartNumber, true);
}

bool CTestApp::Preparing(const myel& job) const {
    return job.iState == kStatePreprocessing ||
           (job.iState == kStateStopped && &job == m_pCurrentJob && !m_bSentToPrinter &&
            !m_bJobStopAsked);
}

bool CTestApp::PrintedAnything(const myel& job, int stateBefore) const {
    return m_bSentToPrinter || job.iContSlice > 0 || Active(stateBefore);
}

bool CTestApp::SetAsideUnprinted(myel& job, int stateBefore, const std::string& reason) {
    if (PrintedAnything(job, stateBefore))
        return false;
    IBuildEngine& engine = *m_Services.engine;
    const bool unreachable = engine.PrinterUnreachable();
    if (&job == m_pCurrentJob) {
        engine.CancelJob();
        m_pCurrentJob = nullptr;
    }
    if (!unreachable) {
        FailStart(job, reason);
        return true;
    }
    // A printer that is off or away is no fault of the job: it starts again
    // once the printer answers.
    job.iState = kStateWaiting;
    job.iCurSlice = 0;
    job.iSpare = 0;
    job.tEnd = 0;
    job.sText3 = reason;
    m_bPrinterAway = true;
    Log(JobText(job) + " waits: the printer does not answer (" + reason + ")");
    SetServerError(reason);
    SaveState();
    return true;
}

void CTestApp::TellWhyHeadWaits() {
    // Another job may have come to the head meanwhile (moved there, or one
    // queued again with the text of its last failure): it waits for the
    // same printer.
    myel* head = m_Queue.GetHead();
    if (head && head->iState == kStateWaiting && !ServerError().empty())
        head->sText3 = ServerError();
}

void CTestApp::ForgetWhyJobsWaited() {
    for (const auto& job : m_Queue.Items())
        if (job->iState == kStateWaiting && job->sText3 == ServerError())
            job->sText3.clear();
}

bool CTestApp::OpenTrayOfJob(myel& job) {
    if (m_bBusy)
        return false;
    if (IsBitmapJob(job)) {
        // A bitmap series has no tray: the engine reads its description.
        m_nLoadedJobKey = job.iStartNumber;
        return true;
    }
    m_bBusy = true;
    if ((job.bFlags & kFlagPacked) && !UnpackJob(job)) {
        m_bBusy = false;
        // Kept, with its package: the failure may pass (a disk that was
        // full, a share that was away); the operator restarts or deletes it.
        const std::string text = "Can't unpack file: " + job.sPkgFilePath;
        FailStart(job, text);
        m_Services.prompts->Tell(text);
        return false;
    }
    std::error_code ec;
    // Read now: once the engine builds, the scene is its own.
    m_nModelsJobKey = -1;
    m_BuildModels.clear();
    if (fs::is_regular_file(job.sPkgFilePath, ec) &&
        m_Services.engine->GetJobProperties(job.sPkgFilePath, m_BuildModels))
        m_nModelsJobKey = job.iStartNumber;
    if (!fs::is_regular_file(job.sPkgFilePath, ec) ||
        !m_Services.engine->OpenDocumentFile(job.sPkgFilePath, job.sTitle)) {
        m_bBusy = false;
        const std::string text = "Bad Job " + job.sPkgFilePath;
        FailStart(job, text);
        m_Services.prompts->Tell(text);
        return false;
    }
    m_nLoadedJobKey = job.iStartNumber;
    m_bBusy = false;
    return true;
}

bool CTestApp::StartJob(myel& job) {
    IBuildEngine& engine = *m_Services.engine;
    m_Queue.MoveToHead(&job);
    job.iState = kStateWaiting;
    job.tStart = Now();
    CTrayLock lock(m_Settings.trayLockFile);
    if (!lock.Acquire(std::chrono::milliseconds(m_Settings.trayLockWaitMs))) {
        // The tray application is still closing a tray: tried again later.
        Log("Wait4VxStExits: " + lock.Error() + "; " + JobText(job) + " waits");
        return true;
    }
    if (!OpenTrayOfJob(job))
        return false;
    std::string unestimated;
    switch (EstimateForBuild(job, unestimated)) {
    case -1:
        // The engine is still letting the job before go: this pass ends,
        // the job waits at the head for the next one.
        return true;
    case 0:
        FailStart(job, "could not be estimated" + (unestimated.empty() ? "" : ": " + unestimated));
        return false;
    default:
        break;
    }
    m_pCurrentJob = &job;
    job.sText3.clear(); // an earlier failure's text
    m_bSentToPrinter = false;
    m_bJobStopAsked = false;
    job.iState = kStatePreprocessing;
    job.iNumSlices = 0;
    job.iCurSlice = 0;
    job.iContSlice = 0;
    job.iSpare = 0; // nothing left over from an earlier run
    KeepUsedBefore(job, true);
    int64_t times[4];
    engine.GetStatisticTimes(times);
    job.tStat1 = times[1];
    job.tStat3 = times[2];
    job.tStat2 = times[3];
    m_sError.clear();
    m_sPrevError.clear();
    SaveState();
    if (IsBitmapJob(job)) {
        if (!engine.ImportBitmapsFile(job.sText1, job.sPkgFilePath, 0, 0)) {
            FailStart(job, kImportBitmapsError);
            m_Services.prompts->Tell(kImportBitmapsError);
            return false;
        }
        return true;
    }
    engine.SetReportInfo(job.pReportInfo.get());
    if (!engine.Build(job.sTitle, job.iJobNumber, job.sOwner)) {
        const std::string error = engine.GetError();
        FailStart(job, "the build did not start" + (error.empty() ? "" : ": " + error));
        return false;
    }
    return true;
}

void CTestApp::PickNextJob() {
    // Starting moves the job to the head: walk a copy of the order.
    std::vector<myel*> order;
    for (const auto& job : m_Queue.Items())
        order.push_back(job.get());
    for (myel* job : order) {
        if (m_Queue.Find(job) == m_Queue.Items().end())
            continue;
        switch (job->iState) {
        case kStateEditing:
        case kStateUnpacking:
        case kStateError:
        case kStateStopped:
            // Waits for the operator (or the edit) before anything behind it.
            return;
        case kStateOnSchedule:
            if (job->tStart > Now())
                continue;
            [[fallthrough]];
        case kStateWaiting:
            if (m_tDeleteTime != 0 && Now() - m_tDeleteTime < kJobDelay)
                return;
            m_tDeleteTime = 0;
            if (StartJob(*job)) {
                // The operator who follows builds in 3D sees this one too,
                // once its tray is free of the start's lock.
                if (m_pCurrentJob == job && !m_bPreview3D && Preview3DChosen())
                    Follow3D(true);
                else if (m_pCurrentJob == job && !m_bPreview3D)
                    ClosePreview();
                return;
            }
            continue;
        default:
            continue;
        }
    }
}

void CTestApp::RestartJob(myel& job) {
    const bool resuming = m_nContSlice > 0 || job.iState == kStatePaused;
    Log((resuming ? "Resumed " : "Restarted ") + JobText(job));
    if (job.iState == kStatePaused && &job == m_pCurrentJob) {
        ContinueCurrent(0, job.sTitle, 0, 0, 0, "");
        job.iContSlice = 0;
        return;
    }
    if (m_pCurrentJob)
        CancelCurrent();
    if (&job == m_pLastFinishedJob)
        m_pLastFinishedJob = nullptr;
    if (m_nLoadedJobKey != job.iStartNumber) {
        CTrayLock lock(m_Settings.trayLockFile);
        if (!lock.Acquire(std::chrono::milliseconds(m_Settings.trayLockWaitMs))) {
            Log("Wait4VxStExits: " + lock.Error() + "; " + JobText(job) + " is not restarted");
            return;
        }
        if (!OpenTrayOfJob(job))
            return;
    }
    // Resumed or restarted, it goes on with its estimate, as it started.
    std::string unestimated;
    const int estimated = EstimateForBuild(job, unestimated);
    if (estimated < 0) {
        Log(JobText(job) + " is not restarted: the engine is still letting the job before go");
        return;
    }
    if (estimated == 0) {
        const std::string reason =
            "could not be estimated" + (unestimated.empty() ? "" : ": " + unestimated);
        Log(JobText(job) + ": " + reason);
        SetServerError(reason);
        job.iState = kStateError;
        job.sText3 = reason;
        m_nContSlice = 0;
        SaveState();
        return;
    }
    m_pCurrentJob = &job;
    job.sText3.clear(); // an earlier failure's text
    m_bSentToPrinter = false;
    m_bJobStopAsked = false;
    // What the job printed before, by its last build's layers: the 3D
    // progress shows it as built while the tray is prepared again.
    m_fContinuedHeight = m_nContSlice > 0 && job.iNumSlices > 0 && job.fHeight > 0
                             ? job.fHeight / float(job.iNumSlices) * float(m_nContSlice)
                             : 0.0f;
    m_nSectionSlice = -1;
    job.iState = kStatePreprocessing;
    job.iNumSlices = 0;
    job.iCurSlice = 0;
    job.iContSlice = m_nContSlice;
    job.iSpare = 0;
    KeepUsedBefore(job, !resuming);
    // A fresh number from the counter (never the clock: two restarts in one
    // second would share it).
    if (const int32_t fresh = NewNumber(); fresh != 0) {
        job.iJobNumber = fresh;
        if (!resuming)
            job.iStartNumber = fresh;
    }
    m_nLoadedJobKey = job.iStartNumber;
    bool started;
    if (IsBitmapJob(job)) {
        started =
            m_Services.engine->ImportBitmapsFile(job.sText1, job.sPkgFilePath, job.iContSlice, 0);
        if (!started) {
            Log(JobText(job) + ": " + kImportBitmapsError);
            SetServerError(kImportBitmapsError);
            m_Services.prompts->Tell(kImportBitmapsError);
        }
    } else {
        started = ContinueCurrent(job.iContSlice, job.sTitle, job.iJobNumber, job.iStartNumber,
                                  job.iFirstNumber, job.sOwner);
        if (started)
            ClosePreview();
        if (!started) {
            const std::string error = m_Services.engine->GetError();
            Log(JobText(job) + ": the build did not start" + (error.empty() ? "" : ": " + error));
            SetServerError(error);
        }
    }
    if (!started) {
        job.iState = kStateError;
        job.sText3 = ServerError().empty() ? "the build did not start" : ServerError();
        m_pCurrentJob = nullptr;
    }
    m_nContSlice = 0;
    SaveState();
}

void CTestApp::KeepUsedBefore(myel& job, bool fromFirstLayer) {
    // A build from the first layer lays the whole tray anew: what an earlier
    // run of the job used (a reprint from the history, a restart) is not
    // counted again. A continued build adds its own to what was used before.
    if (fromFirstLayer) {
        for (float& used : job.afActModelCmptn)
            used = 0;
        job.fActSpprtCmptn = 0;
    }
    for (int i = 0; i < 8; ++i)
        m_afUsedBefore[i] = job.afActModelCmptn[i];
    m_fSupportUsedBefore = job.fActSpprtCmptn;
}

void CTestApp::AddEngineConsumptions(myel& job) {
    float channels[8] = {}, model[8] = {};
    float support = 0;
    m_Services.engine->GetActConsumptions(channels, support);
    BookOnJobMaterials(job, channels, model);
    for (int i = 0; i < 8; ++i)
        job.afActModelCmptn[i] =
            std::max(job.afActModelCmptn[i], m_afUsedBefore[i] + std::max(model[i], 0.0f));
    job.fActSpprtCmptn =
        std::max(job.fActSpprtCmptn, m_fSupportUsedBefore + std::max(support, 0.0f));
}

void CTestApp::RestartJobFromStart(myel& job) {
    m_nContSlice = 0;
    RestartJob(job);
}

int CTestApp::EstimateForBuild(myel& job, std::string& reason) {
    if (job.iTime > 0 || IsBitmapJob(job))
        return 1;
    IBuildEngine& engine = *m_Services.engine;
    float model[8] = {}, support = 0, height = 0;
    int slices = 0, jobType = -1;
    const int time = engine.Estimate(model, support, slices, height, jobType);
    if (time < 0)
        return -1;
    // Tried: the idle estimate does not open its tray again.
    m_EstimateTried.insert(job.iStartNumber);
    if (time == 0) {
        reason = engine.GetError();
        Log(JobText(job) + " could not be estimated: " + reason);
        return 0;
    }
    TakeEstimate(job, time, model, support, slices, height, jobType);
    Log("Estimated " + JobText(job));
    return 1;
}

bool CTestApp::RestartNowPossible() {
    if (!m_bRebootPending)
        return false;
    if (m_bExitRequested)
        return RestartOnExit(); // restarting already, or ending for good
    return !m_pCurrentJob && !m_bBusy && !m_bPreviewing && !m_Services.engine->IsPrinting();
}

bool CTestApp::AgreeToRestart() {
    if (!RestartNowPossible())
        return false;
    RequestExit(true);
    return true;
}

bool CTestApp::JobUnderWay() const {
    const myel* job = m_pCurrentJob;
    return job && !m_bPreviewing && (Active(job->iState) || job->iState == kStatePreprocessing);
}

int CTestApp::ExitJobManager() {
    if (m_bExitQuestionOpen)
        return kExitBeingAsked;
    myel* job = m_pCurrentJob;
    const bool prints = job && !m_bJobStopAsked && !m_bPreviewing &&
                        (job->iState == kStateBuilding || job->iState == kStatePaused);
    if (!prints) {
        RequestStop();
        return kExitNow;
    }
    const int key = job->iStartNumber;
    const std::string text = JobText(*job);
    // The answer that loses nothing is No: the print goes on.
    m_bExitQuestionOpen = true;
    bool answered = false;
    const int answer = m_Services.prompts->Ask(
        "Attention!\n\rStop will abort the current printing!\nAre you sure you want to stop ?",
        question::kYesNo, question::kAnswerNo, &answered);
    m_bExitQuestionOpen = false;
    // A stop from outside came while the operator was asked.
    if (m_bStopAsked)
        return kExitNow;
    if (answered && answer == question::kAnswerYes) {
        RequestStop();
        return kExitNow;
    }
    if (answered) {
        Log("Exit Zuz Erevevu declined: " + text + " goes on printing");
        return kExitDeclined;
    }
    // The job may have ended while the question was out.
    if (!m_pCurrentJob || m_pCurrentJob->iStartNumber != key || !JobUnderWay()) {
        RequestStop();
        return kExitNow;
    }
    m_bExitAfterJob = true;
    Log(text + " goes on printing: Zuz Erevevu exits when it is over");
    return kExitAfterJob;
}

bool CTestApp::RestartDue() {
    TrackClients();
    const int64_t quiet = m_Settings.restartQuietSeconds;
    return m_nLastClients == 0 && (quiet <= 0 || Now() - m_tClientsChanged > quiet);
}

void CTestApp::KeepReadyJobName(const std::string& completed, bool tellNow) {
    const std::string machineIni = m_Settings.MachineIni();
    const std::string owed =
        platform::profile::GetString(machineIni, "Optional", "Ready Job Name", "");
    // An earlier job's alert still owed (a restart that did not come) is
    // told before its name gives way to this one's.
    if (!owed.empty() && owed != completed && !ReadyJobTold(machineIni))
        AlertCompleted(owed);
    // The name of the last completed job stays; whether the user has been
    // told of it goes beside it, so that the next server tells only what
    // this one could not (an alert or a sound of this process could be cut
    // short by the restart).
    platform::profile::WriteString(machineIni, "Optional", "Ready Job Name", completed);
    if (tellNow)
        AlertCompleted(completed);
    platform::profile::WriteString(machineIni, "Optional", kReadyJobTold, tellNow ? "1" : "");
}

void CTestApp::CheckRebootAfterJob(const std::string& completed) {
    // A server that ends after this job (an exit asked for while it
    // printed) does not start again: the job is told now.
    const bool restartNow = !m_bExitAfterJob && RestartDue();
    KeepReadyJobName(completed, !restartNow);
    if (restartNow) {
        Log("No clients detected - Reboot");
        RequestExit(true);
    }
    // Otherwise the restart waits for an idle tick with no client; the queue
    // does not wait for it.
    m_bRebootPending = true;
}

// --- the loop --------------------------------------------------------------

// The engine reported an error after it let the job go (status 6 while not
// in a build).
void CTestApp::EndWithError(int slice) {
    m_sPrevError = m_sError;
    m_sError = m_Services.engine->GetError();
    SetServerError(m_sError);
    myel* failed = m_pCurrentJob;
    const int before = failed ? failed->iState : -1;
    if (failed && !PrintedAnything(*failed, before) && m_Services.engine->PrinterUnreachable()) {
        SetAsideUnprinted(*failed, before, m_sError);
        return;
    }
    std::string line = "Job";
    if (m_pCurrentJob)
        line += JobText(*m_pCurrentJob) + "\r\n" + std::string(17, ' ');
    Log(line + " Stopped by Error: " + m_sError);
    if (myel* job = m_pCurrentJob) {
        // Never left Building without an engine behind it, even when the
        // engine gave no text.
        job->iState = kStateError;
        job->sText3 = m_sError.empty() ? "Stopped by Error" : m_sError;
        if (slice >= 0)
            job->iCurSlice = slice;
        if (job->tEnd <= 0)
            job->tEnd = Now();
    }
    if (!m_sError.empty() && m_sError != m_sPrevError)
        Alert("JQ_General EMB problem.WAV",
              kAlertPad +
                  platform::format::Format("Job %s stopped by error ",
                                           m_pCurrentJob ? m_pCurrentJob->sTitle.c_str() : "") +
                  m_sError,
              -1);
    if (failed &&
        SetAsideUnprinted(*failed, before, m_sError.empty() ? "Stopped by Error" : m_sError))
        return;
    m_pCurrentJob = nullptr;
    SaveState();
}

void CTestApp::JobManagerRunLoop(int status, int slice) {
    RunLoopStep(status, slice);
    // An exit put off for the job that printed happens once it is over,
    // however it ended.
    if (m_bExitAfterJob && !m_bStopAsked && !JobUnderWay()) {
        Log("The job is over: Zuz Erevevu exits as it was asked");
        RequestStop();
    }
    // The jobs behind a halted head wait for the operator as the head does,
    // with their figures.
    if (m_pCurrentJob && Halted(*m_pCurrentJob))
        EstimateArrivedJob();
    OpenWaiting3D();
    UpdateServerStatus();
    UpdatePreparation();
}

void CTestApp::UpdatePreparation() {
    myel* job = m_pCurrentJob;
    if (!job)
        return;
    const bool preparing =
        !m_bPreviewing && (job->iState == kStatePreprocessing ||
                           (job->iState == kStateBuilding && job->iCurSlice == job->iContSlice));
    float fraction = 0;
    int models = 0, prepared = 0;
    std::string step;
    if (preparing && m_Services.engine->GetPrepStatus(fraction, models, prepared, step) &&
        models > 0) {
        fraction = std::clamp(fraction, 0.0f, 1.0f);
        // The model being prepared: the one after those done (the last once
        // all are).
        job->sText3 = platform::format::Format("Preprocessing - Model %d of %d: %s, %.1f %%",
                                               std::min(prepared + 1, models), models, step.c_str(),
                                               double(fraction) * 100.0);
        job->bProgress = uint8_t(std::lround(fraction * 100.0f));
    } else if (!preparing && job->iState != kStateError && job->iState != kStateError10) {
        // (A failed job keeps the text of its failure.)
        job->sText3.clear();
        job->bProgress = 0;
    }
}

void CTestApp::UpdateServerStatus() {
    std::string text;
    myel* job = m_pCurrentJob;
    if (job && !m_bPreviewing && job->iNumSlices > 0 &&
        (job->iState == kStateBuilding || job->iState == kStatePaused)) {
        const int remaining =
            std::max(0, job->iTime - m_Services.engine->GetTimeTillSlice(job->iCurSlice));
        // The job's record carries it to every client (the job views and the
        // link's clients count the finish from it); a stopped job keeps what
        // was left when it stopped.
        job->iSpare = remaining;
        const std::time_t finish = std::time_t(Now() + remaining);
        std::tm local{};
        localtime_r(&finish, &local);
        char date[64] = {}, time[16] = {};
        std::strftime(date, sizeof date, "%x", &local);
        std::strftime(time, sizeof time, "%H:%M", &local);
        text = platform::format::Format("%d %% built ", job->iCurSlice * 100 / job->iNumSlices) +
               "Job Finish: " + date + " at " + time;
    }
    if (text == m_sServerStatus)
        return;
    m_sServerStatus = text;
    if (m_ServerStatusSink)
        m_ServerStatusSink(text);
}

void CTestApp::RunLoopStep(int status, int slice) {
    IBuildEngine& engine = *m_Services.engine;
    CheckEditingTimeout();
    TrackClients();
    if (m_bPreviewing) {
        FollowPreview();
        return;
    }
    if (!engine.Available()) {
        // Without an engine (or a printer to build to) the server only keeps
        // its queue: no job is started, none is failed for lack of a printer.
        if (!m_bEngineNoticeLogged) {
            m_bEngineNoticeLogged = true;
            Log("No build engine or printer: jobs are kept in the queue and not built");
        }
        return;
    }
    m_bEngineNoticeLogged = false;
    if (status == 9) // the engine has no job
        return;
    if (m_bBusy && status < 0)
        return;
    if (status == 10) {
        const std::string error = engine.GetError();
        if (!error.empty())
            SetServerError(error);
        if (m_pCurrentJob) {
            m_pCurrentJob->iState = kStateError10;
            if (!error.empty())
                m_pCurrentJob->sText3 = error;
        }
        return;
    }
    if (status == 1 && m_pCurrentJob) {
        const int type = engine.GetJobType();
        if (m_pCurrentJob->iState != kStatePreprocessing ||
            (type >= 0 && m_pCurrentJob->iMode != type)) {
            m_sPrevError.clear();
            m_pCurrentJob->iState = kStatePreprocessing;
            if (type >= 0)
                m_pCurrentJob->iMode = uint8_t(type);
            SaveState();
        }
        return;
    }

    if (engine.InBuild()) {
        if (!m_pCurrentJob)
            return;
        myel& job = *m_pCurrentJob;
        const int before = job.iState;
        const bool received = status >= 0;
        const int s = received ? status : engine.GetStatus();
        if (s == 7) {
            // A preview run ended: the daemon shows nothing, it keeps the figures.
            job.iState = kStatePreviewing;
            ReadJobFigures(job);
            SaveState();
            return;
        }
        if (s != 0) {
            if ((s == 6 || s == 2) && Active(job.iState))
                job.tEnd = Now();
            if (s == 6 && received) {
                m_sPrevError = m_sError;
                m_sError = engine.GetError();
                SetServerError(m_sError);
                if (!PrintedAnything(job, before) && engine.PrinterUnreachable()) {
                    SetAsideUnprinted(job, before, m_sError);
                    return;
                }
                Log(JobText(job) + "\r\n                  Stopped by Error: " + m_sError);
                if (!m_sError.empty())
                    job.sText3 = m_sError;
                if (job.iState != kStateError) {
                    job.iState = kStateError;
                    if (slice >= 0)
                        job.iCurSlice = slice;
                    SendJobReport();
                    SaveState();
                }
                if (!m_sError.empty() && m_sError != m_sPrevError)
                    Alert("JQ Communicatio.WAV",
                          kAlertPad +
                              platform::format::Format("Job %s stopped by error ",
                                                       job.sTitle.c_str()) +
                              m_sError,
                          -1);
                if (SetAsideUnprinted(job, before,
                                      m_sError.empty() ? "Stopped by Error" : m_sError))
                    return;
            }
        } else {
            SetServerError("");
            m_bSentToPrinter = true;
            if (slice >= 0)
                job.iCurSlice = slice;
            if (m_bRebootPending) {
                Log("Failed to reboot after the job, continuing");
                m_bRebootPending = false;
            }
            if (job.iState != kStateBuilding) {
                Alert("JQ_Print Started.WAV",
                      kAlertPad + platform::format::Format("Job %s started", job.sTitle.c_str()),
                      5000);
                std::vector<std::string> models;
                std::string support;
                engine.GetCurrentResins(models, support);
                // A job that names its own model materials keeps them: its
                // estimates are booked by that list, one figure a material,
                // and the printer's other loaded materials are none of its.
                // Only a job that names none takes the printer's.
                if (!models.empty() && job.sResin.empty()) {
                    std::string resins = models[0];
                    for (std::size_t i = 1; i < models.size(); ++i)
                        if (!models[i].empty())
                            resins += ", " + models[i];
                    job.sResin = resins;
                }
                if (job.sSupport.empty())
                    job.sSupport = support;
            }
            int64_t times[4];
            engine.GetStatisticTimes(times);
            // Only the times the engine has reached replace the job's own.
            int64_t* fields[4] = {&job.tStart, &job.tStat1, &job.tStat3, &job.tStat2};
            for (int i = 0; i < 4; ++i)
                if (times[i] > 0)
                    *fields[i] = times[i];
            // While the tray is prepared the engine may still hold the count
            // of the build before; it starts its own once preparation ends.
            if (s != kStatePreprocessing)
                AddEngineConsumptions(job);
        }
        if ((s == 0 && job.iNumSlices == 0) || s == 8) {
            ReadJobFigures(job);
            SaveState();
        }
        // A server started again after a crash resumes the job from here.
        platform::profile::WriteString(m_Settings.IniFile(), "Recovery", "Last Slice",
                                       std::to_string(job.iCurSlice));
        if (s != job.iState) {
            if (s == 8 && job.iState != kStatePreprocessing)
                return;
            const int reached = job.iCurSlice;
            job.iState = s;
            if (slice >= 0)
                job.iCurSlice = slice;
            if (s == kStateStopped) {
                // A stopped job continues after the last slice the printer
                // printed: the engine knows it better than the report, whose
                // slice may be an older one; without it, the slice reached.
                const int printed = engine.GetCurrSlice();
                job.iCurSlice = printed > 0 ? printed : std::max(reached, job.iCurSlice);
            }
            SaveState();
        } else if (s != 0 && s != 5) {
            return;
        }
        if (job.iCurSlice > 0 && m_pLastFinishedJob) {
            // The job before stays in the queue, completed, until this one has
            // printed its first slice.
            if (m_pLastFinishedJob->iStartNumber != job.iStartNumber)
                DeleteJob(m_pLastFinishedJob->iStartNumber, true);
            m_pLastFinishedJob = nullptr;
        }
        if (s == 5) {
            job.tEnd = Now();
            job.iState = kStateCompleted;
        }
        if (job.iState == kStateCompleted) {
            Log("Completed " + JobText(job));
            SendJobReport();
            m_pLastFinishedJob = &job;
            CancelCurrent();
            SaveState();
            CheckRebootAfterJob(job.sTitle);
        }
        return;
    }

    // The engine holds no job.
    if (status == 5 && m_pCurrentJob) {
        // It ended without building anything: the tray held no model. Not a
        // completed job: it goes to Error and waits for the operator.
        // Nothing was printed: it goes to the history and the queue goes on.
        myel& job = *m_pCurrentJob;
        Alert("", "Job doesn't contain models for building", -1);
        m_Services.engine->CancelJob();
        FailStart(job, "Job doesn't contain models for building");
    }
    if (m_bClosing)
        return;
    if (status == 6) {
        EndWithError(slice);
    } else if (m_pCurrentJob &&
               (m_pCurrentJob->iState == kStateError || m_pCurrentJob->iState == kStateError10)) {
        // Failed while still in a build; the engine has let it go since.
        myel& job = *m_pCurrentJob;
        const std::string reason = ServerError().empty() ? "Stopped by Error" : ServerError();
        if (!SetAsideUnprinted(job, job.iState, reason))
            m_pCurrentJob = nullptr;
    }
    if (m_pCurrentJob || m_bBusy || m_bExitRequested || m_bExitAfterJob || status == 0 ||
        status == 3)
        return;
    // Idle: a restart put off after a job happens once no client has held
    // the server for the quiet time (the new process goes on with the
    // queue); until then the queue goes on here.
    if (m_bRebootPending && RestartDue()) {
        Log("No clients detected - Reboot");
        RequestExit(true);
        return;
    }
    // No job is under way: a 3D progress still open belongs to a job that
    // ended (one that failed while its tray was prepared leaves it here). It
    // closes before the next job starts, which opens its own.
    FollowSection();
    // Before the pick: a job about to start is shown with its figures while
    // it builds.
    EstimateArrivedJob();
    if (m_bPrinterAway) {
        if (!engine.PrinterAnswers()) {
            TellWhyHeadWaits();
            return;
        }
        m_bPrinterAway = false;
        ForgetWhyJobsWaited();
        Log("The printer answers again");
    }
    PickNextJob();
}
