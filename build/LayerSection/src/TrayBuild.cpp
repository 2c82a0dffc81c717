#include "TrayBuild.h"
#include "TurnOrder.h"
#include "WorkerPool.h"

#include "CarpetStart.h"
#include "ErrorTexts.h"
#include "SendEnd.h"
#include "SendStart.h"
#include "SendWait.h"
#include "StationLink.h"
#include "TrayScan.h"
#include "estimate/BuildEstimate.h"
#include "estimate/EstimateStore.h"
#include "estimate/HeadModel.h"
#include "estimate/MaterialEstimate.h"
#include "report/JobRecords.h"
#include "report/JobReport.h"

#include "LayerSection/PrinterProtocol.h"
#include "LayerSection/PrinterRecords.h"
#include "LayerSection/SlicePacket.h"
#include "SolidSlicer/ProcessState.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/ReportDelivery.h"
#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Cpu.h"
#include "platform/Format.h"
#include "platform/Heap.h"
#include "platform/Profile.h"
#include "platform/PromptWakeUps.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <optional>
#include <strings.h>
#include <thread>

using platform::format::Format;

SliceLayer LayerToPack(const CLayerPlanes& planes, int count) {
    SliceLayer layer;
    count = std::clamp(count, 0, int(layer.planes.size()));
    for (int i = 0; i < count; ++i)
        layer.planes[std::size_t(i)] = planes.Plane(i);
    layer.widthPx = planes.Width();
    layer.rows = planes.Height();
    for (const RowRun& run : planes.DirtyRuns())
        layer.rowRuns.push_back({run.first, run.end});
    for (int i = 0; i < count; ++i) {
        const PlaneBound& bound = planes.Bound(i);
        SlicePlaneBound& to = layer.bounds[std::size_t(i)];
        to.known = true;
        to.left = bound.left;
        to.right = bound.right;
        for (const RowRun& run : bound.runs)
            to.rows.push_back({run.first, run.end});
    }
    return layer;
}

