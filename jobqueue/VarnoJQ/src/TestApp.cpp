#include "TestApp.h"

#include "jq/DeleteFolder.h"
#include "jq/JobStates.h"
#include "jq/OperatorQuestion.h"
#include "jq/QueueFile.h"
#include "platform/ArchiveWriter.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace jq;
namespace question = jq::question;

namespace {

// States of a job the engine holds (or is handing over): without the engine
// behind it, no such job is ever picked again.
bool RunsOnlyWithEngine(int state) {
    switch (state) {
    case kStateBuilding:
    case kStatePreprocessing:
    case kStateStopping:
    case kStatePaused:
    case kStatePreviewing:
    case kStateEstimated:
    case kStateSpooling:
    case kStateUnpacking:
        return true;
    default:
        return false;
    }
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool RemoveFile(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    // A link is removed itself; what it points to stays.
    return fs::remove(path, ec) && !ec;
}

} // namespace

CTestApp::CTestApp(ServerSettings settings, ServerServices services, Clock clock)
    : m_Settings(std::move(settings)), m_Services(std::move(services)),
      m_Clock(clock ? std::move(clock) : Clock([] { return int64_t(std::time(nullptr)); })),
      m_Numbers(m_Settings.NumberFile()) {
    ServerServices neutral = NeutralServices();
    if (!m_Services.log)
        m_Services.log = neutral.log;
    if (!m_Services.alerts)
        m_Services.alerts = neutral.alerts;
    if (!m_Services.scene)
        m_Services.scene = neutral.scene;
    if (!m_Services.engine)
        m_Services.engine = neutral.engine;
    if (!m_Services.materials)
        m_Services.materials = neutral.materials;
    if (!m_Services.prompts)
        m_Services.prompts = HeadlessPrompts(m_Services.log);
}

bool CTestApp::Start(std::string* error) {
    std::error_code ec;
    fs::create_directories(m_Settings.JobFolder(), ec);
    if (ec || !fs::is_directory(m_Settings.dataFolder)) {
        if (error)
            *error =
                "the data folder " + m_Settings.dataFolder + " cannot be used: " + ec.message();
        return false;
    }
    m_Numbers.Load(1);
    LoadEditStates();
    RecoverState();
    if (!m_Settings.restricted)
        RecoverHistory();
    return true;
}

// --- numbers -------------------------------------------------------------

bool CTestApp::NumberInUse(int32_t number) const {
    return m_Queue.GetJobFromId(number) || m_History.GetJobFromId(number);
}

int32_t CTestApp::NewNumber() {
    const int32_t n = m_Numbers.Next([this](int32_t v) { return NumberInUse(v); });
    if (n == 0)
        Log("Can't keep the job number counter: " + m_Numbers.Error());
    return n;
}

myel* CTestApp::FindAnywhere(int number) {
    if (myel* job = m_Queue.GetJobFromId(number))
        return job;
    return m_History.GetJobFromId(number);
}

// --- texts ---------------------------------------------------------------

std::string CTestApp::JobText(const myel& job, bool longForm) const {
    // A job is told by one number from its arrival to its end: the one it
    // arrived with. Its build number is renewed at every start and resume
    // (and its key at a restart from the beginning), which in the log would
    // read as other jobs.
    const int32_t first = job.iFirstNumber != 0   ? job.iFirstNumber
                          : job.iStartNumber != 0 ? job.iStartNumber
                                                  : job.iJobNumber;
    const unsigned long number = static_cast<uint32_t>(first);
    if (!longForm)
        return platform::format::Format("Job %s - with ID# %lu", job.sTitle.c_str(), number);
    // The key the lists and the clients know the job by, when it is another.
    std::string start;
    if (job.iStartNumber != first && job.iStartNumber != 0)
        start = platform::format::Format("(start ID# %lu) ",
                                         static_cast<unsigned long>(uint32_t(job.iStartNumber)));
    return platform::format::Format(
        "Job %s - with ID# %lu %ssent by %s,\r\n                  stored on %s", job.sTitle.c_str(),
        number, start.c_str(), job.sOwner.c_str(), job.sPkgFilePath.c_str());
}

// --- queue operations ----------------------------------------------------

int CTestApp::InsertJob(std::unique_ptr<myel> job, bool toQueue, bool runLoop) {
    if (!job)
        return -1;
    if (m_Settings.restricted && toQueue && !m_bRecovering)
        if (const int refused = MakeRoomForNewJob(*job); refused != 0)
            return -refused;
    if (job->iTime == 0) {
        const int named = ReadScenePropertiesOfJob(*job);
        // A job yet to be built shows the mode its build takes from its
        // arrival: a tray that names no mode, or one the station does not
        // print, is built in the station's (the sender's mode is then a
        // guess, 0 from a sender that reads no tray).
        const bool unbuilt = job->iState == kStateSpooling || job->iState == kStateWaiting ||
                             job->iState == kStateOnSchedule;
        if (toQueue && unbuilt && named >= 0)
            if (const int mode = m_Services.engine->StationJobType(named); mode >= 0 && mode <= 255)
                job->iMode = uint8_t(mode);
    }
    myel* added = nullptr;
    if (toQueue) {
        // A recovered job keeps its key as both numbers unless another job
        // holds it (files of older servers could repeat keys).
        int32_t number = job->iJobNumber;
        // Recovery has already checked the keys of the file among themselves.
        if (number <= 0 || (!m_bRecovering && NumberInUse(number))) {
            if (job->iJobNumber > 0)
                job->iJobNumber = 0; // a repeated key gives way to a fresh one
            number = NewNumber();
            if (number == 0)
                return -1;
        } else {
            m_Numbers.Reserve(number);
        }
        added = m_Queue.Enqueue(std::move(job), number);
        Log("Added " + JobText(*added, true));
        if (runLoop)
            JobManagerRunLoop(-1, -1);
    } else {
        added = m_History.AddTail(std::move(job));
    }
    return added->iJobNumber;
}

void CTestApp::ShowWindowDialog(int key, int kind) {
    if (m_Services.prompts)
        m_Services.prompts->ShowDialog(key, kind);
}

int CTestApp::MakeRoomForNewJob(const myel& job) {
    // The operator sees the job arrive.
    if (!m_Settings.hideGui)
        m_Services.prompts->ShowWindow();
    // The head is looked at again after each question: other jobs may have
    // come and gone while the operator was asked.
    while (!m_Queue.IsEmpty()) {
        myel* head = m_Queue.GetHead();
        if (m_Queue.GetCount() == 1 && head->iState == kStateCompleted)
            return 0;
        if (head->iState == kStateBuilding || head->iState == kStatePreprocessing ||
            head->iState == kStatePaused || head->iState == kStatePreviewing ||
            head->iState == kStateWaiting) {
            const std::string text = "Zuz Erevevu is building the previous job!";
            Log(text + " " + JobText(job) + " is not queued");
            m_Services.prompts->Ask(text, question::kOk, question::kAnswerOk, nullptr);
            DeleteJobFiles(job);
            return kBuildingPrevious;
        }
        // A stopped or failed head: the operator may give it up for the new
        // job. Without an operator it goes to the history with its files
        // (nothing is lost); refused, the new job's files go.
        const int headKey = head->iStartNumber;
        const int replace = m_Services.prompts->Ask(
            "Zuz Erevevu is busy with previous job!\nDo you want to delete?", question::kYesNo,
            question::kAnswerYes, nullptr);
        const int confirmed =
            replace != question::kAnswerYes
                ? replace
                : m_Services.prompts->Ask("Are you sure you want to delete this Job?",
                                          question::kYesNo, question::kAnswerYes, nullptr);
        if (confirmed != question::kAnswerYes) {
            Log(JobText(job) + " is not queued: the previous job stays");
            DeleteJobFiles(job);
            return kPreviousKept;
        }
        if (myel* still = m_Queue.GetJobFromId(headKey)) {
            if (still == m_pCurrentJob)
                CancelCurrent();
            DeleteJob(headKey, true);
        }
    }
    return 0;
}

bool CTestApp::DeleteJob(int number, bool toHistory) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job)
        return false;
    if (job->iStartNumber == m_nLoadedJobKey)
        m_nLoadedJobKey = -1;
    if (job == m_pCurrentJob) {
        // The engine lets the job go too: a deleted job is not printed on.
        m_Services.engine->CancelJob();
        m_tDeleteTime = Now();
        m_pCurrentJob = nullptr;
    }
    if (job == m_pLastFinishedJob)
        m_pLastFinishedJob = nullptr;
    const std::string text = JobText(*job);
    std::unique_ptr<myel> owned = m_Queue.Remove(job);
    if (toHistory) {
        if (owned->iState == kStateBuilding || owned->iState == kStatePreprocessing ||
            owned->iState == kStatePaused || owned->iState == kStateOnSchedule)
            owned->iState = kStateStopped;
        m_History.AddHead(std::move(owned));
        while (m_History.GetCount() > static_cast<std::size_t>(m_Settings.maxHistory) &&
               m_History.GetTail())
            DeleteHistoryJob(m_History.GetTail()->iStartNumber);
        SaveHistory();
    } else {
        DeleteJobFiles(*owned);
    }
    Log("Deleted " + text);
    SaveState();
    return true;
}

