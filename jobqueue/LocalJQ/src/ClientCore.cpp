#include "ClientCore.h"
#include "StationRecords.h"

#include "jq/BuildOptions.h"
#include "jq/JobProperties.h"
#include "jq/JobStates.h"
#include "jq/LinkRequests.h"
#include "jq/QueueImage.h"
#include "jq/StationRecords.h"
#include "platform/ArchiveWriter.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

namespace client_core {

// The oldest server this client works with.
constexpr const char* kLowestServer = "8.41";
// The texts the client answers refusals with.
constexpr const char* kNeedsServer = "This operation requires connection to Server Zuz Erevevu";
constexpr const char* kBadFormat = "Bad format";
constexpr const char* kBadId = "Bad ID";
constexpr const char* kCantUnpack = "Can't unpack requested job file";
constexpr const char* kEditTimeout = "Can't update job because of timeout";
constexpr const char* kLinkBroken = "Connection with server has been broken";
constexpr const char* kLinkBack = "Connection with server has been established";
// A job handed over while no printer is chosen: it waits, and the user
// learns why.
constexpr const char* kHeldNoPrinter =
    "No printer is chosen: the job is kept and sent once a printer is chosen (Set Printer...)";
// The server took the package but did not queue the job (its queue refused
// it): the link tells no reason, so the caller hears the plain refusal (-1).
constexpr int kRefusedAfterPackage = 1;
constexpr const char* kNotQueued = "the server did not queue the job";
// The caption of a job's transfer to the server; one from it has none (the
// window's own).
constexpr const char* kSending = "Sending the Job Files...";
// The alerts of the user's own jobs: the desktop's alert layout puts the
// text below 40 blanks on a line of their own.
const std::string kAlertIndent = std::string(40, ' ') + "\r\n";
constexpr int kAlertMs = 5000;
// The broken-link alert waits this long for the link to come back.
constexpr std::chrono::seconds kBrokenAfter{5};
// A job first seen this far into its build was started before: no alert.
constexpr int kStartSlices = 3;
constexpr const char* kNoMachineData =
    "Can't receive data from machine. Previous or default settings will be used.";
constexpr const char* kEditLost =
    "Can't continue editing of this job because of connection failure";
// The containers in the no-printer mode: the station's model and support
// cartridges and its waste container, each empty of what a job would use.
constexpr uint32_t kDemoCapacity = 3500;
constexpr int kDemoContainers = 3;

std::string Extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string Image(const std::vector<myel>& jobs) {
    std::vector<const myel*> pointers;
    for (const myel& job : jobs)
        pointers.push_back(&job);
    platform::archive::ArchiveWriter ar;
    jq::WriteQueueImage(ar, pointers, 0);
    return std::string(ar.Bytes().begin(), ar.Bytes().end());
}

// The figures a caller hands in, into the job's record (the build mode is
// its low byte).
void TakeFigures(const AddJobRequest& request, CJobInfo& job) {
    for (int i = 0; i < 3; ++i)
        job.afModelCmptn[i] = request.modelCmptn[i];
    job.fSpprtCmptn = request.spprtCmptn;
    job.iTime = request.time;
    job.fHeight = request.height;
    job.iNumSlices = request.numSlices;
    job.iMode = uint8_t(request.mode & 0xFF);
    job.sResin = request.resin;
    job.sSupport = request.support;
}

// A host name or address with an optional port, as the settings file
// keeps it on one line: letters, digits and the marks of names and IPv4 or
// IPv6 addresses, blanks around it; nothing that could end the line.
bool IsAddressText(const std::string& text) {
    constexpr std::size_t kMaxAddress = 255;
    if (text.size() > kMaxAddress)
        return false;
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    for (std::size_t i = first; first != std::string::npos && i <= last; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && std::strchr(".-_:[]%", c) == nullptr)
            return false;
    }
    return true;
}

void AppendWord(std::vector<uint8_t>& bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(word >> (8 * i)));
}

} // namespace client_core

CClientCore::CClientCore(ClientSettings settings, std::string clientVersion, ClientHooks hooks)
    : m_Settings(std::move(settings)), m_Hooks(std::move(hooks)),
      m_Link(std::move(clientVersion), client_core::kLowestServer),
      m_Outbox(m_Settings.OutboxFolder()), m_sLogin(LoginName()) {}

CClientCore::~CClientCore() {
    m_Probe.Stop();
    m_Link.Disconnect();
}

std::string CClientCore::LoginName() {
    if (const passwd* pw = getpwuid(getuid()))
        return pw->pw_name;
    return {};
}

void CClientCore::Load() {
    m_Held = m_Outbox.Load();
    Publish();
}

void CClientCore::Stop() {
    m_Probe.Stop();
    m_Link.Disconnect();
}

bool CClientCore::IsConnected() {
    if (m_Settings.IsDemoOnly())
        return true;
    return EnsureLink(false);
}

