#include "JobDispatcher.h"

#include "LinkBridge.h"
#include "TestApp.h"
#include "jq/MaterialFigures.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "jq/LinkClient.h"

#include "jq/JobStates.h"
#include "jq/QueueImage.h"
#include "jq/Submission.h"
#include "platform/ArchiveReader.h"
#include "platform/ArchiveWriter.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>

using platform::events::Event;

namespace {

// A job record sent as archive bytes; null when they are damaged.
std::unique_ptr<CJobInfo> DecodeJob(const std::string& bytes, std::string& error) {
    platform::archive::ArchiveReader ar(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    auto job = std::make_unique<CJobInfo>();
    if (!job->ReadObject(ar)) {
        error = ar.Error();
        return nullptr;
    }
    return job;
}

} // namespace

bool CJobDispatcher::QuitRequested() const {
    return m_App.ExitRequested();
}

int64_t CJobDispatcher::Handle(const Event& e) {
    const int key = static_cast<int>(e.wParam);
    switch (e.id) {
    case jqmsg::kJobCommand:
        JobCommand(key, int(e.lParam & 0xFFFF), int((e.lParam >> 16) & 0xFFFF));
        return 0;
    case jqmsg::kAddJob:
        return AddJob(e.text);
    case jqmsg::kCheckNewJob:
        return CheckNewJob(e.text);
    case jqmsg::kDeleteJob:
        return DeleteQueueJob(key);
    case jqmsg::kSetJobState:
        m_App.SetJobState(key, static_cast<int>(e.lParam));
        return 0;
    case jqmsg::kClientEnded:
        if (m_nClients > 0)
            --m_nClients;
        return 0;
    case jqmsg::kBuildStatus:
        m_App.JobManagerRunLoop(key, static_cast<int>(e.lParam));
        m_App.FollowSection();
        return 0;
    case jqmsg::kMonitorClosed:
        // Whoever closed the engine's slice monitor ended the outgoing
        // slices: the flag and the station's setting follow.
        m_App.SetPreview2D(false);
        return 0;
    case jqmsg::kStartEditing:
        m_App.StartEditing(key);
        return 0;
    case jqmsg::kConfirmEdit: {
        std::unique_ptr<CJobInfo> edited;
        std::string error;
        if (!e.text.empty() && !(edited = DecodeJob(e.text, error)))
            return 0; // a damaged record changes nothing
        m_App.ConfirmEdit(key, std::move(edited));
        return 0;
    }
    case jqmsg::kJobState:
        return m_App.QueueJobState(key);
    case jqmsg::kKeepEditAlive:
        m_App.KeepEditAlive(key);
        return 0;
    case jqmsg::kDeleteForTray:
        return DeleteForTray(key);
    case jqmsg::kOtherMaterials:
        m_App.ReestimateQueueForPolicy();
        return 0;
    case jqmsg::kTick:
        m_App.JobManagerRunLoop(-1, -1);
        m_App.FollowSection();
        return 0;
    case jqmsg::kQuit:
        m_App.RequestStop();
        return 0;
    case jqmsg::kExitJobManager:
        return m_App.ExitJobManager();
    case jqmsg::kRestartNow:
        // Only at an idle moment: a job picked or started since the client
        // asked is never cut short.
        return m_App.AgreeToRestart() ? 1 : 0;
    case jqmsg::kQueuePart:
    case jqmsg::kHistoryPart: {
        if (!m_pBox)
            return 0;
        const bool history = e.id == jqmsg::kHistoryPart;
        const myel* current = m_App.CurrentJob();
        m_pBox->Put(e.wParam, jq::QueuePartBytes(history ? m_App.History() : m_App.Queue(),
                                                 history || !current ? -1 : current->iJobNumber));
        return 1;
    }
    case jqmsg::kQueueImage: {
        if (!m_pBox)
            return 0;
        const CJobQueue& list = e.lParam ? m_App.History() : m_App.Queue();
        std::vector<const myel*> jobs;
        for (std::size_t i = 0; i < list.GetCount(); ++i)
            jobs.push_back(list.GetAt(i));
        platform::archive::ArchiveWriter ar;
        jq::WriteQueueImage(ar, jobs,
                            jobs.empty() ? 0 : m_App.TimeTillSlice(jobs.front()->iCurSlice));
        const auto& bytes = ar.Bytes();
        m_pBox->Put(e.wParam, std::string(bytes.begin(), bytes.end()));
        return 1;
    }
    case jqmsg::kConfirmRosterEdit:
        return ConfirmRosterEdit(key, e.text);
    case jqmsg::kCancelRosterEdit:
        return CancelRosterEdit(key);
    case jqmsg::kRebootPending:
        return m_App.RestartNowPossible() ? 1 : 0;
    case jqmsg::kKelmoraRequest: {
        std::vector<std::string> parts(1);
        for (char c : e.text) {
            if (c == '\0')
                parts.emplace_back();
            else
                parts.back() += c;
        }
        if (parts.size() != 3)
            return -1;
        int queued = 0;
        const int result = m_App.OnKelmoraRequest(parts[0], parts[1], parts[2], &queued);
        return queued > 0 ? queued : result == 1 ? -1 : result;
    }
    case jqmsg::kPreviewPath:
    case jqmsg::kPackagePath: {
        std::string path;
        bool progress = e.lParam != 0;
        if (e.lParam == jqmsg::kProgressOfItsBuild) {
            const myel* current = m_App.CurrentJob();
            const myel* job = m_App.Queue().GetJobFromId(key);
            if (!job)
                job = m_App.History().GetJobFromId(key);
            progress =
                current ? job == current
                        : job && job->iCurSlice >= 1 &&
                              (job->iState == jq::kStateStopped || job->iState == jq::kStateError);
        }
        const bool found = e.id == jqmsg::kPreviewPath
                               ? m_App.GetPreviewImageOfJob(key, path, progress)
                               : m_App.GetJobPackage(key, path);
        if (m_pBox && !e.text.empty())
            m_pBox->Put(std::strtoll(e.text.c_str(), nullptr, 10), path);
        return found ? 1 : 0;
    }
    case jqmsg::kFiguresAvailable:
    case jqmsg::kMaterialAlert:
    case jqmsg::kMaterialRequired:
    case jqmsg::kMaterialLeft:
        m_App.Figures().OnEvent(e.id, e.wParam, e.lParam);
        return 0;
    case jqmsg::kMaterialFigures:
        if (!m_pBox)
            return 0;
        m_pBox->Put(e.wParam, m_App.Figures().Bytes());
        return 1;
    case jqmsg::kMachineStatus: {
        // The printer's own record; without one, what the engine's reports
        // of the running job told.
        std::vector<uint8_t> record;
        int result = m_App.EngineMachineStatus(record);
        if (result != 1 || record.size() != 41)
            result = MachineStatusRecord(m_App.Figures(), record);
        if (m_pBox)
            m_pBox->Put(e.lParam, std::string(record.begin(), record.end()));
        return result;
    }
    case jqmsg::kResinsStatus:
        return ResinsStatus(e.lParam);
    case jqmsg::kLiquid2Values: {
        int required = 0, left = 0;
        m_App.EngineLiquid2Values(key, required, left);
        return int64_t(uint32_t(required)) | int64_t(uint64_t(uint32_t(left)) << 32);
    }
    case jqmsg::kEditCommand: {
        const std::string path = m_App.TakeJobForEditing(key);
        if (m_pBox)
            m_pBox->Put(e.lParam, path);
        return path.empty() ? 0 : 1;
    }
    case jqmsg::kConnect:
        // A client (re)connects to the printer choice: the last error is
        // forgotten (the choice dialog itself belongs to the properties
        // windows).
        m_App.SetServerError({});
        return 0;
    case jqmsg::kEngineBusy:
        return m_App.EngineBusy() ? 1 : 0;
    case jqmsg::kNoMessages:
        m_App.SetNoShowMessages(int(e.wParam));
        return 0;
    case jqmsg::kScheduleJob:
        return m_App.ScheduleJob(key, e.lParam) ? 1 : 0;
    case jqmsg::kMarkWaiting:
        return m_App.MarkWaiting(key) ? 1 : 0;
    case jqmsg::kReviewJob: {
        // The tray's path, then (after a NUL, which no path holds) the
        // height printed so far.
        double ready = -1;
        const std::string path = m_App.ReviewJob(key, &ready);
        if (m_pBox && !e.text.empty() && !path.empty()) {
            char text[32];
            const auto end = std::to_chars(text, text + sizeof text, ready).ptr;
            m_pBox->Put(std::strtoll(e.text.c_str(), nullptr, 10),
                        path + '\0' + std::string(text, end));
        }
        return path.empty() ? 0 : 1;
    }
    case jqmsg::kEstimateJob:
        return m_App.EstimateJob(key) ? 1 : 0;
    case jqmsg::kExportJob:
        return m_App.ExportJob(key, e.text);
    case jqmsg::kImportBitmaps: {
        int queued = 0;
        const int result = m_App.ImportBitmapsJob(e.text, {}, {}, &queued);
        return queued > 0 ? queued : result;
    }
    case jqmsg::kDebugMode:
        return m_App.DebugMode(e.wParam != 0);
    case jqmsg::kShowEstimateDialog:
        return m_App.ShowEstimateDialog();
    case jqmsg::kPackServiceData:
        return m_App.PackServiceData(e.text) ? 1 : 0;
    case jqmsg::kPreviewJob: {
        int from = 0, step = 1, delay = 0;
        if (std::sscanf(e.text.c_str(), "%d %d %d", &from, &step, &delay) != 3)
            return 0;
        return m_App.PreviewJob(key, from, step, delay);
    }
    case jqmsg::kPreviewPlay:
        return m_App.PreviewPlay(int(e.wParam)) ? 1 : 0;
    case jqmsg::kShow3dProgress:
        if (e.lParam >= 0)
            m_App.SetPreview3D(e.lParam != 0);
        return m_App.Preview3D() ? 1 : 0;
    case jqmsg::kShowOutgoing:
        if (e.wParam >= 0)
            m_App.SetPreview2D(e.wParam != 0);
        return m_App.Preview2D() ? 1 : 0;
    case jqmsg::kRefresh:
        LoadRepParams();
        m_App.StationChanged();
        m_App.JobManagerRunLoop(-1, -1);
        return 0;
    case jqmsg::kJobProperties:
        if (!m_pBox)
            return 0;
        m_pBox->Put(e.lParam, JobPropertiesBytes(key, e.text == jqmsg::kWithHistory));
        return 1;
    case jqmsg::kServerError:
        if (!m_pBox)
            return 0;
        m_pBox->Put(e.lParam, m_App.ServerError());
        return 1;
    case jqmsg::kPrinterNames: {
        if (!m_pBox)
            return 0;
        char model[256] = {};
        GetMashineType(model, GetMashineVer(), false, false);
        m_pBox->Put(e.lParam, std::string(model) + '\0' + m_App.CurrentResinsText());
        return 1;
    }
    default:
        return 0;
    }
}

// The tanks' full weights come from the station's machine record, the
// job's use from the current job's estimate.
int64_t CJobDispatcher::ResinsStatus(int64_t ticket) {
    std::vector<uint32_t> printer = m_App.EngineLiquidsValues();
    if (!printer.empty()) {
        std::string bytes;
        for (uint32_t w : printer)
            for (int i = 0; i < 4; ++i)
                bytes += char(uint8_t(w >> (8 * i)));
        if (m_pBox)
            m_pBox->Put(ticket, bytes);
        return 1;
    }
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    float usedModel = 0, usedSupport = 0;
    if (const myel* job = m_App.CurrentJob()) {
        usedModel = job->afModelCmptn[0];
        usedSupport = job->fSpprtCmptn;
    }
    const std::vector<uint32_t> words =
        ResinsStatusWords(m_App.Figures(), machine.fCartridgeFullWeight, machine.fWasteFullWeight,
                          usedModel, usedSupport);
    std::string bytes;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes += char(uint8_t(w >> (8 * i)));
    if (m_pBox)
        m_pBox->Put(ticket, bytes);
    return words.empty() ? 0 : 1;
}

int64_t CJobDispatcher::AddJob(const std::string& bytes) {
    std::string error;
    std::unique_ptr<CJobInfo> record = DecodeJob(bytes, error);
    if (!record)
        return -1;
    auto job = std::make_unique<myel>(record.get());
    record.reset();
    // A client that lost the answer to a submission (its link cut after the
    // server had the job, or the server slow to list it) sends it again
    // under the same name: that is the job the server holds, not a second
    // one to print.
    if (jq::IsSubmissionId(job->sText2))
        for (CJobQueue* list : {&m_App.Queue(), &m_App.History()})
            for (const auto& held : list->Items())
                if (held->sText2 == job->sText2 && held->sOwner == job->sOwner) {
                    if (held->sPkgFilePath != job->sPkgFilePath)
                        m_App.DeleteJobFiles(*job);
                    return held->iJobNumber;
                }
    // A job the printer cannot print with what it holds is not queued: the
    // sender hears why (the engine's message number, negative).
    if (const int refused = m_App.RefusedForMaterials(*job); refused != 0) {
        m_App.DeleteJobFiles(*job);
        return -refused;
    }
    const int number = m_App.InsertJob(std::move(job), true, true);
    // Kept before the sender hears the number: an acknowledged job survives
    // a crash.
    if (number > 0)
        m_App.SaveState();
    return number;
}

int64_t CJobDispatcher::CheckNewJob(const std::string& bytes) {
    std::string error;
    std::unique_ptr<CJobInfo> record = DecodeJob(bytes, error);
    if (!record)
        return 0; // AddJob tells the record's fault
    const myel job(record.get());
    // A job sent again that the server holds already is answered as held.
    if (jq::IsSubmissionId(job.sText2))
        for (CJobQueue* list : {&m_App.Queue(), &m_App.History()})
            for (const auto& held : list->Items())
                if (held->sText2 == job.sText2 && held->sOwner == job.sOwner)
                    return 0;
    return m_App.RefusedForMaterials(job);
}

int64_t CJobDispatcher::DeleteQueueJob(int key) {
    myel* job = m_App.Queue().GetJobFromId(key);
    if (!job || job->iState == jq::kStatePreprocessing || job->iState == jq::kStateSpooling ||
        job->iState == jq::kStateEditing)
        return 0;
    // A client's delete of the job being built stops the print: the operator
    // at the printer is told whose job it was. The sender does not wait for
    // the answer (the link posts this message).
    const bool current = job == m_App.CurrentJob();
    const std::string title = job->sTitle;
    const std::string owner = job->sOwner;
    if (!m_App.DeleteJob(key, true))
        return 0;
    if (current)
        m_App.TellStoppedBy(title, owner);
    return 1;
}

// The tray application (and the server's window, once the operator has
// confirmed) deletes without a question: a queue job goes to the history, a
// job already there leaves it with its files. A job being edited stays.
int64_t CJobDispatcher::DeleteForTray(int key) {
    if (myel* job = m_App.Queue().GetJobFromId(key)) {
        if (job->iState == jq::kStateEditing)
            return 0;
        return m_App.DeleteJob(key, true) ? 1 : 0;
    }
    return m_App.History().GetJobFromId(key) && m_App.DeleteHistoryJob(key) ? 1 : 0;
}

void CJobDispatcher::ReplaceHead(int key) {
    myel* job = m_App.Queue().GetJobFromId(key);
    myel* head = m_App.Queue().GetHead();
    if (!job || !head || job == head)
        return;
    // The current job, when there is one, is the head: it goes to the
    // history as Stopped and the chosen job takes its place.
    if (m_App.CurrentJob())
        m_App.CancelCurrent();
    m_App.DeleteJob(head->iStartNumber, true);
    if ((job = m_App.Queue().GetJobFromId(key)))
        m_App.MoveJob(key, CTestApp::Move::Head);
}

void CJobDispatcher::JobCommand(int key, int command, int slice) {
    myel* job = m_App.Queue().GetJobFromId(key);
    const bool atHead = job && job == m_App.Queue().GetHead();
    myel* current = m_App.CurrentJob();
    switch (command) {
    case jqmsg::kCmdStop:
        if (job && job == current &&
            (job->iState == jq::kStateBuilding || job->iState == jq::kStatePreprocessing ||
             job->iState == jq::kStatePaused))
            m_App.StopCurrent();
        break;
    case jqmsg::kCmdRestart:
        if (!job) {
            m_App.ReprintJob(key);
        } else if (!atHead) {
            m_App.MoveJob(key, CTestApp::Move::Head);
        } else if (!current || current == job) {
            job->tStart = m_App.Now();
            job->iContSlice = 0;
            m_App.RestartJobFromStart(*job);
        }
        break;
    case jqmsg::kCmdContinue:
        if (job && (job->iState == jq::kStateStopped || job->iState == jq::kStatePaused ||
                    job->iState == jq::kStateError || job->iState == jq::kStateWaiting)) {
            if (!atHead)
                m_App.MoveJob(key, CTestApp::Move::Head);
            m_App.SetContinueSlice(slice);
            m_App.RestartJob(*job);
        }
        break;
    case jqmsg::kCmdPause:
        if (job && job->iState == jq::kStateBuilding)
            m_App.PauseCurrent();
        break;
    case jqmsg::kCmdToHead:
        if (job && !atHead)
            ReplaceHead(key);
        break;
    case jqmsg::kCmdToEnd:
        m_App.MoveJob(key, CTestApp::Move::Tail);
        break;
    case jqmsg::kCmdUp:
        if (job && !atHead) {
            auto& items = m_App.Queue().Items();
            if (std::next(items.begin())->get() == job)
                ReplaceHead(key);
            else
                m_App.MoveJob(key, CTestApp::Move::Up);
        }
        break;
    case jqmsg::kCmdDown:
        m_App.MoveJob(key, CTestApp::Move::Down);
        break;
    case jqmsg::kCmdReport:
        // The report settings are the station's, whichever job was named:
        // the server's window opens them.
        m_App.ShowWindowDialog(0, jqmsg::kDialogReportSettings);
        break;
    default:
        break;
    }
    m_App.SaveState();
}

// The tray application hands back a job it edited: the packed tray it wrote
// beside the package becomes the job's package, with the fields it measured.
int64_t CJobDispatcher::ConfirmRosterEdit(int key, const std::string& bytes) {
    myel* job = m_App.Queue().GetJobFromId(key);
    if (!job || job->iState != jq::kStateEditing)
        return 0;
    std::string error;
    std::unique_ptr<CJobInfo> edited = DecodeJob(bytes, error);
    if (!edited)
        return 0;
    job->iCurSlice = 0;
    const std::string packed = job->sPkgFilePath + ".vrnzf";
    std::error_code ec;
    if (std::filesystem::exists(packed, ec)) {
        job->sPkgFilePath = packed;
        job->fHeight = edited->fHeight;
        for (int i = 0; i < 3; ++i)
            job->afModelCmptn[i] = edited->afModelCmptn[i];
        job->fSpprtCmptn = edited->fSpprtCmptn;
        job->iTime = edited->iTime;
        job->iMode = edited->iMode;
        job->sResin = edited->sResin;
        job->sSupport = edited->sSupport;
        job->bFlags |= jq::kFlagPacked;
        job->iNumSlices = 0;
        // A new tray is a new job: it waits for its turn from its first
        // layer, whatever it was doing before the edit.
        job->iContSlice = 0;
        job->iSavedState = jq::kStateWaiting;
        m_App.ConfirmEdit(key, nullptr);
    }
    // Without a new tray the job goes back to where the edit found it.
    m_App.SetJobState(key, -1);
    // The job's new package and figures survive a restart.
    m_App.SaveState();
    return 1;
}

// The tray application drops the job it took for editing: unlike the other
// deletes, which leave a job being edited alone, this one is for that job.
int64_t CJobDispatcher::CancelRosterEdit(int key) {
    const int64_t done = m_App.CancelEdit(key) ? 1 : 0;
    m_App.SaveState();
    return done;
}

// What a client learns of a queued job without its tray loaded: the figures
// its record holds (the models and the tray cube come from the build engine's
// scene, which is not connected yet).
std::string CJobDispatcher::JobPropertiesBytes(int key, bool history) {
    CJobProperties props;
    m_App.GetTrayDataOfJob(key, props, history);
    platform::archive::ArchiveWriter ar;
    props.WriteObject(ar);
    return std::string(ar.Bytes().begin(), ar.Bytes().end());
}