void CTestApp::TellStoppedBy(const std::string& title, const std::string& owner) {
    const std::time_t now = std::time_t(Now());
    std::tm local{};
    localtime_r(&now, &local);
    char date[64] = {}, time[16] = {};
    std::strftime(date, sizeof date, "%x", &local);
    std::strftime(time, sizeof time, "%H:%M", &local);
    m_Services.prompts->Ask(platform::format::Format("Job %s was stopped by %s at %s %s",
                                                     title.c_str(), owner.c_str(), date, time),
                            question::kOk, question::kAnswerOk, nullptr);
}

bool CTestApp::DeleteHistoryJob(int number) {
    myel* job = m_History.GetJobFromId(number);
    if (!job)
        return false;
    std::unique_ptr<myel> owned = m_History.Remove(job);
    if (owned->iStartNumber == m_nLoadedJobKey) {
        owned->iState = kStateDeletedRunning;
        m_nLoadedJobKey = -1;
    }
    DeleteJobFiles(*owned);
    SaveHistory();
    return true;
}

void CTestApp::ReprintJob(int number) {
    myel* job = m_History.GetJobFromId(number);
    if (!job)
        return;
    std::unique_ptr<myel> owned = m_History.Remove(job);
    SaveHistory();
    owned->iState = kStateWaiting;
    // Queued again under its key, with a fresh job number.
    owned->iJobNumber = owned->iStartNumber;
    owned->iContSlice = 0;
    InsertJob(std::move(owned), true, true);
    SaveState();
}