namespace {

// Layers packed ahead of the one the printer asked for.
constexpr std::size_t kLayersAhead = 3;

// Layers packed at once. A packer takes about as long over a layer as the
// composition on all cores, or longer, so a few packers keep up with it: a
// third of the cores and one more. More packers pack no sooner than the
// layers come; they take the cores and memory the composition's workers
// wait for (a tray of different parts keeps most cores rendering) and slow
// the whole build. An interleaved tray's packet covers the layer before it
// too, so its layers are packed one after the other.
int PackingThreads(bool halfY, int asked) {
    if (halfY)
        return 1;
    if (asked > 0)
        return std::min(asked, 16);
    return std::clamp(platform::cpu::LogicalProcessorCount() / 3 + 1, 1, 6);
}

// Makes the pages of all the planes of a block, fresh from the system, so
// that neither the composition, which writes the rows of the planes it
// places into, nor the packer, which clears them after, stops to have a
// page made.
void MakePlanePages(CLayerPlanes& planes) {
    for (int i = 0; i < planes.Count(); ++i)
        std::memset(planes.Plane(i), 0, planes.PlaneBytes());
}

// A packer's first layer costs tens of times a later one: the megabytes of
// its buffers (each plane's rectangle, a tray wide in a pedestal's or a full
// tray's layers) and of its coding tables are touched for the first time.
// Each packer packs one full layer before the first layer is composed, so
// that the layers themselves never pay it. One plane of a spare block, all
// set, stands for every plane of that layer: the buffers are the same, and
// setting and clearing one plane costs a third of three. The block then
// goes to the spares the composed layers travel in. False when the planes
// could not be had.
bool WarmUpPacker(CSlicePacker& packer, int width, int rows, int count, int extra,
                  bool parallelPlanes, CHandOff<ComposedLayer>& composed,
                  CHandOff<PackedLayer>& packed) {
    ComposedLayer spare;
    if (!spare.planes.Allocate(width, rows, count))
        return false;
    uint8_t* const set = spare.planes.Plane(0);
    std::memset(set, 0xFF, spare.planes.PlaneBytes());
    SliceLayer layer;
    for (int i = 0; i < std::min(count, 5); ++i)
        layer.planes[std::size_t(i)] = set;
    layer.widthPx = width;
    layer.rows = rows;
    SlicePacketOptions options;
    options.extraMaterials = extra;
    options.multiMaterialMachine = extra > 0;
    options.parallelPlanes = parallelPlanes;
    PackedLayer full;
    try {
        packer.Create(layer, options, 0.03f, 0, false, full.frame);
    } catch (const std::exception&) {
        // Only the buffers were wanted: the real layers find out.
    }
    packer.ResetPreviousRect();
    MakePlanePages(spare.planes);
    packed.GiveBack(std::move(full));
    composed.GiveBack(std::move(spare));
    return true;
}

// Makes spare blocks of planes for the composed layers (`owed` of them), so
// that the composing thread finds one instead of making it while the printer
// waits. Each block is megabytes made for the first time: a block is made
// only while no composed layer waits for a packer, and one still owed then
// is made after a later layer.
void MakeSpareLayers(int& owed, int width, int rows, int count, CHandOff<ComposedLayer>& composed) {
    while (owed > 0 && !composed.HasItemWaiting()) {
        ComposedLayer spare;
        if (!spare.planes.Allocate(width, rows, count)) {
            owed = 0; // the composition makes its own, or reports the lack
            return;
        }
        MakePlanePages(spare.planes);
        composed.GiveBack(std::move(spare));
        --owed;
    }
}

// The station's sounds that go with the engine's messages (played whether
// the messages are shown or not).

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
                                   const CPrinterState& printer, const MainFrame_Var& record,
                                   const std::vector<std::string>& mixes) {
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
    const bool multiMachine = printer.version && CLayerSectionApp::IsMultiMaterialMachine(
                                                     printer.version->machineType, &printer);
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
        const bool found =
            std::any_of(loaded.begin(), loaded.end(),
                        [&](const std::string& l) { return SameName(l, material); }) ||
            IsCompositeMaterial(mixes, material);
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

CTrayBuild::~CTrayBuild() {
    ForgetJobReportSource(this);
    m_App.ForgetDataCollectionSource(this);
}

int CTrayBuild::Fail(int code, const std::string& text) {
    return m_App.FailJob(code, text);
}

int CTrayBuild::LinkFail(CPrinterLink& link) {
    const int code = link.GetError() ? link.GetError() : kErrSendFailed;
    const std::string text = link.GetErrorText().empty() ? EngineMessage(421) : link.GetErrorText();
    // The layer written last may have been printed although its
    // acknowledgement never came (lost on its way): the printer's stop
    // names it then, and the job's slice follows the printer, so that a
    // resume sends that layer neither twice nor never.
    const int written = link.GetLastSentSlice();
    EndPrinterJob(link);
    const int printer = link.State().printerStopSlice;
    const int acknowledged = m_nLastPrinted.load();
    if (printer > acknowledged && printer <= written) {
        m_nLastPrinted = printer;
        m_App.Log().WriteLogStr(
            Format("Last printed slice #%d on height %f.", printer, double(TopOf(printer))), 0);
        m_App.SetPrinterSlice(uint16_t(printer));
        m_App.ReportSlice(printer + 1);
    }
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
    {
        std::lock_guard<std::mutex> lock(m_PrepareMutex);
        if (m_bPreparing)
            SetCancel(true);
    }
    {
        std::lock_guard<std::mutex> wake(m_PreviewMutex);
        m_PreviewWake.notify_all();
    }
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
    PublishEstimate();
    const std::time_t fileTime = FileTime(trayPath);
    {
        // A stop made before the models are prepared cancels them at once.
        std::lock_guard<std::mutex> lock(m_PrepareMutex);
        m_bPreparing = true;
        SetCancel(m_bStop != 0);
    }
    m_App.KeepStationTrayParams(m_bResinReplaced);
    // A cancelled preparation is ended here, as a stop or as a cancel.
    m_App.CancelToCaller(true);
    const int prepared = m_App.PrepareTray(trayPath, false);
    m_App.CancelToCaller(false);
    m_App.KeepStationTrayParams(false);
    {
        std::lock_guard<std::mutex> lock(m_PrepareMutex);
        m_bPreparing = false;
        SetCancel(false);
    }
    if (!prepared)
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
    // What the printer holds for the job's mode was asked as the job began
    // (an older printer may not answer: then only the mode is checked).
    // The job's mixes are of the station's materials: they print when the
    // printer holds every one of those.
    std::vector<std::string> mixes;
    if (const auto& data = link.State().printerData) {
        std::vector<std::string> loaded = data->additionalMaterials;
        if (data->modelMaterial)
            loaded.push_back(*data->modelMaterial);
        const auto& station = m_App.Settings().materials;
        if (std::all_of(station.begin(), station.end(), [&](const std::string& m) {
                return std::any_of(loaded.begin(), loaded.end(),
                                   [&](const std::string& l) { return SameName(l, m); });
            }))
            mixes = m_App.CompositeMaterials();
    }
    JobMaterialCheck check = CheckJobMaterials(TrayMaterials(), link.State(), r, mixes);
    // The operator chose to build the tray in the resin the printer holds.
    if (check.message == 410 && m_bResinReplaced)
        check.message = 0;
    // The station's policy let the tray's one material print on what the
    // printer holds.
    if (check.message == 507 && m_bPolicyDecided)
        check.message = 0;
    if (check.message != 0)
        PlaySounfFile(kSoundMessage);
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
    return RefuseMaterials(link, check.jobMaterials, check.message);
}

int CTrayBuild::StopSequence(CPrinterLink& link, int lastSent) {
    m_nLastPrinted =
        StopPrinterJob(m_App, link, lastSent, [this](int slice) { return TopOf(slice); });
    m_App.PostJobStatus(kJobStopped, true);
    if (m_bCancel) {
        m_App.FreeTrayResources();
        m_sPreparedPath.clear();
        m_App.PostJobStatus(kJobNone, true);
    }
    return 0;
}

int CTrayBuild::Build(const std::string& trayPath, const TrayBuildOptions& options) {
    m_bSending = false;
    m_bStatsWritten = false;
    try {
        return BuildJob(trayPath, options);
    } catch (const std::exception& e) {
        return Broke(e.what());
    } catch (...) {
        return Broke(nullptr);
    }
}

int CTrayBuild::Broke(const char* what) {
    if (!m_bSending) {
        m_App.FreeTrayResources();
        m_sPreparedPath.clear();
        return Fail(kErrPreparationFailed, what ? what : EngineMessage(417));
    }
    // The stages have ended and the printer was told the job is over.
    m_App.Log().Trace(Format("Broke on Exception: slice No: %d.", m_nLastPrinted + 1));
    Fail(kErrSendFailed, EngineMessage(441));
    if (!m_bStatsWritten) {
        try {
            StampStatistics(&TrayBuildStatistics::lastActivity);
            WriteStatistics();
        } catch (...) {
        }
    }
    return 0;
}

int CTrayBuild::BuildJob(const std::string& trayPath, const TrayBuildOptions& asGiven) {
    m_nSent = 0;
    m_bPolicyDecided = false;
    if (!m_bArmed.exchange(0))
        Arm();
    m_bArmed = 0;
    // How the job reaches its printer is settled before the long
    // preparation: a station without a printer works off-line.
    TrayBuildOptions chosen = asGiven;
    const bool connect = m_App.ChoosePrinter(chosen.address, true);
    const bool offline = !connect && m_App.IsOffline();
    const TrayBuildOptions& options = chosen;
    if (!connect && !offline) // the operator chose to connect but named no printer
        return Fail(kErrNoConnection, EngineMessage(420));
    const int first = std::max(options.continueSlice, 0);
    m_nLastPrinted = first - 1;
    // Once the job reports the layer of its sending stage, it keeps doing so
    // until it ends; then the engine's current slice is that layer.
    struct EndReport {
        CLayerSectionApp& app;
        ~EndReport() {
            const int reached = app.GetCurrSlice();
            app.EndSliceReport();
            if (app.NumberOfSlices() > 0)
                app.SetCurrentSlice(reached);
        }
    } endReport{m_App};

    BeginJobReport(trayPath, options);
    m_App.Log().CheckSizes();
    m_App.Log().WriteLogStr(
        "Starting to Build Tray: " + (options.jobName.empty() ? trayPath : options.jobName), 0);
    // The tray is built in the job type it was made for: that mode's records
    // are loaded before the printer is asked for its data of the mode. A
    // station that has not been asked for that mode since it started would
    // otherwise build with the records of whatever mode it loaded last. A
    // tray that names no job type (255) is built in the station's configured
    // mode, the one its estimate is made in: the mode a tray built before or
    // a client's question for the machine record left would otherwise print
    // it in another mode than the queue estimated and shows.
    if (options.applySettings) {
        SetMode(TrayJobType(trayPath));
        ReloadMainFrmVar();
        options.applySettings(trayPath);
    }
    // The printer is asked first: its data of the mode (layer thickness,
    // resolution) is what the tray is prepared with.
    GetMainFrameVar(nullptr, &m_Machine);
    CEngineLinkEvents events(m_App);
    CPrinterLink link(options.link, &events);
    events.SetLink(&link);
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
    // A job that throws on its way still tells the printer it is over.
    struct EndOnThrow {
        CPrinterLink& link;
        const int pending = std::uncaught_exceptions();
        ~EndOnThrow() {
            if (std::uncaught_exceptions() > pending) {
                try {
                    EndPrinterJob(link);
                } catch (...) {
                }
            }
        }
    } endOnThrow{link};
    // A link the station keeps to the printer between jobs (its status, its
    // parameters for the job queue's clients) goes first: a printer serves
    // one link at a time, and the job's own would never be answered.
    if (!offline)
        TheStationLink().Close();
    if (offline) {
        BeginOffline(link);
    } else if (!m_App.ConnectPrinter(link, options.address, options.port)) {
        if (m_bStop)
            return StopSequence(link, first - 1);
        link.Drop();
        return Fail(kErrNoConnection, EngineMessage(420));
    } else if (!m_App.ReadPrinterData(link)) {
        // An older printer may not tell its data: the station's stands.
        m_App.Log().WriteLogStr("The printer did not report its materials", 1);
    }
    if (!offline && !DecideJobPolicy(link, trayPath))
        return 0;
    const bool prepared = IsPreparedTray(trayPath);
    // A tray prepared in the printer's resin is built in it again.
    if (!prepared)
        m_bResinReplaced = false;
    // Another resin in a one-material printer is settled before the tray is
    // prepared for it.
    if (!offline && !prepared && !CheckTrayResin(link, trayPath))
        return 0;
    if (prepared) {
        m_App.PostJobStatus(kJobPreparing, true);
    } else if (!Prepare(trayPath)) {
        const bool cancelled = m_App.GetErrorCode() == kErrPreparationCancelled;
        if (m_bCancel) {
            // The job goes straight to 9: a cancelled preparation keeps its
            // 1003; the error of a preparation that failed on its own is
            // not carried past the cancel.
            m_App.FreeTrayResources();
            if (!cancelled)
                m_App.SetError(kErrNone, "");
            m_App.PostJobStatus(kJobNone, true);
        } else if (m_bStop || cancelled) {
            // The models that failed were cancelled.
            return Fail(kErrPreparationCancelled, EngineMessage(58124));
        }
        return 0;
    }
    CopyTrayForReport();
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
    // Three stages: this thread composes the layers, packers pack them (a
    // few layers at once, each on its own thread), the last stage waits for
    // the printer and sends them in order. The printer never waits for a
    // composition or a packing that could have run meanwhile. The packers
    // start now and make their buffers while the estimate runs and the
    // printer is asked; the packing options are settled before the first
    // layer is composed.
    const int packers = PackingThreads(m_App.HalfY(), options.packingThreads);
    // A packer that finished a layer before the ones taken earlier leaves it
    // waiting and packs on, at most this many layers ahead: one slow layer
    // holds up neither the other packers nor the composition.
    const std::size_t packedAhead = 2 * std::size_t(packers);
    CHandOff<ComposedLayer> composedLayers(kLayersAhead, kLayersAhead + std::size_t(packers) + 2);
    CHandOff<PackedLayer> packedLayers(kLayersAhead,
                                       kLayersAhead + std::size_t(packers) + packedAhead + 2);
    // A layer packed, waiting for those before it.
    struct PackedInTurn {
        PackedLayer packed;
        std::string error;
        // Only for a caller that sees the packed planes: the planes stay
        // with the layer until it is passed on.
        std::optional<ComposedLayer> composed;
        SliceLayer layer;
    };
    CTurnOrder<PackedInTurn> packedOrder(packedAhead);
    // Ends every stage: a stage gave up or the job ends early.
    auto closeStages = [&] {
        packedOrder.Close();
        packedLayers.Close();
        composedLayers.Close();
    };
    SlicePacketOptions packing;
    // A packer packs the layers it takes; they leave in the order they were
    // composed (the log, the `packed` call and the sending follow it). The
    // first layer that fails to pack ends the packing.
    std::string packError;
    // Passes a layer on to the sender in its turn; false when the packing
    // ends (the layer failed to pack or the sending ended).
    auto passOn = [&](PackedInTurn& done) {
        if (!done.error.empty()) {
            packError = done.error;
            closeStages(); // the composer stops when packing gave up
            return false;
        }
        const int s = done.packed.slice;
        LogSlicePacket(m_App, s, packing.buildResX, done.packed.rect, done.packed.empty);
        m_App.Log().WriteLogStr(
            Format("Slice #: %d on height: %f is created", s, double(m_App.SliceHeight(s))), 1);
        if (options.packed)
            options.packed(s + 1, slices, done.layer);
        if (done.composed) {
            done.composed->planes.ClearAll();
            composedLayers.GiveBack(std::move(*done.composed));
        }
        if (packedLayers.Put(std::move(done.packed)))
            return true;
        closeStages(); // the sending ended
        return false;
    };
    const int spareLayers = int(kLayersAhead) + packers + 1;
    auto packLayers = [&, width = m_App.Planes().Width(), rows = m_App.Planes().Height(),
                       count = m_App.Planes().Count()](int k) {
        const MainFrame_Var& r = m_App.Settings().record;
        CSlicePacker layerPacker;
        // This packer's share of the spare blocks; its warm-up block is one.
        int owed = spareLayers / packers + (k < spareLayers % packers ? 1 : 0);
        // A block first, so that the first layers composed find spares while
        // the packers warm up: one the composing thread made would hold up
        // its layer.
        int first = std::min(owed, 1);
        owed -= first;
        MakeSpareLayers(first, width, rows, count, composedLayers);
        owed += first;
        if (!composedLayers.IsClosed() &&
            WarmUpPacker(layerPacker, width, rows, count,
                         count > 3 ? int(m_App.Settings().materials.size()) - 1 : 0, packers == 1,
                         composedLayers, packedLayers))
            --owed;
        MakeSpareLayers(owed, width, rows, count, composedLayers);
        std::optional<SlicePacketOptions> own;
        int usedPlanes = 3;
        std::size_t turn = 0;
        while (std::optional<ComposedLayer> c = composedLayers.Take(&turn)) {
            if (!own) {
                own = packing;
                own->parallelPlanes = packers == 1;
                // The planes a packet is made of (the model, the support
                // grid and material, the further materials); all of them for
                // a caller that sees the packed planes.
                usedPlanes = options.packed ? 5 : 3 + std::clamp(own->extraMaterials, 0, 2);
            }
            SliceLayer layer = LayerToPack(c->planes, usedPlanes);
            PackedInTurn done;
            PackedLayer& packed = done.packed;
            packed = packedLayers.Spare();
            packed.slice = c->slice;
            const int s = c->slice;
            own->gridTarget = GridChannel(r, own->extraMaterials, r.SendCarpet == 2 && s < 2);
            // The pedestal's layers keep the whole tray rectangle.
            own->pedestal = r.doPedestal != 0 && r.PedestThick >= m_App.SliceHeight(s);
            std::string& error = done.error;
            try {
                if (!layerPacker.Create(layer, *own, r.ResolutionZ, s, false, packed.frame))
                    error = Format(EngineMessage(427), s, double(m_App.SliceHeight(s))) + " " +
                            layerPacker.GetError();
            } catch (const std::exception& e) {
                error =
                    Format(EngineMessage(427), s, double(m_App.SliceHeight(s))) + " " + e.what();
            }
            if (error.empty())
                DumpSlicePacket(m_App, &layer, *own, s, false, packed.frame);
            packed.counts = layerPacker.GetCounts();
            packed.rect = layerPacker.GetRect();
            packed.empty = layerPacker.WasEmpty();
            if (options.packed) {
                done.layer = std::move(layer);
                done.composed.emplace(std::move(*c));
            } else {
                // The rows the layer wrote are cleared here, while they are
                // in this packer's cache: the composing thread, which every
                // layer waits for, then places the next layer into clear
                // planes instead of clearing them first.
                c->planes.ClearAll();
                composedLayers.GiveBack(std::move(*c));
            }
            if (!packedOrder.Leave(turn, std::move(done)))
                break;
            for (std::optional<PackedInTurn> next = packedOrder.Claim(); next;
                 next = packedOrder.Passed())
                if (!passOn(*next))
                    return;
            MakeSpareLayers(owed, width, rows, count, composedLayers);
        }
    };
    // A packer that throws ends the packing; the build thread rethrows it.
    std::mutex brokeMutex;
    std::exception_ptr packerBroke;
    auto packOrBreak = [&](int k) {
        const platform::cpu::PromptWakeUps prompt;
        // A packer's buffers (a layer's rows, their streams, the packets)
        // are megabytes of its own heap, made at its first layers: in 2 MB
        // pages they cost a few faults instead of a thousand.
        platform::heap::AdviseHugePages();
        try {
            packLayers(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(brokeMutex);
            if (!packerBroke)
                packerBroke = std::current_exception();
            closeStages();
        }
    };
    std::thread packingThread;
    if (!offline)
        packingThread = std::thread([&] {
            std::vector<std::thread> workers;
            for (int k = 0; k < packers; ++k)
                workers.emplace_back(packOrBreak, k);
            for (std::thread& t : workers)
                t.join();
            if (packError.empty() && !composedLayers.IsClosed())
                packedLayers.Finish();
            else
                packedLayers.Close();
            composedLayers.Close();
        });
    // A job that ends before its layers are composed lets the packers go.
    struct StopPackers {
        const std::function<void()> close;
        std::thread& thread;
        ~StopPackers() {
            if (thread.joinable()) {
                close();
                thread.join();
            }
        }
    } stopPackers{closeStages, packingThread};
    if (!m_pEstimate) {
        m_pEstimate = std::make_unique<CBuildEstimate>(m_App);
        m_pEstimate->Run();
        PublishEstimate();
    }
    NoteReportWeights();
    m_LastTanks[0] = m_LastTanks[1] = -1;
    m_LastExtraTanks[0] = m_LastExtraTanks[1] = -1;
    m_StartTanks[0] = m_StartTanks[1] = -1;
    m_StartExtraTanks[0] = m_StartExtraTanks[1] = -1;
    {
        std::lock_guard<std::mutex> lock(m_StatsMutex);
        m_Stats = TrayBuildStatistics{};
        m_Stats.jobStart = std::time(nullptr);
        PublishStatisticTimes();
    }
    // What this run uses is counted from nothing: a tray prepared before
    // keeps its estimate, and the consumption an earlier run of it booked
    // would be counted again.
    if (&m_App == &TheApp())
        TheEstimateStore().ResetConsumption();
    if (!CheckMaterials(link))
        return 0;
    m_JobMaterials = JobMaterialsOf(link.State());
    if (m_pEstimate)
        m_pEstimate->OnPrinterMaterials(link.State());

    const MainFrame_Var& r = m_App.Settings().record;
    const CPrinterState& printer = link.State();
    const int machineType = PrinterMachineType(printer, m_Machine.PrinterType);
    m_nPrinterType = machineType;
    const bool kind1 = IsSorel(machineType);
    if (slices < first) {
        // A continued job cannot start above the tray's last layer.
        link.Drop();
        return Fail(kErrTrayBelowCarpet, EngineMessage(460));
    }
    // The printer counts a simple carpet as one more slice, and the tray
    // stands on the carpet.
    // (A complex carpet's start layers are part of the carpet's height.)
    // The header's resolution is the frame the job's mode prints in, not the
    // tray's; an interleaved tray sends layers of every second row, which
    // the printer shifts by a row in turn to reach the build's Y resolution.
    PrinterProtocol::JobHeader header =
        MakeJobHeader(r, options.jobName.empty() ? trayPath : options.jobName,
                      float(slices - CarpetStartLayers(r)) * r.ResolutionZ + CarpetHeightMm(),
                      slices, m_App.HalfY(), kind1, options.jobNumber);
    header.slices = uint16_t(std::min(slices + (SendsSimpleCarpet() ? 1 : 0), 0xFFFF));
    const int extraMaterials =
        m_App.Planes().Count() > 3 ? int(m_App.Settings().materials.size()) - 1 : 0;
    const std::vector<uint8_t> headerPayload =
        PrinterJobHeader(header, printer, machineType, r.iJobType, extraMaterials,
                         m_App.Settings().materials.front());
    m_App.Log().WriteLogStr(Format("Tray Height %f; Total Number of slices %d",
                                   double(header.trayHeightMm), int(header.slices)),
                            1);
    // The tray's least time between layers, and the one lamp of a job in a
    // one-lamp mode, go to the printer with the header (nothing when
    // neither is asked for).
    const float layerDelayS = GetLayerDelay(m_App);
    const int uvSetting = (r.iJobType & 8) ? 1 : 0;
    link.SetContinueSlice(first);
    if (!link.SendJobHeader(headerPayload, first > 0, layerDelayS, uvSetting)) {
        if (m_bStop)
            return StopSequence(link, first - 1);
        return LinkFail(link);
    }
    StampStatistics(&TrayBuildStatistics::headerTime);
    m_bSending = true;
    m_App.OpenDataCollectionFile();
    m_App.SetPrinterSlice(0xFFFE);
    WriteJobDescription(options, first);
    StartCarpetAt(first);
    m_App.SetCurrentSlice(first);
    // The layers are composed ahead of the printer: what the job reports
    // (GetCurrSlice, the status events) is where the sending stage is.
    m_App.ReportSlice(first);
    m_App.PostJobStatus(kJobPrinting, true);
    // The tanks at the start: will the job run out of material?
    m_MaintenanceBookedS = 0;
    ReadTankReminder(options);
    const int statusReplies = link.State().statusReplies;
    if (link.ReadPrinterStatus(false)) {
        // A printer that tells its tanks starts the job with a long purge.
        BookMaintenance(0, true);
        m_pEstimate->OnTankWeights(link.State(), first - 1);
        PublishEstimate();
        NoteTankWeights(link.State());
    } else if (link.State().statusReplies != statusReplies && &m_App == &TheApp()) {
        // The printer answered that it does not weigh its tanks: the job's
        // consumption is not known (it would count the layers without the
        // purges), and is reported as none.
        TheEstimateStore().SetTankStatusUnavailable(true);
    }
    AnnounceSendStart(
        m_App, {m_pEstimate->Result().materials, m_pEstimate->Result().timeS, m_pEstimate->End()},
        link.State(), std::clamp(int(m_App.Settings().materials.size()) - 1, 0, 2));

    CSlicePacker packer;
    SetPrinterPacking(packing, m_App, link.State(), machineType, extraMaterials);
    packing.buildResX = r.BuildResX > 0 ? r.BuildResX : 600;
    packing.halfResolutionY = m_App.HalfY();
    SetCarpetMargins(packing);

    SendState send;
    send.lastSent = first - 1;
    send.waitForRequest = options.link.waitForFirstRequest;
    if (first == 0 && SendsSimpleCarpet()) {
        // A continued job stands on the carpet printed before.
        PackedLayer carpet;
        if (!PackCarpet(packer, packing, carpet)) {
            m_App.Log().WriteLogStr("Failed to create package for 'carpet': Stopped", 1);
            EndPrinterJob(link);
            return Fail(kErrPacketFailed, EngineMessage(425));
        }
        packedLayers.Put(std::move(carpet));
    }
    StampStatistics(&TrayBuildStatistics::sendStart);
    if (first == 0) {
        WriteDataRecord(kDataJob, "");
        WriteDataRecord(kDataModel, "");
    }
    for (const auto& m : m_App.Models())
        LogModelDescription(m_App, *m);
    if (!TrayHeightHolds()) {
        // The models to build no longer reach the height the printer was
        // told (or exceed it): nothing is sent.
        Fail(kErrModelsBelowTray, EngineMessage(458));
        m_App.Log().WriteLogTimed("Stop Job...", 0);
        EndPrinterJob(link);
        return 0;
    }
    WriteDataRecord(kDataStart, "");
    if (offline)
        return StepOffline(link, options, first, slices);
    CSendLoopRunning sendLoop(m_App);
    std::thread sender([&] { SendLayers(link, packedLayers, send, slices, options); });
    // An exception on this thread releases the stages and waits for them.
    struct JoinOnThrow {
        CPrinterLink& link;
        const std::function<void()> close;
        std::thread& packing;
        std::thread& sender;
        ~JoinOnThrow() {
            if (!packing.joinable() && !sender.joinable())
                return;
            link.RequestStop();
            close();
            if (packing.joinable())
                packing.join();
            if (sender.joinable())
                sender.join();
        }
    } joinOnThrow{link, closeStages, packingThread, sender};
    bool composeFailed = false;
    // Which models print: a model excluded during the build (or taken back)
    // changes what the rest of the job needs.
    auto excludedModels = [this] {
        std::vector<bool> out;
        for (const auto& m : m_App.Models())
            out.push_back(m->m_bExcluded != 0);
        return out;
    };
    std::vector<bool> excluded = excludedModels();
    m_App.RestartMonitorPeriod();
    // The workers keep the cores busy rendering the layers ahead; the stages
    // that hand the layers on to the printer wait on each other, and each of
    // their waits would otherwise last until a worker's slice ends.
    const platform::cpu::PromptWakeUps prompt;
    // Packing a layer takes about as long as composing it on all cores, and
    // the packers and the sender keep about a core busy between them: the
    // pool lends them one of its workers while the layers are composed.
    struct LentWorker {
        CWorkerPool& pool;
        const int working = pool.Working();
        ~LentWorker() { pool.SetWorking(working); }
    } lent{m_App.Pool()};
    lent.pool.SetWorking(lent.working - 1);
    m_App.StartFirstLayer();
    for (int s = first; s < slices; ++s) {
        if (m_bStop || composedLayers.IsClosed())
            break;
        TakeTankWeights(send);
        CheckTimeReminder(options);
        m_App.SetCurrentSlice(s);
        const int composed = m_App.AssemblyTray();
        if (std::vector<bool> now = excludedModels(); now != excluded) {
            excluded = std::move(now);
            if (m_pEstimate && m_App.GetStatus() != kJobError) {
                m_pEstimate->OnModelsExcluded(s);
                PublishEstimate();
            }
        }
        if (composed != 1) {
            if (m_App.GetStatus() == kJobError) {
                composeFailed = true;
                break;
            }
            continue; // no model reaches this layer
        }
        // The layer leaves with the engine's planes; the engine composes the
        // next one in the planes of a layer already packed.
        ComposedLayer c = composedLayers.Spare();
        c.slice = s;
        if (!m_App.TakePlanes(c.planes)) {
            m_App.SetError(kErrComposeFailed,
                           Format(EngineMessage(58129), double(m_App.SliceHeight(s)),
                                  "no memory for the planes"));
            composeFailed = true;
            break;
        }
        if (!composedLayers.Put(std::move(c)))
            break;
    }
    if (composeFailed) {
        closeStages();
    } else {
        composedLayers.Finish();
    }
    // The last layers are composed long before the printer takes them: the
    // weighings and the time reminder of the layers still to be sent are
    // taken as they come.
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(send.tankMutex);
            send.changed.wait(
                lock, [&] { return send.newTanks || send.sent != send.sentSeen || send.done; });
            if (send.done)
                break;
            send.sentSeen = send.sent;
        }
        TakeTankWeights(send);
        CheckTimeReminder(options);
    }
    packingThread.join();
    sender.join();
    sendLoop.End();
    if (packerBroke)
        std::rethrow_exception(packerBroke);
    TakeTankWeights(send);
    const int lastSent = send.lastSent;
    StampStatistics(&TrayBuildStatistics::lastActivity);
    // Every end writes the job's statistics, with what the printer reported
    // at the end.
    StatisticsAtEnd writeAtEnd{*this, link};

    if (composeFailed) {
        // The composition recorded its error; the printer ends the job.
        const std::string text = m_App.GetErrorText();
        const int code = m_App.GetErrorCode();
        EndPrinterJob(link);
        return Fail(code, text);
    }
    if (!packError.empty()) {
        EndPrinterJob(link);
        return Fail(kErrPacketFailed, packError);
    }
    // The layer the sender held when the job ended early.
    if ((m_bStop || send.outcome != SendOutcome::Sent) && lastSent + 1 < slices)
        m_App.Log().WriteLogStr(Format("Slice #: %d on height: %f was not sent: Stopped",
                                       lastSent + 1, double(m_App.SliceHeight(lastSent + 1))),
                                1);
    if (!send.materialChange.empty()) {
        // The tray was prepared for the materials the printer held: it
        // cannot go on in others, and is prepared anew for them next time.
        EndPrinterJob(link);
        m_App.FreeTrayResources();
        m_sPreparedPath.clear();
        return Fail(kErrMaterialMismatch, send.materialChange);
    }
    if (m_bStop)
        return StopSequence(link, lastSent);
    switch (send.outcome) {
    case SendOutcome::Sent:
        break;
    case SendOutcome::Stopped:
        return StopSequence(link, lastSent);
    case SendOutcome::LinkFailed:
        return LinkFail(link);
    case SendOutcome::PrinterStopped: {
        // The printer names the layer it stopped at; one far from what was
        // sent is not believed.
        const int printer = link.State().printerStopSlice;
        const int last = printer >= lastSent - 10 && printer <= lastSent ? printer : lastSent;
        m_nLastPrinted = last;
        m_App.Log().WriteLogStr(Format("Stopped by Embedded: last slice #: %d on height: %f", last,
                                       double(TopOf(last))),
                                1);
        link.Drop();
        return Fail(kErrStoppedByPrinter, EngineMessage(440));
    }
    case SendOutcome::Aborted:
        EndPrinterJob(link);
        return Fail(kErrEmptySlice, Format(EngineMessage(61452), ": ABORT"));
    }
    m_App.PostJobStatus(kJobEnding, true);
    link.SetJobEnding(true);
    if (!link.SendControlPackage('P') || !link.WaitForJobEnd()) {
        if (m_bStop)
            return StopSequence(link, lastSent);
        return LinkFail(link);
    }
    StampStatistics(&TrayBuildStatistics::lastActivity);
    m_App.Log().WriteLogTimed("End Job...", 0);
    m_App.Log().WriteLogStr(
        Format("Last printed slice: #%d, total height: %f.", lastSent, double(TopOf(lastSent))), 0);
    m_App.SetCurrentSlice(lastSent);
    m_App.ReportSlice(lastSent);
    m_App.PostJobStatus(kJobDone, true);
    return 1;
}