bool CClientCore::EnsureLink(bool quiet) {
    if (m_Settings.IsDemoOnly())
        return true;
    if (m_Link.IsConnected())
        return true;
    // While the probe knocks the server is away: no connect of our own
    // holds up the callers.
    if (m_Probe.IsRunning())
        return false;
    // The window's status bar tells a connect that may take the link's
    // time-out; a station without a server to ask has none under way.
    m_bConnecting = !m_Settings.serverHost.empty();
    if (m_bConnecting) {
        Publish();
        if (m_Hooks.listsChanged)
            m_Hooks.listsChanged();
    }
    const bool connected = m_Link.Connect(m_Settings.serverHost, m_Settings.linkPort);
    m_bConnecting = false;
    if (!connected) {
        LinkLost(m_Link.GetConnectionError(), quiet);
        // A server of a version this client refuses: the user may choose
        // another printer.
        if (m_Link.IsWrongVer())
            OfferPrinterChoice();
        // A server that answered with another version is there: knocking
        // would not bring it closer.
        if (!m_Settings.serverHost.empty() && !m_Link.IsWrongVer()) {
            m_Probe.Start(m_Settings.serverHost, m_Settings.linkPort);
            // Only a server that could not be reached is an outage: its
            // return is told. A link that merely closed (the server starts
            // itself again after a job) and opens again at the next connect
            // tells nothing. The outage began when the link went: the user
            // hears of a server away for more than 5 s, however the polls
            // fall.
            if (!m_bAlertPending) {
                m_bAlertPending = true;
                m_tBroken = m_tLost.value_or(std::chrono::steady_clock::now());
            }
        }
        return false;
    }
    m_bAnnouncedUp = true;
    m_bDownAnnounced = false;
    m_tLost.reset();
    // The broken-link alert stays only while the link is down.
    if (m_bBrokenShown) {
        m_bBrokenShown = false;
        if (m_Hooks.alertGone)
            m_Hooks.alertGone(client_core::kLinkBroken);
    }
    if (m_bAlertPending) {
        m_bAlertPending = false;
        if (m_Hooks.alert)
            m_Hooks.alert(client_core::kLinkBack, client_core::kAlertMs);
    }
    Print("link up " + m_Settings.serverHost + " " + std::to_string(m_Settings.linkPort) + " " +
          m_Link.ServerVersion());
    Publish();
    return true;
}

void CClientCore::LinkLost(const std::string& error, bool quiet) {
    if (m_Link.IsConnected() && !m_tLost)
        m_tLost = std::chrono::steady_clock::now();
    m_Link.Disconnect();
    m_sServerStatus.clear(); // nothing is known of the server's build any more
    if (quiet) {
        // The poll's failure is kept, not shown: the broken-link alert tells
        // an outage, and a request of the user's that fails the same way is
        // not boxed again.
        m_sError = error;
        m_sLastShownError = error;
    } else {
        ReportError(error);
    }
    m_bPrintAnnounced = false;
    // Told once a link goes, and once for a server that never answered
    // since the start (or since a link was last up), with the reason. A
    // station without a printer has no link to lose.
    if (m_bAnnouncedUp || (!m_bDownAnnounced && !m_Settings.NoPrinter())) {
        m_bAnnouncedUp = false;
        m_bDownAnnounced = true;
        Print(error.empty() ? "link down" : "link down " + error);
    }
    Publish();
}

void CClientCore::Print(const std::string& line) const {
    if (m_Hooks.print)
        m_Hooks.print(line);
}

void CClientCore::Log(const std::string& line) const {
    if (m_Hooks.log)
        m_Hooks.log(line);
}

void CClientCore::LogFailure(const char* request) const {
    // Nothing was asked of a station without a printer.
    if (m_Settings.NoPrinter())
        return;
    // While the server's port is knocked at no connect is tried: the link's
    // last failure is why.
    const std::string& why = m_sError.empty() ? m_Link.GetConnectionError() : m_sError;
    Log(std::string("Error in ") + request + (why.empty() ? "" : ": " + why));
}

bool CClientCore::GiveBackEdit(int id) {
    if (m_Link.DiscardEdit(id))
        return true;
    LinkLost(m_Link.GetConnectionError());
    LogFailure("DiscardEditedJob");
    return false;
}

void CClientCore::OfferPrinterChoice() {
    if (m_Hooks.choosePrinter)
        m_Hooks.choosePrinter();
}

void CClientCore::PrinterChoiceUnanswered(const std::string& why) {
    if (why == m_sChoiceUnanswered)
        return;
    m_sChoiceUnanswered = why;
    Log("The printer choice cannot be shown (" + why + "): the station keeps " +
        (m_Settings.serverHost.empty() ? std::string("no printer") : m_Settings.serverHost));
}

int CClientCore::HoldWithoutPrinter(const OutboxEntry& entry) {
    Print("held " + entry.job.sTitle);
    Log(std::string("AddJob ") + entry.job.sTitle + ": " + client_core::kHeldNoPrinter);
    ReportError(client_core::kHeldNoPrinter);
    Publish();
    return 0;
}

void CClientCore::ReportError(const std::string& text) {
    m_sError = text;
    if (text.empty() || text == m_sLastShownError)
        return;
    m_sLastShownError = text;
    if (m_Hooks.showError)
        m_Hooks.showError(text);
}

std::optional<std::chrono::steady_clock::time_point> CClientCore::BrokenAlertDue() const {
    if (!m_bAlertPending || m_bBrokenShown)
        return std::nullopt;
    // "More than" 5 s: a moment after them.
    return m_tBroken + client_core::kBrokenAfter + std::chrono::milliseconds(1);
}