bool CTestApp::SetJobState(int number, int state) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job)
        return false;
    if (state == -1) {
        // A job whose saved state was lost goes back to Waiting, never to -1.
        state = job->iSavedState >= 0 ? job->iSavedState : kStateWaiting;
    }
    job->iState = state;
    if (state == kStateWaiting)
        SaveState();
    return true;
}

bool CTestApp::MoveJob(int number, Move where) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job)
        return false;
    bool moved = false;
    switch (where) {
    case Move::Head:
        moved = m_Queue.MoveToHead(job);
        break;
    case Move::Up:
        moved = m_Queue.MoveUp(job);
        break;
    case Move::Down:
        moved = m_Queue.MoveDown(job);
        break;
    case Move::Tail:
        moved = m_Queue.MoveToTail(job);
        break;
    }
    SaveState();
    return moved;
}

// --- files ---------------------------------------------------------------

void CTestApp::SetServerError(const std::string& text) {
    m_sServerError = text;
    if (m_ServerErrorSink)
        m_ServerErrorSink(text);
}

bool CTestApp::SaveState(bool onlyWhenNotEmpty) {
    if (onlyWhenNotEmpty && m_Queue.IsEmpty())
        return true;
    SaveEditStates();
    const std::string path = m_Settings.StateFile();
    if (!::SaveQueue(path.c_str(), &m_Queue, m_sServerError.c_str())) {
        Log("Can't save the state file: " + path + " (" + LastQueueError() + ")");
        return false;
    }
    return true;
}

bool CTestApp::SaveHistory() {
    const std::string path = m_Settings.HistoryFile();
    if (!::SaveQueue(path.c_str(), &m_History, m_sServerError.c_str())) {
        Log("Can't save the history file: " + path + " (" + LastQueueError() + ")");
        return false;
    }
    return true;
}

void CTestApp::LoadEditStates() {
    std::ifstream in(m_Settings.EditStateFile());
    long long key = 0, state = 0;
    while (in >> key >> state)
        if (key > 0 && key <= INT32_MAX && state >= 0 && state <= 15)
            m_RecoveredSavedStates[int32_t(key)] = int32_t(state);
}

bool CTestApp::SaveEditStates() {
    std::string text;
    for (const auto& job : m_Queue.Items())
        if (job->iState == kStateEditing && job->iSavedState >= 0)
            text +=
                std::to_string(job->iStartNumber) + " " + std::to_string(job->iSavedState) + "\n";
    const std::string path = m_Settings.EditStateFile();
    if (text.empty() && !fs::exists(path))
        return true;
    std::string error;
    if (!WriteFileAtomic(path, std::vector<uint8_t>(text.begin(), text.end()), &error, false)) {
        Log("Can't save the editing states: " + error);
        return false;
    }
    return true;
}