void CTrayBuild::SendLayers(CPrinterLink& link, CHandOff<PackedLayer>& queue, SendState& send,
                            int slices, const TrayBuildOptions& options) {
    // However sending ends, the composing thread stops waiting for it.
    struct Done {
        SendState& send;
        ~Done() {
            std::lock_guard<std::mutex> lock(send.tankMutex);
            send.done = true;
            send.changed.notify_all();
        }
    } done{send};
    const platform::cpu::PromptWakeUps prompt;
    try {
        while (std::optional<PackedLayer> layer = queue.Take()) {
            send.outcome = SendLayer(link, *layer, send);
            const int s = layer->slice;
            const bool carpet = layer->carpet;
            const SlicePacketCounts counts = layer->counts;
            if (!carpet)
                queue.GiveBack(std::move(*layer));
            if (send.outcome != SendOutcome::Sent) {
                queue.Close();
                return;
            }
            if (carpet) {
                // Material laid down, but no layer of the tray yet. The one
                // packet lays the carpet's whole height: its pixels count
                // once for every layer of it, as the estimate weighs it.
                const SlicePacketCounts laid = CarpetLayersOf(counts);
                Book(laid);
                if (m_pEstimate)
                    m_pEstimate->OnSliceSent(laid, PrintingSeconds(std::time(nullptr)));
                continue;
            }
            send.lastSent = s;
            m_nLastPrinted = s;
            ++m_nSent;
            // The engine's consumption so far (what the job's record and the
            // job lists show) books as this build does, by the same printing
            // time: the job's figures are one whichever program shows them.
            const std::time_t now = std::time(nullptr);
            Book(counts);
            BookMaintenanceDue(now, false);
            LogTankEmptied(s);
            if (m_pEstimate)
                m_pEstimate->OnSliceSent(counts, PrintingSeconds(now));
            m_App.SetPrinterSlice(uint16_t(s));
            m_App.ReportSlice(s + 1);
            // After every layer: what the job still needs shrinks with it.
            m_App.PostMaterialStillNeeded();
            // While the printer weighs its tanks they are weighed after every
            // layer (the passes it counted every 100th layer too).
            if (!link.State().bWeightsInvalid)
                link.ReadPrinterStatus((s + 1) % 100 == 0);
            const CPrinterState& state = link.State();
            if (!state.bWeightsInvalid)
                CheckTankReminder(state, options);
            {
                std::lock_guard<std::mutex> lock(send.tankMutex);
                if (!state.bWeightsInvalid) {
                    send.tanks = state;
                    send.tanksLayer = s;
                    send.newTanks = true;
                }
                ++send.sent;
                send.changed.notify_all();
            }
            m_App.PostJobStatus(kJobReportAgain, true);
            if ((s + 1) % 100 == 0) {
                // A long job that runs the station short of memory shows it
                // beside the layer it reached.
                m_App.LogMemoryStatus();
                LogTimeError(send, s);
                if (!state.bWeightsInvalid)
                    m_App.Log().WriteLogStr(
                        HundredthLayerTankLine(
                            state, std::clamp(int(m_App.Settings().materials.size()) - 1, 0, 2)),
                        1);
            }
            // A material data query another thread left waits no longer
            // than a layer.
            m_App.ServeMaterialData(link);
            send.materialChange = MaterialChangedDuringJob(m_App, state, m_JobMaterials);
            if (!send.materialChange.empty()) {
                send.outcome = SendOutcome::Aborted;
                queue.Close();
                return;
            }
            if (!state.bWeightsInvalid)
                LogEolSliceReached(state, s);
            if (options.progress)
                options.progress(s + 1, slices);
        }
    } catch (...) {
        send.outcome = SendOutcome::LinkFailed;
        queue.Close();
    }
}

