#include "StationLink.h"

#include "EngineProperties.h"
#include "ErrorTexts.h"
#include "JobControl.h"
#include "LayerSectionApp.h"
#include "SendWait.h"
#include "TrayBuild.h"
#include "estimate/EstimateStore.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSection.h"
#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/PrinterRecords.h"
#include "LayerSection/PrinterStatus.h"
#include "VxBuildProperies/Machine_Var.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace station_link {

// The job status while a job connects to its printer.
constexpr int kJobConnecting = 11;

int Grams(float mg) {
    return int(mg / 1000 + 0.49f);
}

bool NoPrinter(const std::string& address) {
    return address.empty() || strcasecmp(address.c_str(), "UNKNOWN") == 0;
}

std::string Name(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

// Set on a thread while it connects the idle link: what the connection
// calls back (a refused printer's address cleared, a machine change followed)
// may ask for the printer's parameters on that same thread.
thread_local bool t_bConnectingIdleLink = false;

struct ConnectingIdleLink {
    ConnectingIdleLink() { t_bConnectingIdleLink = true; }
    ~ConnectingIdleLink() { t_bConnectingIdleLink = false; }
    ConnectingIdleLink(const ConnectingIdleLink&) = delete;
    ConnectingIdleLink& operator=(const ConnectingIdleLink&) = delete;
};

} // namespace station_link

CStationLink::CStationLink(CLayerSectionApp& app)
    : m_App(app), m_pEvents(std::make_unique<CEngineLinkEvents>(app)) {}

CStationLink::~CStationLink() {
    Shutdown();
}

void CStationLink::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_StatusMutex);
        m_bQuit = true;
        m_QueryWake.notify_all();
    }
    if (m_QueryThread.joinable())
        m_QueryThread.join();
    Close();
}

void CStationLink::QueryThread() {
    std::unique_lock<std::mutex> lock(m_StatusMutex);
    for (;;) {
        m_QueryWake.wait(lock, [this] { return m_bQuit || m_bIdleQuery; });
        if (m_bQuit)
            return;
        m_bIdleQuery = false;
        lock.unlock();
        {
            std::lock_guard<std::mutex> link(m_LinkMutex);
            // A job that started meanwhile answers the query itself (and
            // holds the printer from its start on).
            if (!JobOwnsLink() && !TheJobControl().IsRunning())
                ReadStatusOnIdleLink();
        }
        lock.lock();
        if (!JobOwnsLink()) {
            m_bPending = false;
            m_StatusArrived.notify_all();
        }
    }
}

void CStationLink::AskStatus() {
    std::lock_guard<std::mutex> lock(m_StatusMutex);
    m_bPending = true;
    if (JobOwnsLink() || m_bQuit)
        return;
    m_bIdleQuery = true;
    if (!m_QueryThread.joinable())
        m_QueryThread = std::thread(&CStationLink::QueryThread, this);
    m_QueryWake.notify_all();
}

CStationLink& TheStationLink() {
    // The job control is made first so that it outlives the query thread,
    // which asks it for the printer until it is joined at exit.
    static CStationLink link((TheJobControl(), TheApp()));
    return link;
}

void CStationLink::Note(const CPrinterState& state) {
    if (!state.bStatusReceived)
        return;
    std::lock_guard<std::mutex> lock(m_StatusMutex);
    m_Status.received = true;
    m_Status.weightsValid = !state.bWeightsInvalid;
    m_Status.record = MachineStatusOf(state);
    m_Status.modelMg = state.modelWeightMg;
    m_Status.supportMg = state.supportWeightMg;
    m_Status.wasteMg = state.wasteWeightMg;
    m_Status.additionalMg = state.additionalWeightMg;
    m_Status.additionalTanks = state.additionalTanksReported;
    m_Status.time = Clock::now();
    // Any newer status answers a query that waits.
    m_bPending = false;
    m_StatusArrived.notify_all();
}