void CTestApp::RepairRecoveredState(myel& job) {
    switch (job.iState) {
    case kStateBuilding:
    case kStatePaused:
        job.iState = kStateStopped;
        job.iCurSlice = std::atoi(
            platform::profile::GetString(m_Settings.IniFile(), "Recovery", "Last Slice", "0")
                .c_str());
        m_sServerError = "Jobs Queue was recovered after failure";
        break;
    case kStatePreprocessing:
    case kStateStopping:
    case kStatePreviewing:
    case kStateEstimated:
    case kStateError10:
        job.iState = kStateStopped;
        break;
    case kStateSpooling:
    case kStateUnpacking:
        job.iState = kStateWaiting;
        break;
    case kStateEditing: {
        job.tStat1 = Now(); // the editing time-out starts again
        auto saved = m_RecoveredSavedStates.find(job.iJobNumber);
        job.iSavedState = saved != m_RecoveredSavedStates.end() ? saved->second : kStateWaiting;
        break;
    }
    default:
        break;
    }
}

void CTestApp::RecoverState() {
    const std::string machineIni = m_Settings.MachineIni();
    const std::string ready =
        platform::profile::GetString(machineIni, "Optional", "Ready Job Name", "");
    if (!ready.empty()) {
        // A job the server before told of already is not told twice.
        if (!ReadyJobTold(machineIni)) {
            m_Services.alerts->PlaySounfFile("JQ_Printing Completed.WAV");
            m_Services.alerts->SetDesktopAlert(
                std::string(40, ' ') + "\r\n" +
                    platform::format::Format("Job %s successfully completed", ready.c_str()),
                "", 5000);
        }
        platform::profile::WriteString(machineIni, "Optional", "Ready Job Name", "");
        platform::profile::WriteString(machineIni, "Optional", kReadyJobTold, "");
    }

    const std::string path = m_Settings.StateFile();
    LoadResult loaded = LoadQueue(path.c_str());
    if (!loaded.error.empty())
        Log(loaded.error);
    if (!loaded.queue) {
        Log("Can't open the state file: " + path);
        return;
    }
    m_sServerError = loaded.header;
    Log(loaded.queue->IsEmpty() ? "Jobs Queue is empty." : "Recovering Jobs Queue...");
    // Keys already used must not be handed out again; a key that the file
    // repeats gives way to a fresh number.
    std::set<int32_t> keys;
    for (const auto& job : loaded.queue->Items()) {
        m_Numbers.Reserve(job->iJobNumber);
        m_Numbers.Reserve(job->iFirstNumber);
        if (job->iJobNumber > 0 && !keys.insert(job->iJobNumber).second)
            job->iJobNumber = 0;
    }
    m_bRecovering = true;
    bool first = true;
    // Restricted mode holds one job to print, behind the completed one it
    // shows (a job that came after it and was not picked before the server
    // started again): a job taken in that mode is kept as it was taken.
    bool heldOne = false;
    while (std::unique_ptr<myel> job = loaded.queue->Dequeue()) {
        if (m_Settings.restricted) {
            // A completed job is kept only at the head of a server started
            // again after it, whose window shows it as the job just done.
            if (job->iState == kStateCompleted && !(first && m_Settings.showCompleted))
                continue;
            if (heldOne) {
                // Restricted mode keeps one job; the others stay on disk.
                Log("Not queued in restricted mode: " + JobText(*job));
                continue;
            }
            heldOne = job->iState != kStateCompleted;
            // The operator keeps the job, or empties the spooler of it.
            if (job->iState != kStateCompleted &&
                m_Services.prompts->Ask(
                    platform::format::Format("You have an uncompleted job in the application "
                                             "Spooler ( %s )!\n\n ( Press <Cancel> if you want "
                                             "to empty Spooler. )",
                                             job->sTitle.c_str()),
                    question::kOkCancel, question::kAnswerOk, nullptr) == question::kAnswerCancel) {
                Log("Deleted " + JobText(*job) + ": the spooler was emptied");
                DeleteJobFiles(*job);
                break;
            }
        }
        RepairRecoveredState(*job);
        const bool completed = job->iState == kStateCompleted;
        const int number = InsertJob(std::move(job), true, false);
        if (completed && number > 0)
            m_pLastFinishedJob = m_Queue.GetJobFromId(number);
        first = false;
    }
    m_bRecovering = false;
    CheckEditingTimeout();
    // The repaired states and a queue read from the backup are kept at once.
    SaveState();
}