SendOutcome CTrayBuild::SendLayer(CPrinterLink& link, PackedLayer& layer, SendState& send) {
    SendWaitHooks hooks;
    hooks.stopped = [this] { return m_bStop != 0; };
    hooks.beforeWait = [this, &link] {
        std::lock_guard<std::mutex> lock(m_LinkMutex);
        link.RequestPause(m_bPause);
    };
    hooks.waited = [this](std::time_t start, int paused) { CountWait(start, paused); };
    const SendOutcome outcome =
        SendWhenAsked(m_App, link, layer.frame, send.waitForRequest, send.requestTime, hooks);
    if (outcome != SendOutcome::Sent)
        return outcome;
    if (layer.carpet)
        m_App.Log().WriteLogStr(Format("Send carpet: height %f", double(CarpetHeightMm())), 1);
    else
        m_App.Log().WriteLogStr(Format("Send slice #: %d on height: %f", layer.slice,
                                       double(m_App.SliceHeight(layer.slice))),
                                1);
    return SendOutcome::Sent;
}

void CTrayBuild::ReadTankReminder(const TrayBuildOptions& options) {
    namespace profile = platform::profile;
    m_TankReminder.Read(options.reminderIni);
    m_ReminderTime = -1;
    if (options.reminderIni.empty())
        return;
    const char* section = "Machine Settings";
    // The time reminder: armed now, set once the end of a material is
    // foreseen.
    if (profile::GetInt(options.reminderIni, section, "Do Remind", 1) != 0) {
        m_ReminderTime = 0;
        m_nRemindBeforeS =
            std::max(profile::GetInt(options.reminderIni, section, "Remind Before", 900), 0);
    }
}