void CClientCore::CheckBroken() {
    // Only while the probe still finds the server away: one that answers
    // again is connected by the next poll, which tells its return.
    if (!m_bAlertPending || m_bBrokenShown || !m_Probe.IsRunning() ||
        std::chrono::steady_clock::now() - m_tBroken <= client_core::kBrokenAfter)
        return;
    m_bBrokenShown = true;
    if (m_Hooks.alert)
        m_Hooks.alert(client_core::kLinkBroken, -1);
}

void CClientCore::Announce(int previousRunning) {
    auto own = [this](const myel& job) {
        return strcasecmp(job.sOwner.c_str(), m_sLogin.c_str()) == 0;
    };
    auto alert = [this](const std::string& sound, const std::string& text) {
        if (m_Hooks.sound)
            m_Hooks.sound(sound);
        if (m_Hooks.alert)
            m_Hooks.alert(client_core::kAlertIndent + text, client_core::kAlertMs);
    };
    if (m_bPrintAnnounced)
        if (const myel* done = QueueJob(previousRunning);
            done && done->iState == jq::kStateCompleted) {
            m_bPrintAnnounced = false;
            alert("JQ_Printing Completed.WAV", "Job " + done->sTitle + " successfully completed");
        }
    const myel* running = m_nRunningJob > 0 ? QueueJob(m_nRunningJob) : nullptr;
    if (!running || !own(*running) || running->iState != jq::kStateBuilding) {
        m_bPrintAnnounced = false;
        return;
    }
    if (m_bPrintAnnounced)
        return;
    m_bPrintAnnounced = true;
    // A job first seen well into its build started before this client looked.
    if (running->iCurSlice < running->iContSlice + client_core::kStartSlices)
        alert("JQ_Print Started.WAV", "Job " + running->sTitle + " started");
}

void CClientCore::Poll() {
    if (m_Settings.IsDemoOnly())
        return;
    if (!EnsureLink(true)) {
        // A station without a printer has no server to read.
        if (!m_Settings.serverHost.empty()) {
            Log("GetJQStatus:: GetConnectionError");
            Log("Exception in GetJQStatus: " + m_Link.GetConnectionError());
        }
        CheckBroken();
        return;
    }
    std::string error, status;
    int32_t errorTime = 0;
    jq::QueuePart queue, history;
    if (!m_Link.GetInfo(error, errorTime, status, queue, history)) {
        Log("GetJQStatus:: GetConnectionError");
        Log("Exception in GetJQStatus: " + m_Link.GetConnectionError());
        LinkLost(m_Link.GetConnectionError(), true);
        return;
    }
    // The server answered: an earlier failure is over.
    m_sError.clear();
    const int previous = m_nRunningJob;
    m_nRunningJob = queue.number;
    m_sServerStatus = status;
    m_sServerError = error;
    TakeLists(queue, &history);
    Announce(previous);
    SendHeld();
}

void CClientCore::TakeLists(const jq::QueuePart& queue, const jq::QueuePart* history) {
    // A held job the server already lists (its reply was lost on the way)
    // counts as delivered: sending it again would print it twice.
    auto findId = [&](const std::string& id) -> const myel* {
        for (const jq::QueuePart* part : {&queue, history})
            if (part && part->jobs)
                for (const auto& job : part->jobs->Items())
                    if (job->sText2 == id)
                        return job.get();
        return nullptr;
    };
    for (auto it = m_Held.begin(); it != m_Held.end();) {
        if (const myel* job = findId(it->job.sText2)) {
            const std::string line =
                "sent " + std::to_string(job->iJobNumber) + " " + it->job.sTitle;
            m_Outbox.Remove(*it);
            it = m_Held.erase(it);
            Print(line);
        } else
            ++it;
    }
    m_Queue.clear();
    if (queue.jobs)
        for (const auto& job : queue.jobs->Items())
            m_Queue.push_back(*job);
    if (history) {
        m_History.clear();
        if (history->jobs)
            for (const auto& job : history->jobs->Items())
                if (strcasecmp(job->sOwner.c_str(), m_sLogin.c_str()) == 0)
                    m_History.push_back(*job);
    }
    Publish();
    if (m_Hooks.listsChanged)
        m_Hooks.listsChanged();
}

void CClientCore::SendHeld() {
    while (!m_Held.empty()) {
        int number = 0;
        // A cancelled job is gone from the list: the next one goes on.
        if (!Deliver(m_Held.front(), number) && number >= 0)
            return;
    }
}

jq::CLinkClient::Progress CClientCore::Watch(const std::string& caption) {
    m_bCancel = false;
    m_bTransferring = true;
    if (m_Hooks.transfer)
        m_Hooks.transfer(caption, 0.0);
    auto lastPercent = std::make_shared<int>(0);
    return [this, caption, lastPercent](double done) {
        if (m_bCancel.load())
            return false;
        const int percent = int(done * 100.0);
        if (percent != *lastPercent && m_Hooks.transfer) {
            *lastPercent = percent;
            m_Hooks.transfer(caption, done);
        }
        return true;
    };
}

