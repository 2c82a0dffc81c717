#include "TrayBuild.h"

#include "ErrorTexts.h"
#include "estimate/BuildEstimate.h"

#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/SlicePacket.h"
#include "platform/Format.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <strings.h>

using platform::format::Format;

namespace {

// The stop and end commands are answered at once by a printer that works; a
// printer that says nothing no longer holds the job (nor CancelJob) longer.
constexpr int kJobEndWaitMs = 20000;

// What the link reports goes to the engine: its lines to the debug log, the
// pause and the resume as job status.
class LinkEvents : public IPrinterLinkEvents {
public:
    explicit LinkEvents(CLayerSectionApp& app) : m_App(app) {}
    void Log(const std::string& line) override { m_App.Log().WriteLogStr(line, 1); }
    void OnJobStatus(int status) override {
        // Failures are reported by the build itself, with their code.
        if (status == kJobPaused || status == kJobPrinting)
            m_App.PostJobStatus(status, true);
    }

private:
    CLayerSectionApp& m_App;
};

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::time_t FileTime(const std::string& path) {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(path, ec);
    if (ec)
        return 0;
    return std::time_t(t.time_since_epoch().count());
}

std::vector<unsigned char> RecordBytes(const MainFrame_Var& record) {
    const auto* p = reinterpret_cast<const unsigned char*>(&record);
    return {p, p + sizeof record};
}

} // namespace

JobMaterialCheck CheckJobMaterials(const std::vector<std::string>& trayMaterials,
                                   const CPrinterState& printer, const MainFrame_Var& record) {
    JobMaterialCheck check;
    check.jobMaterials = trayMaterials;
    const int mode = record.iJobType & 7;
    if (!((record.m_iEnableModes >> mode) & 1)) {
        check.message = 407;
        return check;
    }
    std::vector<std::string> loaded;
    if (printer.printerData) {
        if (printer.printerData->modelMaterial && !printer.printerData->modelMaterial->empty())
            loaded.push_back(*printer.printerData->modelMaterial);
        for (const std::string& name : printer.printerData->additionalMaterials)
            if (!name.empty())
                loaded.push_back(name);
    }
    const bool multiMachine = printer.version && printer.version->machineType >= 5;
    if (trayMaterials.size() > 1) {
        // Several model materials need a machine that holds them and one of
        // the multi-material modes.
        if (!multiMachine || !(record.iJobType & 2)) {
            check.message = 507;
            return check;
        }
    }
    if (loaded.empty())
        return check; // the printer does not tell what it holds
    for (const std::string& material : trayMaterials) {
        const bool found = std::any_of(loaded.begin(), loaded.end(),
                                       [&](const std::string& l) { return SameName(l, material); });
        if (!found) {
            check.message = multiMachine ? 507 : 410;
            return check;
        }
    }
    return check;
}

CTrayBuild::CTrayBuild(CLayerSectionApp& app) : m_App(app) {}

float CTrayBuild::TopOf(int slice) const {
    return std::max(0.0f, float(slice + 1) * m_App.Settings().record.ResolutionZ);
}

CTrayBuild::~CTrayBuild() = default;

int CTrayBuild::Fail(int code, const std::string& text) {
    return m_App.FailJob(code, text);
}

void CTrayBuild::EndPrinterJob(CPrinterLink& link) {
    // Whatever the printer still understands, it is told the job is over.
    if (link.IsConnected()) {
        link.ClearStop();
        link.SetJobEnding(true);
        link.Settings().waitMs = std::min(link.Settings().waitMs, kJobEndWaitMs);
        if (link.SendControlPackage('D'))
            link.WaitForJobEnd();
    }
    link.Drop();
}

int CTrayBuild::LinkFail(CPrinterLink& link) {
    const int code = link.GetError() ? link.GetError() : kErrSendFailed;
    const std::string text = link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText();
    EndPrinterJob(link);
    return Fail(code, text);
}

void CTrayBuild::Arm() {
    m_bStop = 0;
    m_bCancel = 0;
    {
        std::lock_guard<std::mutex> lock(m_LinkMutex);
        m_bPause = 0;
    }
    m_bArmed = 1;
}