void CTrayBuild::CheckTimeReminder(const TrayBuildOptions& options) {
    if (m_ReminderTime < 0 || !m_pEstimate)
        return;
    const MaterialEnd& end = m_pEstimate->End();
    const int extra = std::clamp(int(m_App.Settings().materials.size()) - 1, 0, 2);
    // Without a tank running out, the waste container that fills during the
    // job (the estimate gives it a time only then).
    const int wasteFillS = m_pEstimate->Result().wasteFillTimeS;
    const bool wasteFills = end.flags == 0 && wasteFillS > 0;
    if (end.flags == 0 && !wasteFills)
        return;
    const int endS = std::max(wasteFills ? wasteFillS : end.timeS, 0);
    // When it will happen: as far after now as the estimate puts it after
    // the layer the printer is at.
    const std::time_t now = std::time(nullptr);
    const int layer = std::max(m_App.GetCurrSlice(), 0);
    const std::time_t base = now + (endS - m_pEstimate->TimeTillLayer(layer));
    if (m_ReminderTime == 0)
        m_ReminderTime = std::max<std::time_t>(base - m_nRemindBeforeS, 1);
    if (m_ReminderTime >= now)
        return;
    m_ReminderTime = -1;
    // The build monitor shows the material window for a tank running out.
    if (!wasteFills)
        m_App.PostMonitor({1030, 2, 0, {}});
    std::string printer = options.address;
    for (char& c : printer)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string quoted = "\"" + printer + "\": ";
    const int left = int(std::max<std::time_t>(base - now, 0));
    const int hours = left / 3600, minutes = left % 3600 / 60;
    std::tm local{};
    char clock[32] = "", date[32] = "";
    if (localtime_r(&base, &local)) {
        std::strftime(clock, sizeof clock, "%H:%M", &local);
        std::strftime(date, sizeof date, "%x", &local);
    }
    const std::string on = hours > 23 ? std::string("on ") + date + " " : std::string();
    bool modelEnds = (end.flags & 1) != 0;
    for (int k = 0; k < extra; ++k)
        modelEnds = modelEnds || (end.flags & (4 << k)) != 0;
    const bool supportEnds = (end.flags & 2) != 0;
    const bool both = modelEnds && supportEnds;
    const std::string what = std::string(modelEnds ? EngineMessage(58114) : "") +
                             (both ? EngineMessage(58115) : "") +
                             (supportEnds ? EngineMessage(58116) : "");
    const std::string reminder =
        wasteFills ? Format(EngineMessage(57349), on.c_str(), clock)
                   : Format(EngineMessage(57347), quoted.c_str(),
                            modelEnds ? EngineMessage(58114) : "", both ? EngineMessage(58115) : "",
                            supportEnds ? EngineMessage(58116) : "", on.c_str(), clock);
    const std::string due = hours <= 0 && minutes <= 0 ? EngineMessage(58119)
                            : wasteFills               ? EngineMessage(431)
                                                       : EngineMessage(430);
    const std::string h =
        hours > 0 ? Format(EngineMessage(58120), hours, hours > 1 ? "s" : "") : "";
    const std::string m =
        minutes > 0 ? Format(EngineMessage(58121), minutes, minutes > 1 ? "s" : "") : "";
    const std::string line = Format(
        "%s %s is %s%s%s!", wasteFills ? EngineMessage(429) : what.c_str(),
        wasteFills ? EngineMessage(433) : EngineMessage(432), due.c_str(), h.c_str(), m.c_str());
    m_App.Log().WriteLogStr(Format(EngineMessage(456), reminder.c_str()), 1);
    const ReportDelivery& out = options.reminderDelivery;
    if (out.sendEmail)
        out.sendEmail(line.c_str(), reminder.c_str(), nullptr, int(kReportEndOfMaterial));
    if (out.sendSms)
        out.sendSms(reminder.c_str(), int(kReportEndOfMaterial));
}