void CStationLink::Forget() {
    std::lock_guard<std::mutex> lock(m_StatusMutex);
    m_Status = Status{};
}

CStationLink::Status CStationLink::Last() const {
    std::lock_guard<std::mutex> lock(m_StatusMutex);
    return m_Status;
}

bool CStationLink::JobOwnsLink() const {
    const int status = m_App.GetStatus();
    return status == kJobPrinting || status == kJobPreparing || status == kJobEnding ||
           status == kJobPaused || status == station_link::kJobConnecting ||
           m_App.IsSendLoopRunning();
}

void CStationLink::PostStatus(bool read, const Status& status) {
    m_App.PostUpdate({kEventPrinterStatus, read ? 1 : 0, 0, {}});
    if (read)
        m_App.PostUpdate({kEventTankWeights,
                          station_link::Grams(status.modelMg),
                          station_link::Grams(status.supportMg),
                          {}});
}

void CStationLink::ServePending(CPrinterLink& link) {
    {
        std::lock_guard<std::mutex> lock(m_StatusMutex);
        if (!m_bPending)
            return;
    }
    m_App.Log().WriteLogStr("ReadLiquidsStatus", 1);
    // The reply is noted as it arrives (the link's reply events).
    const bool read = link.ReadPrinterStatus(false);
    {
        // A query the printer left unanswered lets its caller go too.
        std::lock_guard<std::mutex> lock(m_StatusMutex);
        m_bPending = false;
        m_StatusArrived.notify_all();
    }
    PostStatus(read, Last());
}

bool CStationLink::CheckConnection(bool report) {
    const JobPrinterSettings printer = TheJobControl().Printer();
    if (m_pLink && m_pLink->IsConnected() &&
        strcasecmp(m_sAddress.c_str(), printer.address.c_str()) == 0 && m_nPort == printer.port)
        return true;
    m_pEvents->SetLink(nullptr);
    m_pLink.reset();
    // A station without a printer has nothing to connect to; its address is
    // asked for when a job starts, not by a status query.
    bool connected = false;
    if (!station_link::NoPrinter(printer.address)) {
        // One attempt: a printer that is off is tried again by the next
        // query, and the engine never waits long for it at exit.
        PrinterLinkSettings settings = printer.link;
        settings.connectAttempts = 1;
        auto link = std::make_unique<CPrinterLink>(settings, m_pEvents.get());
        m_pEvents->SetLink(link.get());
        {
            const station_link::ConnectingIdleLink connecting;
            connected = m_App.ConnectPrinter(*link, printer.address, printer.port);
        }
        if (connected) {
            m_pLink = std::move(link);
            m_sAddress = printer.address;
            m_nPort = printer.port;
        } else {
            m_pEvents->SetLink(nullptr);
        }
    }
    if (!connected) {
        // A printer that does not answer weighs nothing: what it weighed
        // before is no longer known to be in its tanks.
        std::lock_guard<std::mutex> status(m_StatusMutex);
        m_Status.weightsValid = false;
    }
    if (!connected && report) {
        m_App.SetError(kErrNoConnection, EngineMessage(420));
        m_App.PostJobStatus(kJobError, false);
    }
    return connected;
}

void CStationLink::ReadStatusOnIdleLink() {
    m_App.Log().WriteLogStr("ReadLiquidsStatus", 1);
    if (m_App.IsOffline())
        return;
    // A failed connection is only logged: a status query between jobs never
    // reports a job failure (the job queue would take it for the last job's).
    {
        std::lock_guard<std::mutex> lock(m_StatusMutex);
        m_bConnecting = true;
    }
    const bool connected = CheckConnection(false);
    {
        std::lock_guard<std::mutex> lock(m_StatusMutex);
        m_bConnecting = false;
        m_bIdleConnected = connected;
        if (!connected)
            m_LastConnectFailure = Clock::now();
    }
    if (!connected) {
        m_App.Log().WriteLogStr("Failed to connect to 3D Printer", 1);
        return;
    }
    const bool wasValid = Last().weightsValid;
    const bool read = m_pLink->ReadPrinterStatus(false);
    if (!read) {
        if (wasValid)
            m_App.Log().WriteLogStr(
                "Timeout while waitinf  for BuildStatus (wait status disabled?)", 1);
        std::lock_guard<std::mutex> lock(m_StatusMutex);
        m_Status.weightsValid = false;
    }
    PostStatus(read, Last());
    if (!m_pLink->IsConnected()) {
        m_pEvents->SetLink(nullptr);
        m_pLink.reset();
    }
    std::lock_guard<std::mutex> lock(m_StatusMutex);
    m_bIdleConnected = m_pLink != nullptr;
}