void CTestApp::RecoverHistory() {
    const std::string path = m_Settings.HistoryFile();
    LoadResult loaded = LoadQueue(path.c_str());
    if (!loaded.error.empty())
        Log(loaded.error);
    if (!loaded.queue)
        return;
    Log(loaded.queue->IsEmpty() ? "Jobs Queue is empty." : "Recovering Jobs Queue...");
    std::set<int32_t> keys;
    for (const auto& job : m_Queue.Items())
        keys.insert(job->iStartNumber);
    for (const auto& job : loaded.queue->Items()) {
        m_Numbers.Reserve(job->iJobNumber);
        m_Numbers.Reserve(job->iFirstNumber);
    }
    bool dropped = false;
    while (std::unique_ptr<myel> job = loaded.queue->Dequeue()) {
        // A job moved to the history saves the history first, then the queue:
        // a server stopped between the two finds the job in both files. The
        // history's record holds; built again, a printed job would print
        // twice. (A reprint saves the other way round, so it never leaves a
        // job in both.)
        myel* queued = job->iJobNumber > 0 ? m_Queue.GetJobFromId(job->iJobNumber) : nullptr;
        if (queued && queued->sPkgFilePath == job->sPkgFilePath && queued->sTitle == job->sTitle &&
            queued->iState != kStateCompleted) {
            Log(JobText(*queued) + ": already moved to the history; not queued again");
            m_Queue.Remove(queued);
            keys.erase(job->iJobNumber);
            dropped = true;
        }
        // A key that a queued job (or an earlier history job) holds gives way.
        if (job->iJobNumber <= 0 || !keys.insert(job->iJobNumber).second) {
            const int32_t fresh = NewNumber();
            if (fresh == 0)
                continue;
            job->iJobNumber = fresh;
            keys.insert(fresh);
        }
        job->iStartNumber = job->iJobNumber;
        InsertJob(std::move(job), false, false);
    }
    if (loaded.fromBackup)
        SaveHistory();
    if (dropped)
        SaveState();
}

bool CTestApp::InJobFolder(const std::string& path) const {
    std::error_code ec;
    const fs::path jobs = fs::weakly_canonical(m_Settings.JobFolder(), ec);
    const fs::path target = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const std::string j = jobs.string() + "/";
    const std::string t = target.string();
    return t.size() > j.size() && t.compare(0, j.size(), j) == 0;
}

bool CTestApp::UnpackJob(myel& job, int keepState) {
    if (job.iState == kStateUnpacking || job.iState == kStateEditing)
        return false;
    if (!(job.bFlags & kFlagPacked))
        return true;
    const bool dxd = Lower(job.sPkgFilePath).find("dxd") != std::string::npos ||
                     Lower(job.sSecondPath).find("dxd") != std::string::npos;
    const std::string folder =
        platform::folders::MakeUniqueFolder(m_Settings.JobFolder(), dxd ? "dxd" : "jqn");
    if (folder.empty()) {
        Log("Can't make a job folder in " + m_Settings.JobFolder());
        return false;
    }
    job.iState = kStateUnpacking;
    std::string tray;
    if (!m_Services.scene->UnPackModel(job.sPkgFilePath, folder, tray)) {
        DeleteFolder(folder.c_str());
        return false;
    }
    job.iState = keepState >= 0         ? keepState
                 : job.iSavedState >= 0 ? job.iSavedState
                                        : kStateWaiting;
    const bool keep = (job.bFlags & kFlagKeepPackage) && !(job.bFlags & kFlagEditedByLink);
    if (!keep)
        job.bFlags &= ~kFlagKeepPackage;
    job.bFlags &= ~kFlagEditedByLink;
    job.bFlags = (job.bFlags & ~kFlagPacked) | kFlagOwnFolder;
    const std::string package = job.sPkgFilePath;
    job.sSecondPath = package;
    job.sPkgFilePath = tray;
    // The record names the tray before the package goes: a server that
    // dies in between finds the job once, with the files it names.
    if (m_Queue.GetJobFromId(job.iStartNumber) == &job)
        SaveState();
    else if (m_History.GetJobFromId(job.iStartNumber) == &job)
        SaveHistory();
    if (!keep)
        RemoveFile(package);
    return true;
}