void CTrayBuild::CheckTankReminder(const CPrinterState& tanks, const TrayBuildOptions& options) {
    m_TankReminder.Check(m_App, tanks, std::clamp(int(m_App.Settings().materials.size()) - 1, 0, 2),
                         options.address, options.reminderDelivery);
}

void CTrayBuild::WriteJobDescription(const TrayBuildOptions& options, int first) {
    const MainFrame_Var r = m_App.PrintedRecord();
    CBuildLog& log = m_App.Log();
    log.WriteLogTimed(Format("    Send from slice # %d\r\n    Wait Timeout: %d;  Acknowledge "
                             "Timeout: %d;  Max Try: %d",
                             first, options.link.waitMs, options.link.acknowledgeMs,
                             options.link.maxTry),
                      0);
    // As the packets are made: the printer's type, the station's compression.
    const bool laterMachine = m_nPrinterType > 1;
    const char* gaps =
        m_App.Settings().compose.fillGaps
            ? (laterMachine ? "Make Gaps between support and model"
                            : "Fill Y Gaps (Add appr. pixels to support)")
            : (laterMachine ? "Don't make Gaps" : "Make Y Gaps (Remove appr. pixels from support)");
    log.WriteLogPlain(Format("    Send %s-compressed data\r\n    Shrink Compensation : X= %.3f "
                             "%%, Y= %.3f %%, Z= %.3f %%\r\n    %s",
                             m_App.Settings().compressionType != 0 ? "ZIP" : "non",
                             double(r.Scale_FactorX - 1) * 100, double(r.Scale_FactorY - 1) * 100,
                             double(r.Scale_FactorZ - 1) * 100, gaps),
                      0);
    if (r.SendCarpet == 1 || r.SendCarpet == 2) {
        const std::string protector =
            r.SendCarpet == 2
                ? Format("\r\n                            Protective layer offset:  X&Y  %.3f "
                         "mm, Z  %.3f mm\r\n                            Protective Top-layers: %d",
                         double(r.protector_XY), double(r.protector_Z), int(r.top_protector_Z))
                : std::string();
        log.WriteLogPlain(Format("    %s    Height  %.3f.  Thicken  %.3f.%s",
                                 r.SendCarpet == 1 ? "With Simple Carpet:" : "With Complex Carpet:",
                                 double(r.CarpetHeight), double(r.CarpetThicken),
                                 protector.c_str()),
                          0);
    }
    std::string block;
    if (r.Offset_Edge[0] != 0)
        block +=
            Format("\r\n    Perform selective Edge Adjustment : %.3f mm", double(r.Offset_Edge[0]));
    block += Format("\r\n    Pixel Sizes (mm):  Z = %f  X = %.4f  Y = %.4f\r\n    Machine "
                    "Resolution (dpi):  X = %.1f   Y = %.1f",
                    double(r.ResolutionZ), double(r.ResolutionX), double(r.ResolutionY),
                    double(r.BuildResX) * (r.doDoubleDrop ? 2 : 1), double(r.BuildResY));
    if (r.doDoubleDrop)
        block += "\r\n    Use Double Drop";
    if (m_App.Settings().compose.halfY)
        block += "\r\n    Interleave by Y to simulate 600 DPI";
    if (r.doPedestal)
        block += Format("\r\n    Build models on Pedestal ( %.3f mm ) using Direct grid\r\n    "
                        "%separate models from their pedestals (%.3f mm)\r\n        Pedestal "
                        "grid space:  X = %.3f; Y = %.3f; Z = %.3f\r\n        Pedestal grid "
                        "width:  X = %.3f; Y = %.3f; Z = %.3f",
                        double(r.PedestThick), r.separatePedestal != 0 ? "S" : "Don't s",
                        double(r.separatePedestal), double(r.PedestalGrid_spaceX),
                        double(r.PedestalGrid_spaceY), double(r.PedestalGrid_spaceZ),
                        double(r.PedestalGrid_widthX), double(r.PedestalGrid_widthY),
                        double(r.PedestalGrid_widthZ));
    log.WriteLogPlain(block, 0);
    log.WriteLogPlain(r.Type_support == 0   ? "    Without support"
                      : r.Type_support == 1 ? "    With simple support."
                                            : "    With complex support.",
                      0);
    // The further model materials, and which of the job's materials the
    // grid and the carpet are made of (4 + k: further material k).
    const std::vector<std::string>& materials = m_App.Settings().materials;
    if (materials.size() > 1) {
        log.WriteLogPlain("Building in multi-material Mode.", 0);
        auto named = [&](int resin) {
            const std::size_t k = resin >= 4 ? std::size_t(resin - 3) : 0;
            return k < materials.size() ? materials[k] : std::string();
        };
        log.WriteLogPlain(
            Format("Grid will be build from %s material", named(r.Grid_Resin).c_str()), 1);
        log.WriteLogPlain(
            Format("Carpet will be build from %s material", named(r.iCarpet_Resin).c_str()), 1);
    }
    // The less-dense ("Less") treatment, as the densities it leaves.
    auto density = [&r](double most) {
        return most > 0 ? 1 - (1 - most) * double(r.densityFactor) : 0.0;
    };
    const double model = density(r.MaxLessDensityModel), support = density(r.MaxLessDensitySuprt);
    const auto partial = [](double d) { return d > 0 && d < 1; };
    if (partial(model) || partial(support))
        log.WriteLogPlain(Format("Building with Less ON.\r\nDensity Factor for Model %.2f, Density "
                                 "Factor for Support %.2f, OutlineZ %.2f, OutlineXY %.2f",
                                 model, support, double(r.lessOutlineZ), double(r.lessOutlineXY)),
                          1);
    else
        log.WriteLogPlain("Building with Less OFF.", 1);
}

float CTrayBuild::CarpetHeightMm() const {
    const MainFrame_Var& r = m_App.Settings().record;
    if (r.SendCarpet == 0 || !(r.ResolutionZ > 0) || !(r.CarpetHeight > 0))
        return 0;
    return float(int(r.CarpetHeight / r.ResolutionZ + 0.5f)) * r.ResolutionZ;
}

SlicePacketCounts CTrayBuild::CarpetLayersOf(const SlicePacketCounts& counts) const {
    const MainFrame_Var& r = m_App.Settings().record;
    const float height = CarpetHeightMm();
    const uint64_t layers =
        height > 0 && r.ResolutionZ > 0 ? uint64_t(height / r.ResolutionZ + 0.5f) : 1;
    SlicePacketCounts laid = counts;
    laid.model *= layers;
    laid.support *= layers;
    for (std::uint64_t& e : laid.extra)
        e *= layers;
    return laid;
}