void CStationLink::ReadLiquidsStatus() {
    AskStatus();
}

int CStationLink::GetMachineStatus(CMachineStatus* out) {
    if (m_App.IsOffline()) {
        std::lock_guard<std::mutex> lock(m_StatusMutex);
        return m_bIdleConnected ? 0 : -1;
    }
    m_App.Log().WriteLogStr("GetMachineStatus", 1);
    const Clock::time_point asked = Clock::now();
    Status status = Last();
    if (!status.received || asked - status.time >= std::chrono::milliseconds(kReuseMs)) {
        bool answerSoon = true;
        {
            std::lock_guard<std::mutex> lock(m_StatusMutex);
            const bool failedLately =
                m_LastConnectFailure != Clock::time_point{} &&
                asked - m_LastConnectFailure < std::chrono::milliseconds(kReuseMs);
            answerSoon = JobOwnsLink() || m_bIdleConnected || !(m_bConnecting || failedLately);
        }
        AskStatus();
        bool timedOut = false;
        {
            std::unique_lock<std::mutex> lock(m_StatusMutex);
            if (answerSoon &&
                !m_StatusArrived.wait_for(lock, std::chrono::milliseconds(kPendingWaitMs),
                                          [this] { return !m_bPending; })) {
                m_bPending = false;
                timedOut = true;
            }
        }
        if (timedOut)
            m_App.Log().WriteLogStr("Timeout while waiting for Machine Status", 1);
        status = Last();
    }
    // A record is handed out only when the printer sent one: zeros would read
    // as a printer without tanks.
    if (!status.received) {
        std::lock_guard<std::mutex> lock(m_StatusMutex);
        return m_bIdleConnected ? 0 : -1;
    }
    if (out)
        *out = status.record;
    return 1;
}