bool CTestApp::DeleteJobFiles(const myel& job) {
    bool result = false;
    if (job.bFlags & kFlagKeepPackage) {
        if (!job.sSecondPath.empty())
            result = RemoveFile(job.sSecondPath);
    } else {
        result = RemoveFile(job.sPkgFilePath);
    }
    if (job.bFlags & kFlagOwnFolder) {
        const std::string folder = fs::path(job.sPkgFilePath).parent_path().string();
        // Only a folder the server made for the job: a job imported from the
        // operator's own folder never takes that folder with it.
        if (InJobFolder(folder))
            result = DeleteFolder(folder.c_str()) == 1;
        else
            Log("Kept the folder " + folder + ": it is not a job folder of this server");
    }
    return result;
}

// --- editing -------------------------------------------------------------

void CTestApp::StartEditing(int number) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job)
        return;
    int state = job->iState;
    // A job on its way to the printer is let go by the engine: nothing runs
    // it any more, so the state to come back to is one the run loop picks up
    // (Waiting) or, when layers were printed, one that holds the tray for the
    // operator (Stopped). Kept as it was, a discarded or confirmed edit would
    // leave it preparing or building with no engine behind it, never started.
    // (A job the engine only holds for an estimate keeps its queue state.)
    const bool wasRunning = job == m_pCurrentJob;
    if (RunsOnlyWithEngine(state)) {
        const bool printed = (wasRunning && PrintedAnything(*job, state)) || job->iContSlice > 0 ||
                             job->iCurSlice > 0 || state == kStateBuilding ||
                             state == kStatePaused || state == kStateStopping;
        state = printed ? kStateStopped : kStateWaiting;
    }
    if (wasRunning) {
        m_Services.engine->CancelJob();
        m_pCurrentJob = nullptr;
    }
    if (job->iStartNumber == m_nLoadedJobKey)
        m_nLoadedJobKey = -1;
    job->iSavedState = state;
    job->iState = kStateEditing;
    job->tStat1 = Now();
    SaveState();
}

bool CTestApp::UnpackKeepingState(myel& job) {
    const int state = job.iState;
    const bool unpacked = UnpackJob(job, state);
    job.iState = state;
    return unpacked;
}

std::string CTestApp::TakeJobForEditing(int number) {
    myel* job = m_Queue.GetJobFromId(number);
    // Taken twice, the saved state would be lost to "Editing".
    if (!job || job->iState == kStateEditing || job->iState == kStateUnpacking)
        return {};
    // The state it had is the one the edit keeps.
    if ((job->bFlags & kFlagPacked) && !UnpackKeepingState(*job))
        return {};
    StartEditing(number);
    return job->sPkgFilePath;
}

void CTestApp::ConfirmEdit(int number, std::unique_ptr<CJobInfo> edited) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job || job->iState != kStateEditing)
        return;
    if (!edited) {
        if (job->iStartNumber == m_nLoadedJobKey)
            m_nLoadedJobKey = -1;
        return;
    }
    std::error_code ec;
    if (!fs::exists(edited->sPkgFilePath, ec))
        return;
    if (job->iStartNumber == m_nLoadedJobKey)
        m_nLoadedJobKey = -1;
    if (job->bFlags & kFlagEditedByLink)
        DeleteJobFiles(*job);
    edited->sTitle = job->sTitle;
    edited->sOwner = job->sOwner;
    static_cast<CJobInfo&>(*job) = *edited;
    const int32_t fresh = NewNumber();
    if (fresh != 0) {
        job->iJobNumber = fresh;
        job->iStartNumber = fresh;
        job->iFirstNumber = fresh;
    }
    SaveState();
    SetJobState(job->iStartNumber, kStateWaiting);
}

int CTestApp::RefusedForMaterials(const myel& job) {
    IBuildEngine& engine = *m_Services.engine;
    // (A printer known to be away is not waited for: the job's start checks.)
    if (!engine.Available() || m_bPrinterAway || IsBitmapJob(job) || job.sResin.empty())
        return 0;
    std::vector<std::string> materials;
    for (std::size_t at = 0; at <= job.sResin.size();) {
        std::size_t end = job.sResin.find(',', at);
        if (end == std::string::npos)
            end = job.sResin.size();
        std::string name = job.sResin.substr(at, end - at);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty())
            materials.push_back(name);
        at = end + 1;
    }
    std::string text;
    const int message = engine.CheckPrinterMaterials(materials, job.iMode, text);
    if (message != 410)
        return 0;
    Log(JobText(job) + " is not queued: " + text);
    return message;
}