void CTrayBuild::StartCarpetAt(int first) {
    // The slicers make the start layers of a complex carpet one after the
    // other; a job that starts at the second is made to follow the first.
    const MainFrame_Var& r = m_App.Settings().record;
    if (r.SendCarpet == 2 && first <= 2 && CarpetHeightMm() > 0)
        m_App.SetModelsSliceType(first > 0 ? first + 5 : -1);
}

bool CTrayBuild::TrayHeightHolds() const {
    double top = 0;
    for (const auto& model : m_App.Models())
        if (!model->m_bExcluded)
            top = std::max(top, m_App.ModelTop(*model));
    const double layer = m_App.Settings().record.ResolutionZ;
    return std::fabs(top - m_App.GetPartsTop()) <= layer + 0.00001;
}

bool CTrayBuild::SendsSimpleCarpet() const {
    return m_App.Settings().record.SendCarpet == 1 && CarpetHeightMm() > 0;
}

void CTrayBuild::SetCarpetMargins(SlicePacketOptions& packing) const {
    const MainFrame_Var r = m_App.PrintedRecord();
    packing.carpetMarginX = packing.carpetMarginY = 0;
    if (!SendsSimpleCarpet() || !(r.CarpetThicken > 0) || r.BuildResX <= 0 || r.BuildResY <= 0)
        return;
    // Whole 16-pixel steps across, whole rows along.
    packing.carpetMarginX = (int(r.CarpetThicken / (25.4f / r.BuildResX)) + 15) & ~15;
    packing.carpetMarginY = int(r.CarpetThicken / (25.4f / r.BuildResY) + 0.5f);
}

bool CTrayBuild::PackCarpet(CSlicePacker& packer, const SlicePacketOptions& packing,
                            PackedLayer& carpet) {
    // The carpet is model material under the whole job and its margins;
    // its other records are empty, as many as a layer of the job has.
    SliceLayer layer;
    layer.widthPx = m_App.Planes().Width();
    layer.rows = m_App.Planes().Height();
    std::vector<std::uint8_t> empty(layer.RowBytes() * std::size_t(std::max(layer.rows, 0)), 0);
    for (int i = 0; i < packing.extraMaterials && i < 2; ++i)
        layer.planes[std::size_t(3 + i)] = empty.data();
    carpet.slice = 0;
    carpet.carpet = true;
    if (!packer.Create(layer, packing, CarpetHeightMm(), 0, true, carpet.frame))
        return false;
    carpet.counts = packer.GetCounts();
    carpet.rect = packer.GetRect();
    DumpSlicePacket(m_App, nullptr, packing, 0, true, carpet.frame);
    LogSlicePacket(m_App, 0, packing.buildResX, carpet.rect, packer.WasEmpty());
    return true;
}

void CTrayBuild::TakeTankWeights(SendState& send) {
    CPrinterState state;
    int layer = 0;
    {
        std::lock_guard<std::mutex> lock(send.tankMutex);
        if (!send.newTanks)
            return;
        send.newTanks = false;
        state = send.tanks;
        layer = send.tanksLayer;
    }
    if (state.modelWeightMg == m_LastTanks[0] && state.supportWeightMg == m_LastTanks[1] &&
        (state.additionalTanksReported < 1 || state.additionalWeightMg[0] == m_LastExtraTanks[0]) &&
        (state.additionalTanksReported < 2 || state.additionalWeightMg[1] == m_LastExtraTanks[1]))
        return;
    NoteTankWeights(state);
    if (m_pEstimate) {
        m_pEstimate->OnTankWeights(state, layer);
        PublishEstimate();
    }
}

void CTrayBuild::NoteTankWeights(const CPrinterState& state) {
    if (state.bWeightsInvalid)
        return;
    m_LastTanks[0] = state.modelWeightMg;
    m_LastTanks[1] = state.supportWeightMg;
    for (int k = 0; k < 2; ++k)
        if (k < state.additionalTanksReported)
            m_LastExtraTanks[k] = state.additionalWeightMg[std::size_t(k)];
    if (!m_bStop && !m_bPause)
        TellEstimateDialogTanks(m_App, state);
}

float CTrayBuild::LastTankMg(int channel) const {
    if (channel < 0)
        return m_LastTanks[1];
    return channel == 0   ? m_LastTanks[0].load()
           : channel <= 2 ? m_LastExtraTanks[channel - 1].load()
                          : -1.0f;
}

void CTrayBuild::BookJobEnd(const CPrinterState& state) {
    const float start[4] = {m_StartTanks[0], m_StartExtraTanks[0], m_StartExtraTanks[1],
                            m_StartTanks[1]};
    const float last[4] = {m_LastTanks[0], m_LastExtraTanks[0], m_LastExtraTanks[1],
                           m_LastTanks[1]};
    // A tank counts once the printer weighed it when sending started and
    // since; a tank filled meanwhile counts as nothing used.
    auto drop = [&](int i) {
        return start[i] >= 0 && last[i] >= 0 ? std::max(0.0f, start[i] - last[i]) : 0.0f;
    };
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    m_Stats.reportedTotalPasses = state.totalPasses;
    m_Stats.reportedPrintPasses = state.printedPasses;
    m_Stats.printerStopSlice = state.printerStopSlice;
    for (int i = 0; i < 3; ++i)
        m_Stats.actual.model[std::size_t(i)] = drop(i);
    m_Stats.actual.support = drop(3);
}

void CTrayBuild::CountWait(std::time_t start, int pausedSeconds) {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    SendWaitTimes times{m_Stats.heatingS, m_Stats.waitingS, m_Stats.pausedS};
    times.Count(int(std::time(nullptr) - start), pausedSeconds);
    m_Stats.heatingS = times.heatingS;
    m_Stats.waitingS = times.waitingS;
    m_Stats.pausedS = times.pausedS;
    PublishStatisticTimes();
}

void CTrayBuild::PublishStatisticTimes() const {
    TheEstimateStore().SetStatisticTimes(
        {std::int64_t(m_Stats.jobStart), m_Stats.waitingS, m_Stats.pausedS, m_Stats.heatingS});
}

void CTrayBuild::Book(const SlicePacketCounts& counts) {
    const uint64_t extra[2] = {counts.extra[0], counts.extra[1]};
    MaterialAmounts used =
        PacketConsumptionMg(m_App.PrintedRecord(), m_Machine, counts.model, counts.support, extra);
    SpreadModelMaterial(used, m_pEstimate ? m_pEstimate->ModelSpread() : 1);
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    m_Stats.calculated += used;
}

double CTrayBuild::PrintingSeconds(std::time_t at) const {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    if (m_Stats.sendStart == 0)
        return 0;
    return std::max(0.0, double(at - m_Stats.sendStart) - m_Stats.heatingS - m_Stats.waitingS -
                             m_Stats.pausedS);
}

void CTrayBuild::BookMaintenance(double seconds, bool addLongPurge, bool engineBooks) {
    // The purge empties every head: shared by the job's model materials.
    const int extra = std::clamp(int(m_App.Settings().materials.size()) - 1, 0, 2);
    MaterialAmounts waste;
    BookMaintenanceWaste(waste, m_Machine, seconds, addLongPurge, extra);
    // The periods of printing the engine's consumption books itself with
    // each layer; the start's long purge and the end's rest it is told.
    if (!engineBooks && m_pEstimate)
        m_pEstimate->OnMaintenance(waste);
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    m_Stats.calculated += waste;
    m_Stats.maintenance += waste;
}

void CTrayBuild::BookMaintenanceDue(std::time_t at, bool atEnd) {
    const double printing = PrintingSeconds(at);
    if (const double due = MaintenanceDueS(m_Machine, printing, m_MaintenanceBookedS, atEnd);
        due > 0) {
        BookMaintenance(due, false, !atEnd);
        m_MaintenanceBookedS = printing;
    }
}

int CTrayBuild::TimeError(std::time_t at, int slice) const {
    const TrayBuildStatistics st = Statistics();
    const int till = m_pEstimate ? m_pEstimate->TimeTillLayer(std::max(slice, 0)) : 0;
    return m_Machine.EstimHeatingTime + int(at - st.sendStart) - st.pausedS - st.heatingS -
           st.waitingS - till;
}

void CTrayBuild::LogTimeError(SendState& send, int slice) {
    const int error = TimeError(send.requestTime, slice);
    m_App.Log().WriteLogStr(AccumulatedTimeErrorLine(error, send.lastTimeError), 1);
    send.lastTimeError = error;
}