void CStationLink::GetLiquidsValues(int* full, int* current, int* used, int* count) {
    if (!full || !current || !used || !count || *count < 3) {
        if (count)
            *count = 0;
        return;
    }
    m_App.Log().WriteLogStr("GetLiquidsValues", 1);
    // A status of the last 4 s stands, as for GetMachineStatus: a caller
    // asking for both does not make the printer answer twice.
    if (m_App.GetErrorCode() != kErrNoConnection &&
        (!Last().received || Clock::now() - Last().time >= std::chrono::milliseconds(kReuseMs)))
        ReadLiquidsStatus();
    const Status status = Last();
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    const float cartridge = machine.fCartridgeFullWeight;
    // The job's estimated use, while a job is prepared or running.
    MaterialAmounts estimate;
    if (JobOwnsLink()) {
        const EstimateSnapshot snapshot = TheEstimateStore().Snapshot();
        if (snapshot.valid)
            estimate = snapshot.result.materials;
    }
    const int capacity = *count;
    std::fill(full, full + capacity, 0);
    std::fill(current, current + capacity, 0);
    std::fill(used, used + capacity, 0);
    // Contents only while the printer weighs its tanks: once it stops
    // answering (or reports its weighing off) the last weights it sent no
    // longer tell what its tanks hold, so none are told.
    const bool weighed = status.weightsValid;
    auto grams = [weighed](float mg) { return weighed ? station_link::Grams(mg) : 0; };
    current[0] = grams(status.modelMg);
    current[1] = grams(status.supportMg);
    used[0] = station_link::Grams(estimate.model[0]);
    used[1] = station_link::Grams(estimate.support);
    char currentResin[128] = {};
    GetCurrentResin(currentResin, int(sizeof currentResin));
    const std::string first =
        station_link::Name(machine.m_sAdditionalModel, sizeof machine.m_sAdditionalModel);
    const std::string second =
        station_link::Name(machine.m_sAdditionalModel2, sizeof machine.m_sAdditionalModel2);
    int n = 3;
    if (first.empty() || first == currentResin) {
        full[0] = full[1] = int(cartridge);
    } else {
        n = std::min(capacity, 5);
        for (int i = 0; i + 1 < n; ++i)
            full[i] = int(cartridge);
        current[1] = grams(status.additionalMg[0]);
        used[2] = station_link::Grams(estimate.model[1]);
        const bool distinctSecond = !second.empty() && second != currentResin && second != first;
        if (!IsTrivaneMachine(machine.PrinterType)) {
            current[2] = grams(status.supportMg);
        } else if (!distinctSecond || n < 5) {
            current[2] = grams(status.supportMg);
            n = std::min(n, 4);
            full[3] = used[3] = 0;
        } else {
            current[2] = grams(status.additionalMg[1]);
            current[3] = grams(status.supportMg);
            used[3] = station_link::Grams(estimate.model[2]);
        }
    }
    // The waste container: its full weight and the room left in it.
    const int waste = n - 1;
    full[waste] = int(machine.fWasteFullWeight);
    current[waste] =
        weighed ? std::max(0, int(machine.fWasteFullWeight) - station_link::Grams(status.wasteMg))
                : 0;
    used[waste] = 0;
    *count = n;
}

int CStationLink::IsConnect() {
    if (TheJobControl().IsRunning() || JobOwnsLink())
        return 1;
    std::lock_guard<std::mutex> lock(m_LinkMutex);
    if (m_App.IsOffline())
        return 1;
    const bool connected = CheckConnection(true);
    if (!connected) {
        m_pEvents->SetLink(nullptr);
        m_pLink.reset();
    }
    std::lock_guard<std::mutex> status(m_StatusMutex);
    m_bIdleConnected = connected;
    return connected ? 1 : 0;
}

void CStationLink::Close() {
    std::lock_guard<std::mutex> lock(m_LinkMutex);
    m_pEvents->SetLink(nullptr);
    m_pLink.reset();
    std::lock_guard<std::mutex> status(m_StatusMutex);
    m_bIdleConnected = false;
}

void CStationLink::FollowStationPrinter() {
    if (TheJobControl().IsRunning() || JobOwnsLink())
        return;
    const JobPrinterSettings printer = TheJobControl().Printer();
    std::lock_guard<std::mutex> lock(m_LinkMutex);
    if (!m_pLink ||
        (strcasecmp(m_sAddress.c_str(), printer.address.c_str()) == 0 && m_nPort == printer.port))
        return;
    m_pEvents->SetLink(nullptr);
    m_pLink.reset();
    std::lock_guard<std::mutex> status(m_StatusMutex);
    m_bIdleConnected = false;
    m_LastConnectFailure = {};
    m_Status = Status{};
}