bool CClientCore::EndWatch(const std::string& caption, bool done) {
    m_bTransferring = false;
    const bool cancelled = !done && m_bCancel.exchange(false);
    m_bCancel = false;
    if (m_Hooks.transfer)
        m_Hooks.transfer(caption, -1.0);
    return cancelled;
}

void CClientCore::Reopen() {
    m_Link.Disconnect();
    if (m_bAnnouncedUp) {
        m_bAnnouncedUp = false;
        Print("link down");
    }
}

bool CClientCore::Transfer(const OutboxEntry& entry, jq::QueuePart& queue, bool& cancelled) {
    const bool sent =
        m_Link.AddJob(entry.job, entry.job.sPkgFilePath, queue, Watch(client_core::kSending));
    cancelled = EndWatch(client_core::kSending, sent);
    return sent;
}

void CClientCore::CancelTransfer() {
    if (m_bTransferring.load())
        m_bCancel = true;
}

// The user ended the transfer: the job is not wanted on the server. The
// link is opened again at once; when the server lists the job after all
// (the end came with its last piece) it counts as sent, else it is dropped.
int CClientCore::Cancelled(const std::string& id) {
    Reopen();
    if (RefreshLists()) {
        auto listed = [&](const std::vector<myel>& jobs) {
            for (const myel& job : jobs)
                if (job.sText2 == id)
                    return job.iJobNumber;
            return 0;
        };
        if (const int number = listed(m_Queue) ? listed(m_Queue) : listed(m_History))
            return number;
    }
    for (auto it = m_Held.begin(); it != m_Held.end(); ++it)
        if (it->job.sText2 == id) {
            m_Outbox.Remove(*it);
            m_Held.erase(it);
            break;
        }
    Publish();
    return -1;
}

// A job the server will not queue: it is not held to be sent again, and the
// caller hears the server's reason.
bool CClientCore::Refused(const OutboxEntry& entry, int reason, const std::string& error) {
    for (auto it = m_Held.begin(); it != m_Held.end(); ++it)
        if (it->job.sText2 == entry.job.sText2) {
            m_Outbox.Remove(*it);
            m_Held.erase(it);
            break;
        }
    Print("refused " + std::to_string(reason) + " " + entry.job.sTitle);
    ReportError(entry.job.sTitle + ": " + error);
    Publish();
    return false;
}

bool CClientCore::Deliver(const OutboxEntry& held, int& number) {
    number = 0;
    if (!EnsureLink(false))
        return false;
    // The entry may leave the held list below.
    const OutboxEntry entry = held;
    jq::QueuePart queue;
    bool cancelled = false;
    if (!Transfer(entry, queue, cancelled)) {
        if (cancelled) {
            number = Cancelled(entry.job.sText2);
            return number > 0;
        }
        if (const int refusal = m_Link.AddJobRefusal(); refusal != 0) {
            // The server will not queue it (the printer holds other
            // materials): it is not held to be sent again, and the caller
            // hears the server's reason.
            number = -refusal;
            return Refused(entry, refusal, m_Link.GetConnectionError());
        }
        Log("Exception in AddJob: " + m_Link.GetConnectionError());
        LinkLost(m_Link.GetConnectionError());
        return false;
    }
    const std::string id = entry.job.sText2;
    TakeLists(queue, nullptr);
    for (const myel& job : m_Queue)
        if (job.sText2 == id)
            number = job.iJobNumber;
    // Not in the queue: the server may have moved it to its history already
    // (it tried the job at once), where its number is still to be read.
    if (number == 0) {
        std::string error, status;
        int32_t errorTime = 0;
        jq::QueuePart lists, history;
        if (!m_Link.GetInfo(error, errorTime, status, lists, history)) {
            // Whether the server kept it is unknown: it stays held, and the
            // next read of the server's lists finds it there or sends it
            // again (the server knows a job sent twice).
            LinkLost(m_Link.GetConnectionError());
            return false;
        }
        m_sServerStatus = status;
        m_sServerError = error;
        TakeLists(lists, &history);
        for (const jq::QueuePart* part : {&lists, &history})
            if (part->jobs)
                for (const auto& job : part->jobs->Items())
                    if (job->sText2 == id)
                        number = job->iJobNumber;
        if (number == 0) {
            // Neither queued nor tried: the server refused the job after its
            // package arrived. Telling it sent would report a failure as
            // success.
            number = -client_core::kRefusedAfterPackage;
            return Refused(entry, client_core::kRefusedAfterPackage, client_core::kNotQueued);
        }
    }
    return true;
}

bool CClientCore::Fill(const std::string& source, const std::string& package, bool tray, bool keep,
                       std::string& error) {
    if (tray) {
        if (!m_Hooks.pack) {
            error = "can't pack";
            return false;
        }
        return m_Hooks.pack(source, package, error);
    }
    return keep ? outbox_files::CopySynced(source, package, error)
                : outbox_files::MoveSynced(source, package, error);
}

int CClientCore::Refuse(const std::string& error) {
    ReportError(error);
    Publish();
    return -1;
}