void CTrayBuild::Stop() {
    m_bStop = 1;
    std::lock_guard<std::mutex> lock(m_LinkMutex);
    if (m_pLink)
        m_pLink->RequestStop();
}

void CTrayBuild::Cancel() {
    m_bCancel = 1;
    Stop();
}

void CTrayBuild::Pause() {
    std::lock_guard<std::mutex> lock(m_LinkMutex);
    m_bPause = 1;
    if (m_pLink)
        m_pLink->RequestPause(true);
}

void CTrayBuild::Resume() {
    std::lock_guard<std::mutex> lock(m_LinkMutex);
    m_bPause = 0;
    if (m_pLink)
        m_pLink->RequestPause(false);
}

bool CTrayBuild::IsPreparedTray(const std::string& trayPath) const {
    return m_App.NumberOfSlices() > 0 && !m_sPreparedPath.empty() && m_sPreparedPath == trayPath &&
           FileTime(trayPath) == m_PreparedTime &&
           RecordBytes(m_App.Settings().record) == m_PreparedRecord;
}

int CTrayBuild::Prepare(const std::string& trayPath) {
    m_sPreparedPath.clear();
    m_pEstimate.reset();
    const std::time_t fileTime = FileTime(trayPath);
    if (!m_App.PrepareTray(trayPath, false))
        return 0;
    m_sPreparedPath = trayPath;
    m_PreparedTime = fileTime;
    m_PreparedRecord = RecordBytes(m_App.Settings().record);
    return 1;
}

std::vector<std::string> CTrayBuild::TrayMaterials() const {
    std::vector<std::string> names;
    for (const auto& model : m_App.Models()) {
        const std::string& m = model->Source().material;
        if (model->m_bExcluded || m.empty())
            continue;
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return SameName(n, m); }))
            names.push_back(m);
    }
    return names;
}

int CTrayBuild::CheckMaterials(CPrinterLink& link) {
    const MainFrame_Var& r = m_App.Settings().record;
    // What the printer holds for the job's mode (an older printer may not
    // answer: then only the mode is checked).
    if (!link.QueryPrinterData(PrinterProtocol::ModeNumber(r.iJobType & 7)))
        m_App.Log().WriteLogStr("The printer did not report its materials", 1);
    JobMaterialCheck check = CheckJobMaterials(TrayMaterials(), link.State(), r);
    if (check.message == 410 && !m_App.NoShowMessages()) {
        const std::string current =
            link.State().printerData && link.State().printerData->modelMaterial
                ? *link.State().printerData->modelMaterial
                : std::string();
        const std::string tray = check.jobMaterials.empty() ? "" : check.jobMaterials.front();
        if (m_App.Ask(Format(EngineMessage(409), tray.c_str(), current.c_str())))
            check.message = 0; // the operator builds it in the loaded material
    }
    if (check.message == 0)
        return 1;
    // The printer is told which materials the job wants, so its operator
    // sees what to load.
    const bool multi = check.jobMaterials.size() > 1;
    const std::vector<std::uint8_t> names = PrinterProtocol::MaterialNamesPayload(
        check.jobMaterials, multi, r.iJobType & 7, check.jobMaterials.size() > 1);
    link.SendControlPackage('T', names.data(), names.size());
    link.Drop();
    return Fail(kErrMaterialMismatch, EngineMessage(check.message));
}

int CTrayBuild::StopSequence(CPrinterLink& link, int lastSent) {
    m_App.Log().WriteLogStr("Stop", 1);
    m_App.PostJobStatus(kJobEnding, true);
    if (link.IsConnected())
        m_App.Log().WriteLogStr("Stop Job...", 0);
    EndPrinterJob(link);
    // The printer names the layer it stopped at; one far from what was sent
    // is not believed.
    int last = lastSent;
    const int printer = link.State().printerStopSlice;
    if (printer >= lastSent - 10 && printer <= lastSent)
        last = printer;
    m_nLastPrinted = last;
    if (last >= 0)
        m_App.Log().WriteLogStr(
            Format("Last printed slice #%d on height %f.", last, double(TopOf(last))), 0);
    m_App.SetCurrentSlice(last);
    m_App.PostJobStatus(kJobStopped, true);
    if (m_bCancel) {
        m_App.FreeTrayResources();
        m_sPreparedPath.clear();
        m_App.PostJobStatus(kJobNone, true);
    }
    return 0;
}