int CStationLink::ReadMachineData(Machine_Var& machine, bool showMessage) {
    // A job's parameters are the printer's already, read when it connected;
    // so are the engine's while its idle link connects on this thread (which
    // holds the link: asking it again would wait for itself).
    if (TheJobControl().IsRunning() || JobOwnsLink() || station_link::t_bConnectingIdleLink) {
        // The engine's record answers only for the model it describes: a
        // station the engine is switching to the printer's model as it
        // connects asks with the records of that model, which stay its own.
        if (!m_App.Settings().machine ||
            m_App.Settings().machine->PrinterType != machine.PrinterType)
            return 0;
        machine = *m_App.Settings().machine;
        return 1;
    }
    bool connected = false, read = false;
    {
        std::lock_guard<std::mutex> lock(m_LinkMutex);
        connected = !m_App.IsOffline() && CheckConnection(showMessage);
        read = connected && ReadMachineDataOnIdleLink(machine);
        if (!read) {
            m_pEvents->SetLink(nullptr);
            m_pLink.reset();
        }
        std::lock_guard<std::mutex> status(m_StatusMutex);
        m_bIdleConnected = read;
    }
    // Only a printer that answered and then kept its data back is told the
    // operator (without holding the link): one not reached was reported as
    // such.
    if (!read)
        m_App.TellPrinterDataMissing(connected && showMessage);
    return read ? 1 : 0;
}

int CStationLink::CheckTrayMaterials(const std::vector<std::string>& trayMaterials,
                                     const MainFrame_Var& record) {
    // A job holds the printer: its start has checked (the printer answers
    // it, not a second asker).
    if (TheJobControl().IsRunning() || JobOwnsLink() || station_link::t_bConnectingIdleLink)
        return 0;
    std::lock_guard<std::mutex> lock(m_LinkMutex);
    if (m_App.IsOffline() || !CheckConnection(false))
        return 0;
    const int mode = PrinterProtocol::ModeNumber(record.iJobType & 7);
    if (!m_pLink->QueryPrinterData(mode) || !m_pLink->State().printerData)
        return 0;
    const CPrinterState& state = m_pLink->State();
    const int message = CheckJobMaterials(trayMaterials, state, record).message;
    if (message != 410 && message != 507)
        return message;
    // A material the printer does not hold may be a mix of those it holds.
    std::vector<std::string> loaded = state.printerData->additionalMaterials;
    if (state.printerData->modelMaterial)
        loaded.push_back(*state.printerData->modelMaterial);
    loaded.erase(std::remove(loaded.begin(), loaded.end(), std::string()), loaded.end());
    if (loaded.size() < 2)
        return message;
    return CheckJobMaterials(trayMaterials, state, record, m_App.LoadCompositeMaterialList(loaded))
        .message;
}

bool CStationLink::ReadMachineDataOnIdleLink(Machine_Var& machine) {
    // The printer's data of the station's mode, asked afresh: the link may
    // hold another mode's.
    MainFrame_Var process = m_App.Settings().record;
    if (const MainFrame_Var* station = GetMainFrmVar())
        process.iJobType = station->iJobType;
    const int mode = PrinterProtocol::ModeNumber(process.iJobType & 7);
    m_App.Log().WriteLogStr(
        std::string("Query PrinterData for ") + PrinterProtocol::ModeName(mode) + " Mode", 1);
    if (!m_pLink->QueryPrinterData(mode) || !m_pLink->State().printerData) {
        m_App.Log().WriteLogStr("Request for PrinterData failed.", 1);
        return false;
    }
    const CPrinterState& state = m_pLink->State();
    const int type = state.version ? state.version->machineType : machine.PrinterType;
    PrinterKind kind;
    kind.machineTypeAbove2 = type >= 2;
    kind.isSorel = IsSorel(type);
    kind.ignoreYStepsPerPixel = m_App.Settings().ignoreYStepsPerPixel;
    kind.multiMaterialMachine = CLayerSectionApp::IsMultiMaterialMachine(type, &state);
    machine.PrinterType = type;
    ApplyPrinterData(*state.printerData, kind, machine, process);
    return true;
}

int CLayerSectionApp::LoadGlobalSettings(int /*readPrinter*/) {
    ApplySettings(LoadEngineSettings(m_Settings));
    TheStationLink().FollowStationPrinter();
    return m_Settings.machine ? 1 : 0;
}