bool CTestApp::CancelEdit(int number) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job || job->iState != kStateEditing)
        return false;
    // Nobody edits it any more: the history tells how it ended.
    Log("Editing of " + JobText(*job) + " canceled");
    job->iState = kStateCanceled;
    return DeleteJob(number, true);
}

int CTestApp::QueueJobState(int number) const {
    const myel* job = m_Queue.GetJobFromId(number);
    return job ? job->iState : kStateDeletedRunning;
}

void CTestApp::KeepEditAlive(int number) {
    if (myel* job = m_Queue.GetJobFromId(number); job && job->iState == kStateEditing)
        job->tStat1 = Now();
}

void CTestApp::CheckEditingTimeout() {
    // 0 or less: edits never time out (a station whose edits take long).
    if (m_Settings.editingTimeout <= 0)
        return;
    const int64_t now = Now();
    for (const auto& job : m_Queue.Items()) {
        if (job->iState == kStateEditing && now - job->tStat1 > m_Settings.editingTimeout) {
            Log("Editing of " + JobText(*job) + " cancelled because of timeout");
            SetJobState(job->iStartNumber, kStateError);
            SaveState();
        }
    }
}

// --- previews, packed copies, the update list --------------------------------

bool CTestApp::GetPreviewImageOfJob(int number, std::string& path, bool progress) {
    path.clear();
    myel* job = FindAnywhere(number);
    if (!job || job->iState == kStateUnpacking)
        return false;
    if (job->bFlags & kFlagPacked) {
        const int state = job->iState;
        if (!UnpackJob(*job)) {
            // A picture request never leaves the job half unpacked: it keeps
            // its state and package, and a later start or request tries again.
            job->iState = state;
            return false;
        }
    }
    int mode = 0;
    if (m_Services.engine->IsImportBitmapsFile(job->sPkgFilePath, mode))
        return false;
    std::string base = job->sPkgFilePath;
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && base.find('/', dot) == std::string::npos)
        base.erase(dot);
    std::error_code ec;
    // While the 3D progress follows the build, its picture.
    if (progress && m_bPreview3D && fs::exists(base + "_progress.jpg", ec)) {
        path = base + "_progress.jpg";
        return true;
    }
    const std::string jpeg = base + ".jpg";
    if (!fs::exists(jpeg, ec)) {
        const std::string bmp = base + ".bmp";
        if (!fs::exists(bmp, ec) || !m_Services.scene->ConvertBmpToJpg(bmp, jpeg) ||
            !fs::exists(jpeg, ec))
            return false;
    }
    path = jpeg;
    return true;
}

bool CTestApp::GetJobPackage(int number, std::string& path) {
    path.clear();
    myel* job = m_Queue.GetJobFromId(number);
    int mode = 0;
    if (!job || m_Services.engine->IsImportBitmapsFile(job->sPkgFilePath, mode))
        return false;
    if (job->bFlags & kFlagPacked) {
        path = job->sPkgFilePath;
        return true;
    }
    std::error_code ec;
    if (!job->sSecondPath.empty() && fs::is_regular_file(job->sSecondPath, ec)) {
        path = job->sSecondPath;
        return true;
    }
    // A name of its own in the temporary folder, made at once: two copies
    // asked for in the same second never share a file.
    const std::string pack =
        platform::folders::MakeUniqueFile(platform::folders::TempFolder(), "jqn", ".vzf");
    if (pack.empty()) {
        Log("Can't make a packed copy of " + JobText(*job) + " in " +
            platform::folders::TempFolder());
        return false;
    }
    if (!m_Services.scene->PackTray(job->sPkgFilePath, pack)) {
        RemoveFile(pack);
        return false;
    }
    job->sSecondPath = pack;
    path = pack;
    SaveState();
    return true;
}