void CTrayBuild::LogEolSliceReached(const CPrinterState& tanks, int slice) {
    MaterialEnd end;
    {
        std::lock_guard<std::mutex> lock(m_EstimateMutex);
        end = m_EndCopy;
    }
    if (end.flags == 0 || end.slice != slice + 1)
        return;
    MaterialAmounts now, lost;
    now.model[0] = tanks.modelWeightMg;
    now.model[1] = tanks.additionalWeightMg[0];
    now.model[2] = tanks.additionalWeightMg[1];
    now.support = tanks.supportWeightMg;
    const float start[4] = {m_StartTanks[0], m_StartExtraTanks[0], m_StartExtraTanks[1],
                            m_StartTanks[1]};
    // A tank not weighed as sending started, or filled since, lost nothing.
    auto drop = [](float from, float to) { return from >= 0 ? std::max(0.0f, from - to) : 0.0f; };
    for (std::size_t i = 0; i < 3; ++i)
        lost.model[i] = drop(start[i], now.model[i]);
    lost.support = drop(start[3], now.support);
    m_App.Log().WriteLogStr(
        EolSliceReachedLine(now, Statistics().calculated, lost,
                            std::clamp(int(m_App.Settings().materials.size()) - 1, 0, 2)),
        1);
}

void CTrayBuild::StampStatistics(std::time_t TrayBuildStatistics::*field) {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    m_Stats.*field = std::time(nullptr);
}

void CTrayBuild::PublishEstimate() {
    std::lock_guard<std::mutex> lock(m_EstimateMutex);
    if (!m_pEstimate) {
        m_EstimateCopy.reset();
        m_EndCopy = MaterialEnd{};
        return;
    }
    m_EstimateCopy = m_pEstimate->Result();
    m_EndCopy = m_pEstimate->End();
}

MaterialEnd CTrayBuild::PredictedMaterialEnd() const {
    std::lock_guard<std::mutex> lock(m_EstimateMutex);
    return m_EndCopy;
}

TrayBuildStatistics CTrayBuild::Statistics() const {
    std::lock_guard<std::mutex> lock(m_StatsMutex);
    return m_Stats;
}

CTrayBuild::StatisticsAtEnd::~StatisticsAtEnd() {
    build.BookJobEnd(link.State());
    build.WriteStatistics();
}

void CTrayBuild::WriteStatistics() {
    m_bStatsWritten = true;
    BookMaintenanceDue(Statistics().lastActivity, true);
    const TrayBuildStatistics st = Statistics();
    std::optional<JobEstimateResult> estimate;
    {
        std::lock_guard lock(m_EstimateMutex);
        estimate = m_EstimateCopy;
    }
    SendEndFigures f;
    f.jobStart = st.jobStart;
    f.headerTime = st.headerTime;
    f.sendStart = st.sendStart;
    f.lastActivity = st.lastActivity;
    f.heatingS = st.heatingS;
    f.waitingS = st.waitingS;
    f.pausedS = st.pausedS;
    if (estimate) {
        f.estimatedPasses = estimate->passes;
        f.estimatedPrintedPasses = estimate->passes - estimate->skipped;
        f.minScatter = estimate->minScatter;
        f.maxScatter = estimate->maxScatter;
    }
    if (m_pEstimate) {
        f.estimatedTimeS = m_pEstimate->Result().timeS;
        f.estimated = m_pEstimate->Result().materials;
    }
    f.timeErrorS = TimeError(st.lastActivity, m_nLastPrinted.load());
    {
        std::lock_guard<std::mutex> lock(m_StatsMutex);
        m_Stats.timeErrorS = f.timeErrorS;
    }
    f.reportedTotalPasses = st.reportedTotalPasses;
    f.reportedPrintPasses = st.reportedPrintPasses;
    f.calculated = st.calculated;
    // What the tanks lost, when the printer weighed them as sending started
    // and since.
    f.actual = st.actual;
    f.weighed[0] = m_StartTanks[0] >= 0 && m_LastTanks[0] >= 0;
    f.lastTankMg[0] = m_LastTanks[0];
    f.lastSupportTankMg = m_LastTanks[1];
    for (int k = 0; k < 2; ++k) {
        f.weighed[k + 1] = m_StartExtraTanks[k] >= 0 && m_LastExtraTanks[k] >= 0;
        f.lastTankMg[k + 1] = m_LastExtraTanks[k];
    }
    f.extraMaterials = std::clamp(int(m_App.Settings().materials.size()) - 1, 0, 2);
    m_App.Log().DebugLine(SendEndPassesLine(f));
    m_App.Log().DebugLine(SendEndStatisticsText(f));
    // The end record: with the error text unless the job ended well.
    WriteDataRecord(kDataEnd, m_App.GetStatus() == kJobDone || m_App.GetStatus() == kJobEnding
                                  ? std::string()
                                  : m_App.GetErrorText());
}

DataCollectionState CTrayBuild::CollectState(int kind) const {
    DataCollectionState s;
    const TrayBuildStatistics st = Statistics();
    // Records come from other threads too (a pause, the monitor, an error):
    // they read the job's copies, never what the build thread changes.
    int continueSlice = 0;
    {
        std::lock_guard lock(m_ReportMutex);
        const TrayBuildOptions& o = m_Options;
        s.jobId = uint32_t(o.jobNumber);
        s.initId = uint32_t(o.initialJobNumber ? o.initialJobNumber : o.jobNumber);
        s.trayId = uint32_t(o.trayJobNumber ? o.trayJobNumber : o.jobNumber);
        s.machineName = o.address;
        s.jobName = o.jobName;
        s.origPath = m_sReportTray;
        continueSlice = o.continueSlice;
    }
    std::optional<JobEstimateResult> estimate;
    {
        std::lock_guard lock(m_EstimateMutex);
        estimate = m_EstimateCopy;
    }
    float resolutionZ = 0;
    {
        std::lock_guard lock(m_ReportMutex);
        RefreshReportExclusions();
        const TrayCopy& c = m_TrayCopy;
        s.modelsToBuild = int(c.models.size());
        // Only the job and model records list the models.
        if (kind == kDataJob || kind == kDataModel)
            FillModelRecords(c.models, c.excluded, s, estimate ? &estimate->modelVolumes : nullptr);
        for (std::size_t i = 0; i < c.materials.size() && i < 3; ++i)
            s.resin[i] = c.materials[i];
        s.buildResX = c.buildResX;
        s.buildResY = c.buildResY;
        s.resolutionX = c.resolutionX;
        s.resolutionY = c.resolutionY;
        resolutionZ = c.resolutionZ;
        s.numberOfSlices = c.slices;
        s.trayWidthPx = c.planeWidth;
        s.trayLengthLines = c.planeHeight;
    }
    s.continueSlice = std::max(continueSlice, 0);
    if (estimate) {
        const JobEstimateResult& e = *estimate;
        s.estimatedTime = e.timeS;
        s.totalPasses = e.passes;
        s.skippedPasses = e.skipped;
        for (int i = 0; i < 3; ++i)
            s.modelEstimateMg[i] = e.materials.model[std::size_t(i)];
        s.supportEstimateMg = e.materials.support;
        s.minScatter = e.minScatter;
        s.maxScatter = e.maxScatter;
    }
    s.errorCode = m_App.GetStatus() == kJobError ? m_App.GetErrorCode() : 0;
    s.currentSlice = std::max(m_nLastPrinted.load(), 0);
    const float t = resolutionZ;
    s.sliceHeight = [t](int slice) { return double(slice + 1) * t; };
    s.jobStart = st.jobStart;
    s.sendStart = st.sendStart;
    s.lastActivity = st.lastActivity;
    s.waitingTime = st.waitingS;
    s.heatingTime = st.heatingS;
    s.pausedTime = st.pausedS;
    for (int i = 0; i < 3; ++i) {
        s.calculatedMg[i] = st.calculated.model[std::size_t(i)];
        s.actualMg[i] = st.actual.model[std::size_t(i)];
    }
    s.calculatedSupportMg = st.calculated.support;
    s.actualSupportMg = st.actual.support;
    s.reportedTotalPasses = st.reportedTotalPasses;
    s.reportedPrintPasses = st.reportedPrintPasses;
    s.printerStopSlice = uint16_t(st.printerStopSlice);
    s.timeError = st.timeErrorS;
    AddTankRecords(s);
    AddJobRecordValues(s, estimate);
    return s;
}

void CTrayBuild::WriteDataRecord(int kind, const std::string& message) {
    if (kind == kDataStart) {
        // The tanks as sending starts, for the events and the end of the job.
        m_StartTanks[0] = m_LastTanks[0].load();
        m_StartTanks[1] = m_LastTanks[1].load();
        m_StartExtraTanks[0] = m_LastExtraTanks[0].load();
        m_StartExtraTanks[1] = m_LastExtraTanks[1].load();
    }
    m_App.WriteDataCollectionRecord(kind, message.c_str());
}