extern "C" {

int bReadEmbededParams(int showMessage, Machine_Var* machine) {
    return machine ? TheStationLink().ReadMachineData(*machine, showMessage != 0) : 0;
}

int CheckPrinterMaterials(const char* trayMaterials, int jobType, char* text, int len) {
    if (text && len > 0)
        *text = '\0';
    std::vector<std::string> names;
    for (const char* p = trayMaterials ? trayMaterials : ""; *p;) {
        const char* end = std::strchr(p, '\n');
        const std::string name = end ? std::string(p, end) : std::string(p);
        if (!name.empty())
            names.push_back(name);
        if (!end)
            break;
        p = end + 1;
    }
    if (names.empty())
        return 0;
    MainFrame_Var record = TheApp().Settings().record;
    if (jobType >= 0 && jobType != 255)
        record.iJobType = uint8_t(jobType);
    const int message = TheStationLink().CheckTrayMaterials(names, record);
    if (message != 0 && text && len > 0) {
        std::strncpy(text, EngineMessage(message), std::size_t(len) - 1);
        text[len - 1] = '\0';
    }
    return message;
}

void ReadLiquidsStatus() {
    TheStationLink().ReadLiquidsStatus();
}

int GetMachineStatus(CMachineStatus* status) {
    return TheStationLink().GetMachineStatus(status);
}

void GetLiquidsValues(int* full, int* current, int* used, int* count) {
    TheStationLink().GetLiquidsValues(full, current, used, count);
}

int isConnect() {
    return TheStationLink().IsConnect();
}

void CloseConection() {
    TheStationLink().Close();
}

int OnGlobalsChanged(int readPrinter) {
    // A job keeps the settings it started with; the next one takes the
    // station's anew.
    if (TheJobControl().IsRunning())
        return 0;
    return TheApp().LoadGlobalSettings(readPrinter);
}

void GetLiquid2Values(int* remaining, int* inTank, int channel) {
    if (!remaining || !inTank || channel < 0 || channel >= kMaxModelChannels)
        return;
    const CStationLink::Status status = TheStationLink().Last();
    const float tankMg = channel == 0 ? status.modelMg
                         : channel - 1 < kMaxAdditionalTanks
                             ? status.additionalMg[std::size_t(channel - 1)]
                             : 0.0f;
    *inTank = station_link::Grams(tankMg);
    *remaining = 0;
    if (TheJobControl().IsRunning()) {
        const EstimateSnapshot snapshot = TheEstimateStore().Snapshot();
        const MaterialAmounts used = TheEstimateStore().Consumption();
        if (snapshot.valid)
            *remaining = int(std::max(0.0f, snapshot.result.materials.model[std::size_t(channel)] -
                                                used.model[std::size_t(channel)]) /
                                 1000 +
                             0.5f);
    }
}

void GetCurrentResins(char* buf, int len) {
    if (!buf || len <= 0)
        return;
    char current[201] = {};
    GetCurrentResin(current, int(sizeof current));
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    const std::string first =
        station_link::Name(machine.m_sAdditionalModel, sizeof machine.m_sAdditionalModel);
    const std::string second =
        station_link::Name(machine.m_sAdditionalModel2, sizeof machine.m_sAdditionalModel2);
    const std::size_t n = std::strlen(current);
    std::string text = current;
    if (IsTrivaneMachine(machine.PrinterType) && !first.empty() && !second.empty() &&
        int(n) + 256 < len)
        text = second + ", " + first + ", " + current;
    else if (GetNumofMaterialsSupported(machine.PrinterType) > 1 && !first.empty() &&
             int(n) + 128 < len)
        text = first + ", " + current;
    const std::size_t fit = std::min(text.size(), std::size_t(len - 1));
    std::memcpy(buf, text.data(), fit);
    buf[fit] = '\0';
}

int GetReadyTime() {
    const std::array<std::int64_t, 4> t = TheEstimateStore().StatisticTimes();
    if (t[0] == 0)
        return 0;
    return int(t[0] + t[1] + t[2] + t[3]);
}

float GetTrayHeight() {
    return float(GetNumOfSlices()) * TheApp().Settings().record.ResolutionZ;
}
}