int CTrayBuild::Build(const std::string& trayPath, const TrayBuildOptions& options) {
    m_nSent = 0;
    if (!m_bArmed.exchange(0))
        Arm();
    m_bArmed = 0;
    const int first = std::max(options.continueSlice, 0);
    m_nLastPrinted = first - 1;
    m_App.Log().CheckSizes();
    m_App.Log().WriteLogStr(
        "Starting to Build Tray: " + (options.jobName.empty() ? trayPath : options.jobName), 0);
    if (IsPreparedTray(trayPath)) {
        m_App.PostJobStatus(kJobPreparing, true);
    } else if (!Prepare(trayPath)) {
        if (m_bCancel) {
            m_App.FreeTrayResources();
            m_App.PostJobStatus(kJobNone, true);
        }
        return 0;
    }
    if (m_bStop) {
        // Stopped while the models were prepared.
        if (m_bCancel) {
            m_App.FreeTrayResources();
            m_sPreparedPath.clear();
            m_App.PostJobStatus(kJobNone, true);
            return 0;
        }
        return Fail(kErrPreparationCancelled, EngineMessage(58124));
    }
    const int slices = m_App.NumberOfSlices();
    if (slices <= 0)
        return 1; // nothing to build (status 5 already)
    if (!m_pEstimate) {
        m_pEstimate = std::make_unique<CBuildEstimate>(m_App);
        m_pEstimate->Run();
    }
    float tankWeights[2] = {-1, -1};
    LinkEvents events(m_App);
    CPrinterLink link(options.link, &events);
    {
        std::lock_guard<std::mutex> lock(m_LinkMutex);
        m_pLink = &link;
        link.RequestPause(m_bPause);
        if (m_bStop)
            link.RequestStop();
    }
    struct Unlink {
        CTrayBuild& b;
        ~Unlink() {
            std::lock_guard<std::mutex> lock(b.m_LinkMutex);
            b.m_pLink = nullptr;
        }
    } unlink{*this};
    if (!link.Connect(options.address, options.port) || !link.QueryVersion()) {
        if (m_bStop)
            return StopSequence(link, first - 1);
        link.Drop();
        return Fail(kErrNoConnection, EngineMessage(420));
    }
    if (!CheckMaterials(link))
        return 0;

    const MainFrame_Var& r = m_App.Settings().record;
    PrinterProtocol::JobHeader header;
    header.jobName = options.jobName.empty() ? trayPath : options.jobName;
    header.trayHeightMm = float(slices) * r.ResolutionZ;
    header.slices = uint16_t(slices);
    header.resolution = uint16_t(r.BuildResX > 0 ? r.BuildResX : 600);
    header.jobNumber = options.jobNumber;
    link.SetContinueSlice(first);
    if (!link.SendJobHeader(PrinterProtocol::JobHeaderPayload(header), first > 0, -1, 0)) {
        if (m_bStop)
            return StopSequence(link, first - 1);
        return LinkFail(link);
    }
    m_App.Log().WriteLogStr(Format("    Send from slice # %d", first), 0);
    m_App.SetCurrentSlice(first);
    m_App.PostJobStatus(kJobPrinting, true);
    // The tanks at the start: will the job run out of material?
    if (link.ReadPrinterStatus(false))
        m_pEstimate->OnTankWeights(link.State(), first - 1);

    CSlicePacker packer;
    SlicePacketOptions packing;
    packing.protocolVersion = link.State().protocolVersion;
    packing.extraMaterials =
        m_App.Planes().Count() > 3 ? int(m_App.Settings().materials.size()) - 1 : 0;
    // Machines of type 5 and above take the further material records (the
    // printer's version reply names its type).
    packing.multiMaterialMachine = packing.extraMaterials > 0 ||
                                   (link.State().version && link.State().version->machineType >= 5);
    packing.buildResX = header.resolution;
    std::vector<uint8_t> frame;
    int lastSent = first - 1;
    for (int s = first; s < slices; ++s) {
        if (m_bStop)
            return StopSequence(link, lastSent);
        m_App.SetCurrentSlice(s);
        if (m_App.AssemblyTray() != 1) {
            if (m_App.GetStatus() == kJobError) {
                // The composition recorded its error; the printer ends the job.
                EndPrinterJob(link);
                return 0;
            }
            continue; // no model reaches this layer
        }
        const CLayerPlanes& planes = m_App.Planes();
        SliceLayer layer;
        for (int i = 0; i < 5; ++i)
            layer.planes[std::size_t(i)] = planes.Plane(i);
        layer.widthPx = planes.Width();
        layer.rows = planes.Height();
        if (!packer.Create(layer, packing, r.ResolutionZ, s, false, frame)) {
            EndPrinterJob(link);
            return Fail(kErrPacketFailed,
                        Format(EngineMessage(427), s, double(m_App.SliceHeight(s))) + " " +
                            packer.GetError());
        }
        m_App.Log().WriteLogStr(
            Format("Slice #: %d on height: %f is created", s, double(m_App.SliceHeight(s))), 1);
        bool requested = false;
        while (!requested) {
            {
                std::lock_guard<std::mutex> lock(m_LinkMutex);
                link.RequestPause(m_bPause);
            }
            if (link.WaitForGetSliceCmd() == 1) {
                requested = true;
                break;
            }
            if (m_bStop)
                return StopSequence(link, lastSent);
            const CPrinterState& state = link.State();
            if (state.bJobEnd || state.bPrinterStopped || !link.IsConnected()) {
                if (link.GetError() && !state.bPrinterStopped && !state.bJobEnd)
                    return LinkFail(link);
                link.Drop();
                return Fail(kErrStoppedByPrinter, EngineMessage(440));
            }
            if (link.IsStopRequested())
                return LinkFail(link); // a pause or resume the printer refused
            // The printer said nothing for the whole wait. Whatever it did
            // send meanwhile has been read and handled by the wait; a stop
            // among it has ended the job above.
            if (m_App.NoShowMessages()) {
                m_App.Log().WriteLogStr(Format(EngineMessage(61452), ": SEND NEXT SLICE"), 1);
                break;
            }
            if (!m_App.Ask(EngineMessage(428))) {
                const std::string text = Format(EngineMessage(61452), ": ABORT");
                EndPrinterJob(link);
                return Fail(kErrEmptySlice, text);
            }
            m_App.Log().WriteLogStr(Format(EngineMessage(61452), ": WAIT"), 1);
        }
        if (!link.SendSlicePackage(frame.data(), frame.size())) {
            if (m_bStop)
                return StopSequence(link, lastSent);
            return LinkFail(link);
        }
        m_App.Log().WriteLogStr(
            Format("Send slice #: %d on height: %f", s, double(m_App.SliceHeight(s))), 1);
        lastSent = s;
        m_nLastPrinted = s;
        ++m_nSent;
        m_pEstimate->OnSliceSent(packer.GetCounts());
        const CPrinterState& state = link.State();
        if (!state.bWeightsInvalid &&
            (state.modelWeightMg != tankWeights[0] || state.supportWeightMg != tankWeights[1])) {
            tankWeights[0] = state.modelWeightMg;
            tankWeights[1] = state.supportWeightMg;
            m_pEstimate->OnTankWeights(state, s);
        }
        m_App.PostJobStatus(kJobReportAgain, true);
        if (options.progress)
            options.progress(s + 1, slices);
    }
    if (m_bStop)
        return StopSequence(link, lastSent);
    m_App.PostJobStatus(kJobEnding, true);
    link.SetJobEnding(true);
    if (!link.SendControlPackage('P') || !link.WaitForJobEnd()) {
        if (m_bStop)
            return StopSequence(link, lastSent);
        return LinkFail(link);
    }
    m_App.Log().WriteLogStr("End Job...", 0);
    m_App.Log().WriteLogStr(
        Format("Last printed slice: #%d, total height: %f.", lastSent, double(TopOf(lastSent))), 0);
    m_App.SetCurrentSlice(lastSent);
    m_App.PostJobStatus(kJobDone, true);
    return 1;
}