int CClientCore::AddJob(const AddJobRequest& request) {
    m_sError.clear();
    // The user was offered a printer and chose none: the job cannot go.
    if (m_Settings.IsDemoOnly() && request.choiceOffered)
        return Refuse(client_core::kNeedsServer);
    const std::string ext = client_core::Extension(request.path);
    const bool tray = ext == ".vtf" || ext == ".vrntf";
    if (!tray && ext != ".vzf" && ext != ".vrnzf")
        return Refuse(client_core::kBadFormat);
    if (!std::filesystem::is_regular_file(request.path))
        return Refuse(request.path + ": no such file");
    CJobInfo job;
    job.sTitle =
        request.title.empty() ? std::filesystem::path(request.path).stem().string() : request.title;
    job.sOwner = m_sLogin;
    job.bFlags = jq::kFlagPacked;
    client_core::TakeFigures(request, job);
    OutboxEntry entry;
    std::string error;
    const bool stored = m_Outbox.Add(
        job,
        [&](const std::string& package, std::string& why) {
            return Fill(request.path, package, tray, request.keepFile, why);
        },
        entry, error);
    if (!stored)
        return Refuse(error);
    m_Held.push_back(entry);
    // Nobody could be asked for a printer, or the user kept none: the job
    // waits for one rather than being lost.
    if (m_Settings.NoPrinter())
        return HoldWithoutPrinter(entry);
    int number = 0;
    if (Deliver(entry, number))
        return number;
    // Cancelled (-1) or refused by the server (minus its reason's number).
    if (number < 0)
        return number;
    Print("held " + entry.job.sTitle);
    Publish();
    return 0;
}

int CClientCore::DeleteJob(int id) {
    m_sError.clear();
    if (id < 0)
        return RefuseId();
    // Without a printer there is no job to delete: nothing is sent.
    if (m_Settings.NoPrinter())
        return Unsent();
    if (!EnsureLink(false))
        return 0;
    if (!m_Link.DeleteJob(id)) {
        LinkLost(m_Link.GetConnectionError());
        return 0;
    }
    return 1;
}

int CClientCore::Unsent() {
    Publish(); // the error emptied for this request
    return 0;
}

int CClientCore::RefuseId() {
    ReportError(client_core::kBadId);
    Publish();
    return 0;
}

int CClientCore::Command(uint8_t command, int id, int slice) {
    m_sError.clear();
    uint8_t request = 0;
    switch (command) {
    case 1:
        request = jq::kReqDelJobFromStudio;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 26:
    case 27:
    case 28:
    case 29:
        request = command;
        break;
    default:
        return m_Settings.NoPrinter() ? Unsent() : 1;
    }
    if (id < 0)
        return RefuseId();
    if (m_Settings.NoPrinter())
        return Unsent();
    if (!EnsureLink(false)) {
        Log("Error in SendCmnd: " + m_Link.GetConnectionError());
        return 1;
    }
    jq::QueuePart queue;
    if (!m_Link.JobCommand(request, id, slice, queue)) {
        Log("Error in SendCmnd: " + m_Link.GetConnectionError());
        LinkLost(m_Link.GetConnectionError());
    } else
        TakeLists(queue, nullptr);
    return 1;
}

void CClientCore::StartUp() {
    Poll();
    std::vector<uint8_t> record = station_records::DefaultMachine();
    ReadMachineParams(record, true);
    if (!m_Settings.IsDemoOnly() && m_Link.IsConnected())
        BuildOptions();
    Publish();
}

bool CClientCore::ReadMachineParams(std::vector<uint8_t>& record, bool warn) {
    const bool read = ReadMachineRecord(record, warn);
    m_sModel = station_records::MachineName();
    m_nPrinterType = station_records::PrinterType(station_records::CurrentMachine());
    return read;
}

bool CClientCore::ReadMachineRecord(std::vector<uint8_t>& record, bool warn) {
    Log("GetEmbededParams ...");
    m_sError.clear();
    if (m_Settings.NoPrinter()) {
        record = station_records::CurrentMachine();
        return true;
    }
    const uint8_t mode = station_records::MachineMode(record);
    // A server that answers without its printer's record is still in step
    // with the link: only a broken exchange gives the link up. The failure's
    // own text is kept, not shown: the user is told once, below, what it
    // means for the figures.
    bool serverOwn = false;
    bool read = false;
    if (!m_Settings.IsDemoOnly() && EnsureLink(true)) {
        read = m_Link.GetEmbededParams(mode, record);
        if (!read) {
            serverOwn = m_Link.IsConnected() && m_Link.Socket().Error().empty();
            if (serverOwn)
                m_sError = m_Link.GetConnectionError();
            else
                LinkLost(m_Link.GetConnectionError(), true);
        }
    }
    if (!read)
        Log("Exception in GetEmbededParams: " + m_Link.GetConnectionError());
    if (read && station_records::InstallMachine(record)) {
        Log("GetEmbededParams: ok");
        Print("machine " + std::to_string(station_records::PrinterType(record)) + " " +
              station_records::MachineName());
        return true;
    }
    if (warn && !m_Settings.serverHost.empty()) {
        // The user learns that the figures are not the printer's. The
        // printer PC's own record for its printer (sent when the printer
        // could not be asked) stands in for it, else what the library
        // holds (the printer's last record, else the workstation's).
        if (m_Hooks.showError)
            m_Hooks.showError(client_core::kNoMachineData);
        m_sError.clear();
        if (!serverOwn || !station_records::InstallMachine(record))
            record = station_records::CurrentMachine();
    }
    return false;
}