int CTestApp::ExportJob(int number, const std::string& path) {
    myel* job = m_Queue.GetJobFromId(number);
    if (!job)
        job = m_History.GetJobFromId(number);
    if (!job)
        return 0;
    if (IsBitmapJob(*job))
        return -2;
    std::error_code ec;
    if (job->bFlags & kFlagPacked) {
        if (path.empty())
            return 1;
        fs::copy_file(job->sPkgFilePath, path, fs::copy_options::overwrite_existing, ec);
        if (ec)
            Log("Can't export " + JobText(*job) + ": " + ec.message());
        return ec ? 0 : 1;
    }
    // Packing reads the tray into the scene the engine prepares and builds
    // from: not while a job is under way there, nor while the tray
    // application closes a tray.
    if (EngineBusy() || m_bBusy) {
        if (!path.empty())
            Log(JobText(*job) + " is not packed for its export while a job is under way");
        return -1;
    }
    if (path.empty())
        return 1;
    CTrayLock lock(m_Settings.trayLockFile);
    if (!lock.Acquire(std::chrono::milliseconds(m_Settings.trayLockWaitMs))) {
        Log("Wait4VxStExits: " + lock.Error() + "; " + JobText(*job) + " is not exported");
        return -1;
    }
    if (!fs::is_regular_file(job->sPkgFilePath, ec) ||
        !m_Services.scene->PackTray(job->sPkgFilePath, path)) {
        Log("Can't pack " + JobText(*job) + " for its export");
        return 0;
    }
    return 1;
}

bool CTestApp::WriteSetupList() {
    const std::string folder = m_Settings.dataFolder + "/Setup";
    const std::string list = folder + "/Setup.lst";
    RemoveFile(list);
    std::vector<std::string> names;
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (const auto& e : fs::directory_iterator(folder, ec))
        entries.push_back(e);
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        if (e.is_directory(ec)) {
            // The runtime's own installers lie in one subfolder by that name.
            if (name != "DiretX")
                continue;
            std::vector<std::string> inner;
            for (const auto& f : fs::directory_iterator(e.path(), ec))
                if (!f.is_directory(ec) && Lower(f.path().filename().string()) != "setup.log")
                    inner.push_back(f.path().filename().string());
            std::sort(inner.begin(), inner.end());
            names.insert(names.end(), inner.begin(), inner.end());
        } else if (Lower(name) != "setup.log") {
            names.push_back(name);
        }
    }
    if (!fs::is_directory(folder, ec))
        return false;
    platform::archive::ArchiveWriter ar;
    static const platform::archive::ArchiveClass kStringList{"CStringList", 0};
    if (ar.BeginObject(kStringList, &names))
        ar.WriteStringArray(names);
    std::string error;
    if (!WriteFileAtomic(list, ar.Bytes(), &error, false)) {
        Log("Can't write " + list + ": " + error);
        return false;
    }
    return true;
}

// --- bitmap-series imports ---------------------------------------------------

int CTestApp::ImportBitmapsJob(const std::string& path, const std::string& jobId,
                               const std::string& mail, int* queued) {
    int mode = 0;
    if (!m_Services.engine->IsImportBitmapsFile(path, mode))
        return 0;
    if (!m_Services.engine->ValidateImportBitmapsFile(path))
        return -8;
    auto job = std::make_unique<myel>();
    job->sText1 = jobId;
    job->sText2 = mail;
    job->sTitle = fs::path(path).stem().string();
    job->bFlags = kFlagOwnFolder | kFlagKeepPackage;
    job->sPkgFilePath = path;
    if (const passwd* pw = getpwuid(getuid()))
        job->sOwner = pw->pw_name;
    job->iMode = uint8_t(mode);
    const int number = InsertJob(std::move(job), true, false);
    if (number <= 0)
        return -10;
    if (queued)
        *queued = number;
    SetJobState(number, kStateWaiting);
    JobManagerRunLoop(-1, -1);
    return 0;
}

int CTestApp::OnKelmoraRequest(const std::string& ticket, const std::string& jobId,
                               const std::string& mail, int* queued) {
    Log(platform::format::Format(
        "Got Kelmora request from Service: sDataFile=%s,  strJobIDString=%s, MailAddress=%s.",
        ticket.c_str(), jobId.c_str(), mail.c_str()));
    if (ticket.empty() || jobId.empty())
        return 1;
    const std::string expectedId = platform::profile::GetString(ticket, "Build", "JobID", "", 260);
    const std::string expectedMail =
        platform::profile::GetString(ticket, "Build", "NotificationMail", "", 260);
    Log(platform::format::Format("Kelmora expected JobID=%s, and MailAddress=%s.",
                                 expectedId.c_str(), expectedMail.c_str()));
    if (jobId != expectedId || mail != expectedMail)
        return 1;
    Log("Kelmora request from Service going to be processed, JobId: " + jobId);
    Log("Kelmora request from Service going to be processed");
    return ImportBitmapsJob(ticket, jobId, mail, queued);
}