std::vector<uint8_t> CClientCore::MachineVar() {
    std::vector<uint8_t> record = station_records::DefaultMachine();
    ReadMachineParams(record, true);
    if (!m_sError.empty())
        return {};
    return record;
}

namespace client_core {

// A server's material name as the station's configuration takes it: one
// holding a line break or another control character names nothing (it would
// add entries of its own to the configuration).
std::string PlainName(const std::string& name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })
               ? std::string()
               : name;
}

} // namespace client_core

std::vector<uint8_t> CClientCore::BuildOptions() {
    if (m_Settings.NoPrinter())
        return station_records::BuildOptions();
    CBuildOptions options;
    int32_t result = 0;
    if (!Ask([&] { return m_Link.ReadBuildOptions(options, result); }, false)) {
        LogFailure("OnGetBuildOptns");
        return {};
    }
    if (m_Hooks.currentMaterials) {
        const std::vector<std::string>* models = options.pModelMaterials.get();
        const std::vector<std::string>* supports = options.pSupportMaterials.get();
        m_Hooks.currentMaterials(
            client_core::PlainName(models && result >= 0 && std::size_t(result) < models->size()
                                       ? (*models)[std::size_t(result)]
                                       : std::string()),
            client_core::PlainName(supports && !supports->empty() ? supports->front()
                                                                  : std::string()));
    }
    const std::string bytes = jq::BuildOptionsBytes(options, result);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> CClientCore::ResinsStatus() {
    std::vector<uint8_t> bytes;
    if (m_Settings.IsDemoOnly()) {
        int count = client_core::kDemoContainers;
        uint32_t cartridge = client_core::kDemoCapacity, waste = client_core::kDemoCapacity;
        if (m_Hooks.stationContainers)
            m_Hooks.stationContainers(count, cartridge, waste);
        // Capacity, amount and the third value of each; the waste last.
        for (int c = 0; c < count; ++c)
            for (uint32_t w : {c + 1 < count ? cartridge : waste, uint32_t(0), uint32_t(0)})
                client_core::AppendWord(bytes, w);
        return bytes;
    }
    std::vector<uint32_t> words;
    if (!EnsureLink(false)) {
        LogFailure("GetResinsStatus");
        return {};
    }
    if (!m_Link.GetResinsStatus(words)) {
        LinkLost(m_Link.GetConnectionError());
        LogFailure("GetResinsStatus");
        return {};
    }
    Log("GetResinsStatus: success");
    for (uint32_t w : words)
        client_core::AppendWord(bytes, w);
    return bytes;
}

void CClientCore::Publish() {
    auto snap = std::make_shared<ClientSnapshot>();
    snap->connected = m_Settings.IsDemoOnly() || m_Link.IsConnected();
    snap->demoOnly = m_Settings.IsDemoOnly();
    snap->noPrinter = m_Settings.NoPrinter();
    snap->connecting = m_bConnecting;
    snap->error = m_sError;
    snap->model = m_sModel;
    snap->printerType = m_nPrinterType;
    snap->serverStatus = m_sServerStatus;
    snap->serverError = m_sServerError;
    snap->queueImage = client_core::Image(m_Queue);
    snap->historyImage = client_core::Image(m_History);
    std::lock_guard<std::mutex> lock(m_SnapMutex);
    m_pSnap = std::move(snap);
}

std::shared_ptr<const ClientSnapshot> CClientCore::Snap() const {
    std::lock_guard<std::mutex> lock(m_SnapMutex);
    return m_pSnap;
}

bool CClientCore::Ask(const std::function<bool()>& request, bool refusalKeepsLink) {
    m_sError.clear();
    if (m_Settings.IsDemoOnly() || !EnsureLink(false))
        return false;
    if (request())
        return true;
    if (refusalKeepsLink)
        RequestFailed();
    else
        LinkLost(m_Link.GetConnectionError());
    return false;
}

void CClientCore::RequestFailed() {
    if (m_Link.IsConnected() && m_Link.Socket().Error().empty()) {
        ReportError(m_Link.GetConnectionError());
        return;
    }
    LinkLost(m_Link.GetConnectionError());
}

bool CClientCore::RefreshLists() {
    if (!EnsureLink(false))
        return false;
    std::string error, status;
    int32_t errorTime = 0;
    jq::QueuePart queue, history;
    if (!m_Link.GetInfo(error, errorTime, status, queue, history)) {
        LinkLost(m_Link.GetConnectionError());
        return false;
    }
    m_sServerStatus = status;
    m_sServerError = error;
    TakeLists(queue, &history);
    return true;
}

const myel* CClientCore::QueueJob(int id) const {
    for (const myel& job : m_Queue)
        if (job.iJobNumber == id || job.iStartNumber == id)
            return &job;
    return nullptr;
}

// Only the job's own edit folder goes: another job's edit stays whole.
void CClientCore::DropEdit(int id) {
    const auto it = m_Edits.find(id);
    if (it == m_Edits.end())
        return;
    std::error_code ec;
    std::filesystem::remove_all(it->second, ec);
    m_Edits.erase(it);
}

std::string CClientCore::GetEditCommand(int id) {
    m_sError.clear();
    if (m_Settings.IsDemoOnly())
        return {};
    if (!EnsureLink(false)) {
        LogFailure("OnJobEdit");
        return {};
    }
    std::string package;
    const bool fetched = m_Link.RequestEditJob(id, package, Watch(""));
    if (EndWatch("", fetched)) {
        // Cancelled by the user: no message; the job is given back.
        if (!package.empty())
            ::unlink(package.c_str());
        Reopen();
        if (EnsureLink(false))
            GiveBackEdit(id);
        RefreshLists();
        return {};
    }
    if (!fetched) {
        LinkLost(m_Link.GetConnectionError());
        LogFailure("OnJobEdit");
        if (!package.empty())
            ::unlink(package.c_str());
        // The server may hold the job as being edited: it is given back.
        if (EnsureLink(false))
            GiveBackEdit(id);
        return {};
    }
    std::error_code ec;
    const std::string editRoot = m_Settings.dataFolder + "/Edit";
    std::filesystem::create_directories(editRoot, ec);
    const std::string folder = platform::folders::MakeUniqueFolder(editRoot, "jqn");
    std::string tray;
    const bool made = !folder.empty();
    const bool unpacked = made && m_Hooks.unpack && m_Hooks.unpack(package, folder, tray);
    ::unlink(package.c_str());
    if (!unpacked) {
        if (made)
            std::filesystem::remove_all(folder, ec);
        ReportError(client_core::kCantUnpack);
        LogFailure("OnJobEdit");
        GiveBackEdit(id);
        return {};
    }
    DropEdit(id);
    m_Edits[id] = folder;
    RefreshLists();
    return tray;
}

int CClientCore::ConfirmEditedJob(int id, const AddJobRequest& request) {
    m_sError.clear();
    if (m_Settings.IsDemoOnly())
        return 0;
    if (!RefreshLists()) {
        LogFailure("ConfirmEditedJob");
        return 0;
    }
    const myel* job = QueueJob(id);
    if (!job || job->iState != jq::kStateEditing) {
        ReportError(client_core::kEditTimeout);
        DropEdit(id);
        return 0;
    }
    if (!std::filesystem::is_regular_file(request.path)) {
        // Nothing to send: the edit is given back as it was.
        DropEdit(id);
        GiveBackEdit(id);
        RefreshLists();
        return 0;
    }
    CJobInfo record = *job;
    record.sPkgFilePath = request.path;
    record.bFlags = jq::kFlagPacked | jq::kFlagEditedByLink;
    client_core::TakeFigures(request, record);
    if (!m_Link.ConfirmEditedJob(id, record, request.path)) {
        RequestFailed();
        LogFailure("ConfirmEditedJob");
        return 0;
    }
    DropEdit(id);
    RefreshLists();
    return 1;
}

int CClientCore::SetContEdited(int id) {
    m_sError.clear();
    if (id < 0)
        return RefuseId();
    if (m_Settings.NoPrinter())
        return Unsent();
    const myel* job = QueueJob(id);
    if (!job)
        Log("SendEditingCont: job doesn't exist");
    else if (job->iState != jq::kStateEditing)
        Log("Job found with non-editing Status = " + std::to_string(job->iState));
    if (!job || job->iState != jq::kStateEditing || !m_Edits.count(id)) {
        if (job && m_Edits.count(id))
            ReportError(client_core::kEditLost);
        m_Edits.erase(id);
        return 0;
    }
    if (!EnsureLink(false)) {
        LogFailure("SendEditingCont");
        return 0;
    }
    if (!m_Link.SendEditingCont(id)) {
        LinkLost(m_Link.GetConnectionError());
        LogFailure("SendEditingCont");
        return 0;
    }
    return 1;
}

std::string CClientCore::GetPreviewCommand(int id) {
    m_sError.clear();
    if (id < 0 || m_Settings.IsDemoOnly())
        return {};
    if (!EnsureLink(false)) {
        LogFailure("GetTrayBmp");
        return {};
    }
    std::string path;
    if (!m_Link.ViewJob(id, path)) {
        LinkLost(m_Link.GetConnectionError());
        LogFailure("GetTrayBmp");
        if (!path.empty())
            ::unlink(path.c_str());
        return {};
    }
    return path;
}

std::vector<uint8_t> CClientCore::ResinParams(const std::string& text, uint8_t mode) {
    if (m_Settings.NoPrinter())
        return station_records::ResinParams(text, mode);
    std::vector<uint8_t> record;
    if (!Ask([&] { return m_Link.GetResingParams(text, mode, record) != 0; }, true)) {
        LogFailure("GetResingParams");
        return {};
    }
    Log("GetResingParams: success");
    return record;
}

std::vector<uint8_t> CClientCore::ComplexResinParams(const std::vector<std::string>& bases,
                                                     const std::string& name, uint8_t mode) {
    if (m_Settings.NoPrinter())
        return station_records::ComplexResinParams(bases, name, mode);
    std::vector<uint8_t> record;
    if (!Ask([&] { return m_Link.ReadComplexResinParams(bases, name, mode, record); }, true)) {
        LogFailure("OnGetComplexResinParams");
        return {};
    }
    return record;
}

bool CClientCore::ComplexResins(const std::vector<std::string>& bases,
                                std::vector<std::string>& out) {
    if (m_Settings.NoPrinter())
        return station_records::ComplexResins(bases, out);
    if (Ask([&] { return m_Link.ReadComplexResins(bases, out); }, true))
        return true;
    LogFailure("OnGetComplexResins");
    return false;
}

std::vector<uint8_t> CClientCore::TraysData() {
    if (m_Settings.NoPrinter())
        return station_records::TraysData();
    std::vector<uint8_t> data;
    if (!Ask([&] { return m_Link.GetTraysData(data); }, false)) {
        LogFailure("GetClntTraysData");
        return {};
    }
    Log("GetClntTraysData: Ret Ok");
    return data;
}

std::vector<uint8_t> CClientCore::JobProperties(int id) {
    std::unique_ptr<CJobProperties> props;
    if (!Ask(
            [&] {
                props = m_Link.ReadJobProperties(id);
                return props != nullptr;
            },
            true))
        return {};
    platform::archive::ArchiveWriter ar;
    props->WriteObject(ar);
    return ar.Bytes();
}

std::vector<uint8_t> CClientCore::MachineStatus() {
    std::vector<uint8_t> status;
    // The printer's own result does not matter here: the record does.
    if (!Ask(
            [&] {
                m_Link.GetServerMachineStatus(status);
                return m_Link.IsConnected() && m_Link.Socket().Error().empty();
            },
            false)) {
        LogFailure("OnFileProperties");
        return {};
    }
    return status;
}

std::vector<uint8_t> CClientCore::TrayPicture(int id) {
    Log("Viewjob ...");
    std::vector<uint8_t> picture;
    bool cancelled = false, refused = false;
    const bool read = Ask(
        [&] {
            const bool got = m_Link.ReadTrayBmp(id, picture, Watch(""));
            cancelled = EndWatch("", got);
            // A cancel is no failure of the link's: it opens again quietly.
            if (cancelled)
                Reopen();
            // A server without a picture of the job (one being built) says so
            // with an empty one: the reply is whole and the link stays; the
            // window tells the user.
            refused = !got && !cancelled && m_Link.IsConnected() && m_Link.Socket().Error().empty();
            if (refused)
                Print("no picture of job " + std::to_string(id) + ": " +
                      m_Link.GetConnectionError());
            return got || cancelled || refused;
        },
        false);
    if (!read && !m_Settings.IsDemoOnly())
        Log("Exception in OnJobViewjob: " + m_Link.GetConnectionError());
    if (!read || cancelled || refused)
        return {};
    return picture;
}

int CClientCore::SetPrinter(const std::string& address) {
    m_sError.clear();
    ClientSettings next = m_Settings;
    if (!client_core::IsAddressText(address) || !next.TakeServer(address)) {
        ReportError("Not a printer address: " + address);
        Publish();
        return -1;
    }
    // No printer chosen: the link's port is the default one again.
    if (next.serverHost.empty() || next.IsDemoOnly()) {
        next.serverHost = "Unknown";
        next.linkPort = 21;
    }
    const bool changed = strcasecmp(next.serverHost.c_str(), m_Settings.serverHost.c_str()) != 0 ||
                         next.linkPort != m_Settings.linkPort;
    if (changed) {
        Log("Connecting to different server (On3dprinterSetprintertype)");
        // The old server's probe ends before the new server is tried.
        m_Probe.Stop();
        m_Link.Disconnect();
        if (m_bAnnouncedUp) {
            m_bAnnouncedUp = false;
            Print("link down");
        }
        m_Settings.serverHost = next.serverHost;
        m_Settings.linkPort = next.linkPort;
        const std::string ini = m_Settings.IniFile();
        std::error_code ec;
        std::filesystem::create_directories(m_Settings.iniFolder, ec);
        platform::profile::WriteString(ini, "JobManager", "ServerIP", m_Settings.serverHost);
        if (m_Settings.linkPort != 21 ||
            !platform::profile::GetString(ini, "JobManager", "Link Port", "").empty())
            platform::profile::WriteString(ini, "JobManager", "Link Port",
                                           std::to_string(m_Settings.linkPort));
        // The old server's lists and alerts are not the new one's.
        m_Queue.clear();
        m_History.clear();
        m_nRunningJob = -1;
        m_bPrintAnnounced = false;
        m_bAlertPending = false;
        m_tLost.reset();
        // The old server's outage is over for this station.
        if (m_bBrokenShown && m_Hooks.alertGone)
            m_Hooks.alertGone(client_core::kLinkBroken);
        m_bBrokenShown = false;
        m_sLastShownError.clear();
        m_sChoiceUnanswered.clear();
        if (m_Settings.IsDemoOnly() && m_Hooks.noPrinter)
            m_Hooks.noPrinter();
        Publish();
        if (m_Hooks.listsChanged)
            m_Hooks.listsChanged();
    }
    // The printer's record and materials follow the choice, and the
    // station's set-up follows the printer's type.
    StartUp();
    station_records::FollowPrinter(false);
    return Snap()->connected ? 1 : 0;
}
