#include "LayerSectionApp.h"

#include "AssemblyGroups.h"

#include "CarpetStart.h"
#include "ErrorTexts.h"
#include "LayoutRaster.h"
#include "MixMaterials.h"
#include "Pedestal.h"
#include "SolidSlicer/SolidSlicer.h"
#include "TrayParams.h"
#include "TrayReuse.h"
#include "TrayScan.h"
#include "XOffset.h"
#include "estimate/EstimateStore.h"

#include "QxBridge/VxNode_NoUseGeom.h"
#include "SolidSlicer/ProcessState.h"
#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/SceneExports.h"
#include "platform/Cpu.h"
#include "platform/Format.h"
#include "platform/Heap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <utility>

using platform::format::Format;

ModelSource ApplyNodeSettings(const TrayTree& tree, std::size_t k, const ModelSource& source,
                              const MainFrame_Var& current, MainFrame_Var& record) {
    ModelSource settled = source;
    if (k >= tree.nodes.size() || !tree.nodes[k])
        return settled;
    const SceneValueReader values = [&tree](const char* section, const char* key,
                                            std::string& out) {
        return tree.SceneValue(section, key, out);
    };
    // The tray is always read as the light scene graph, whatever bridge the
    // process uses for its windows.
    VxNode_NoUseGeom node(tree.nodes[k]);
    ParseNodeWith(&node, &record, values, &current);
    std::string text;
    int sectionCoats = 0;
    if (!source.material.empty() && tree.SceneValue(source.material.c_str(), "Do Coating", text))
        sectionCoats = std::clamp(std::atoi(text.c_str()), 0, kMaxCoatings);
    for (int i = 0; i < sectionCoats; ++i) {
        const std::string key =
            i == 0 ? std::string("Coating Material") : "Coating Material" + std::to_string(i);
        settled.coats[i].clear();
        if (tree.SceneValue(source.material.c_str(), key.c_str(), text))
            settled.coats[i] = text;
    }
    return settled;
}

namespace {

// How long a synchronous report waits for the host's receiver.
constexpr std::chrono::milliseconds kSendWait{5000};
// The build monitor's event that raises it and gives it the focus.
constexpr uint32_t kMonitorTakeFocus = 0x10003;

// The heap keeps the blocks a job frees for the next request instead of
// handing them back to the system. Every model's slicer reads, welds and
// indexes its mesh in blocks of megabytes that the next model asks for
// again, and layers are rendered into blocks of the same sizes over and
// over; a page handed back is faulted in anew at its next use, and on
// virtual machines a fault costs more than the slicing done in the page.
// What stays held is bounded by the job's own peak.
void KeepFreedBlocks() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Fixed thresholds (glibc would otherwise raise the first and lower
        // the second as it goes): blocks up to 32 MB come from the heap, and
        // the heap is trimmed only when 64 MB at its top are free.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        // The main heap grows 64 MB ahead of what it hands out (address
        // space only until touched), so that huge-page advice given to it
        // (see PrepareTray) reaches the blocks the next models ask for.
        mallopt(M_TOP_PAD, 64 << 20);
    });
}

} // namespace

CLayerSectionApp::CLayerSectionApp() {
    KeepFreedBlocks();
}

CLayerSectionApp::~CLayerSectionApp() {
    FreeTrayResources();
    m_pPool.reset();
}

CLayerSectionApp& TheApp() {
    static CLayerSectionApp app;
    return app;
}

// ---- Status ----

std::string CLayerSectionApp::GetErrorText() const {
    std::lock_guard<std::mutex> lock(m_ErrorMutex);
    return m_sErrorText;
}

void CLayerSectionApp::SetError(uint16_t code, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(m_ErrorMutex);
        m_sErrorText = text;
    }
    m_nErrorCode = code;
}

int CLayerSectionApp::FailJob(int code, const std::string& text) {
    SetError(uint16_t(code), text);
    Log().WriteLogStr(text, 0);
    PostJobStatus(kJobError, true);
    return 0;
}

void CLayerSectionApp::SetUpdateTarget(platform::events::Target target) {
    std::lock_guard<std::mutex> lock(m_TargetMutex);
    m_UpdateTarget = std::move(target);
}

bool CLayerSectionApp::PostUpdate(const platform::events::Event& event) {
    std::lock_guard<std::mutex> lock(m_TargetMutex);
    return m_UpdateTarget.IsAlive() && m_UpdateTarget.Post(event);
}

void CLayerSectionApp::SetMonitorTarget(platform::events::Target target) {
    std::lock_guard<std::mutex> lock(m_TargetMutex);
    m_MonitorTarget = std::move(target);
}

bool CLayerSectionApp::PostMonitor(const platform::events::Event& event) {
    std::lock_guard<std::mutex> lock(m_TargetMutex);
    return m_MonitorTarget.IsAlive() && m_MonitorTarget.Post(event);
}

int CLayerSectionApp::SetModelsExcluded(const std::string& node, bool exclude) {
    const int status = m_nJobStatus;
    if (node.empty() || (status != kJobPrinting && status != kJobStopped && status != kJobPaused &&
                         status != kJobError))
        return 0;
    int changed = 0;
    std::lock_guard lock(m_ExclusionMutex);
    for (std::size_t i = 0; i < m_Models.size(); ++i) {
        const auto& model = m_Models[i];
        const ModelSource& m = model->Source();
        const bool below = m.trayKey.size() > node.size() && m.trayKey[node.size()] == '/' &&
                           m.trayKey.compare(0, node.size(), node) == 0;
        if (m.nodeId != node && m.trayKey != node && m.assemblyId != node && !below)
            continue;
        if ((model->m_bExcluded != 0) != exclude) {
            model->m_bExcluded = exclude ? 1 : 0;
            if (i < m_ExclusionFlags.size())
                m_ExclusionFlags[i] = exclude ? 1 : 0;
            ++changed;
        }
    }
    if (changed > 0)
        ++m_nExclusionGeneration;
    return changed;
}

void CLayerSectionApp::NoteExclusions() {
    std::lock_guard lock(m_ExclusionMutex);
    m_ExclusionFlags.clear();
    for (const auto& model : m_Models)
        m_ExclusionFlags.push_back(model->m_bExcluded ? 1 : 0);
    ++m_nExclusionGeneration;
}

std::vector<uint8_t> CLayerSectionApp::ExclusionFlags(uint64_t* generation) const {
    std::lock_guard lock(m_ExclusionMutex);
    if (generation)
        *generation = m_nExclusionGeneration;
    return m_ExclusionFlags;
}

int CLayerSectionApp::PostJobStatus(int status, bool synchronous) {
    int slice = GetCurrSlice();
    const int printer = m_nPrinterSlice;
    if (printer >= slice - 10 && printer <= slice)
        slice = int(int16_t(printer));
    if (status != kJobReportAgain)
        m_nJobStatus = status;
    // An open material consumption window follows every report.
    const bool processEngine = this == &TheApp();
    if (processEngine && TheEstimateStore().HasEstimateDialog())
        TheEstimateStore().PostEstimateDialog({kEventEstimateRefresh, 0, 0, {}});
    if (status == kJobError)
        m_Log.Trace(GetErrorText());
    // The job queue server's jobs keep their errors in the data collection,
    // whether or not its operator is shown the engine's messages.
    if (status == kJobError && IsBuildMode()) {
        WriteDataCollectionRecord(kDataError, GetErrorText().c_str());
        LogMemoryStatus();
    }
    platform::events::Target target;
    {
        std::lock_guard<std::mutex> lock(m_TargetMutex);
        target = m_UpdateTarget;
    }
    if (!target.IsAlive())
        return 0;
    const platform::events::Event event{kEventJobStatus, m_nJobStatus, slice, {}};
    if (!synchronous || (m_nJobStatus == kJobDone && m_nModelsToBuild > 0)) {
        // The engine waits here for the receiver; a receiver that does not
        // answer in time no longer holds it up.
        return int(target.Send(event, kSendWait).value_or(0));
    }
    // The job queue server keeps the material the job being built still
    // needs beside its status.
    if (IsBuildMode() &&
        (m_nJobStatus == kJobPrinting || m_nJobStatus == kJobEnding || m_nJobStatus == kJobPaused))
        if (const auto needed = MaterialStillNeeded())
            target.Post(*needed);
    target.Post(event);
    return 1;
}

std::optional<platform::events::Event> CLayerSectionApp::MaterialStillNeeded() const {
    // Only the process's engine, and only while no material window reports
    // the needs itself.
    if (this != &TheApp() || TheEstimateStore().HasEstimateDialog())
        return std::nullopt;
    const EstimateSnapshot snapshot = TheEstimateStore().Snapshot();
    if (!snapshot.valid)
        return std::nullopt;
    // The job's estimate less what it has used so far (the layers sent and
    // the purges booked): what the job still lays and purges.
    const MaterialAmounts used = TheEstimateStore().Consumption();
    auto grams = [](float estimateMg, float usedMg) {
        return int64_t(std::max(0.0f, (estimateMg - usedMg) / 1000 + 0.5f));
    };
    return platform::events::Event{kEventMaterialLeft,
                                   grams(snapshot.result.materials.model[0], used.model[0]),
                                   grams(snapshot.result.materials.support, used.support),
                                   {}};
}

void CLayerSectionApp::PostMaterialStillNeeded() {
    if (const auto needed = MaterialStillNeeded())
        PostUpdate(*needed);
}

void CLayerSectionApp::SetQuestionHandler(std::function<bool(const std::string&)> handler) {
    m_Ask = std::move(handler);
}

bool CLayerSectionApp::Ask(const std::string& question) {
    if (m_nNoShowMessages || !m_Ask)
        return false;
    return m_Ask(question);
}

void CLayerSectionApp::SetAbortRetryIgnoreHandler(
    std::function<Answer(const std::string&)> handler) {
    m_AskAbortRetryIgnore = std::move(handler);
}

CLayerSectionApp::Answer CLayerSectionApp::AskAbortRetryIgnore(const std::string& question) {
    if (m_nNoShowMessages)
        return Answer::Ignore;
    if (m_AskAbortRetryIgnore)
        return m_AskAbortRetryIgnore(question);
    return Ask(question) ? Answer::Retry : Answer::Abort;
}

void CLayerSectionApp::SetNoticeHandler(std::function<void(const std::string&)> handler) {
    m_Notice = std::move(handler);
}

void CLayerSectionApp::Notify(const std::string& text) {
    if (!m_nNoShowMessages && m_Notice)
        m_Notice(text);
}

void CLayerSectionApp::ReportLogFailures(const std::string& messages) {
    if (messages.empty())
        return;
    PlaySounfFile(kSoundMessage);
    Notify(messages);
}

void CLayerSectionApp::Fail(uint16_t code, const std::string& text) {
    SetError(code, text);
    m_Log.WriteLogStr(text, 0);
    PostJobStatus(kJobError, true);
}

// ---- Settings ----

void CLayerSectionApp::ApplySettings(const EngineSettings& settings) {
    m_Settings = settings;
    m_sGivenSettings = SettingsFingerprint(settings);
    m_nGivenMaterials = 0;
    if (m_Settings.materials.empty())
        m_Settings.materials.push_back("");
    ReportLogFailures(m_Log.Apply(m_Settings.log));
    // Layers composed ahead were composed with the old settings.
    StopRing();
    if (m_pPool && settings.threads > 0 && m_pPool->Threads() != settings.threads) {
        m_Run.workers.Wait();
        m_pPool.reset();
    }
}

CWorkerPool& CLayerSectionApp::Pool() {
    // The thread that hands the work out (the composing thread, the
    // preparing one) is busy too, and every layer waits for its slowest
    // model: a worker on every core would share one with that thread or
    // with the system and hold each layer up (on 8 cores a layer of twelve
    // parts came 20 % later than with 7 workers).
    if (!m_pPool)
        m_pPool = std::make_unique<CWorkerPool>(
            m_Settings.threads > 0 ? m_Settings.threads
                                   : std::max(1, platform::cpu::LogicalProcessorCount() - 1));
    return *m_pPool;
}

// ---- Heights ----

float CLayerSectionApp::SliceHeight(int slice) const {
    return TraySliceHeight(m_Settings.record, slice);
}

void CLayerSectionApp::SetCurrentSlice(int slice) {
    m_nCurrentSlice = slice;
    m_fCurrentHeight = SliceHeight(slice);
}

// ---- Preparation ----

int CLayerSectionApp::PrepareTray(const std::string& trayPath, bool showOnly, bool estimateOnly) {
    FreeTrayResources();
    m_bEstimateOnly = estimateOnly;
    m_bNodePreparation = false;
    m_nComputeUnion = 0;
    if (m_nGivenMaterials > 0)
        m_Settings.materials.resize(std::exchange(m_nGivenMaterials, 0));
    m_bShowOnly = showOnly;
    m_bFirstLayerDone = false;
    m_bOverlapCheckPending = true;
    m_MonitorPeriod.Restart();
    m_bStop = 0;
    m_bCancel = 0;
    SetError(kErrNone, "");
    PostJobStatus(kJobPreparing, true);
    // A monitor that shows the tray says what it waits for.
    if (showOnly)
        PostMonitor({1025, 1, 0, EngineMessage(415)});
    const MainFrame_Var& record = m_Settings.record;
    if (!(record.ResolutionX > 0) || !(record.ResolutionY > 0) || !(record.ResolutionZ > 0)) {
        Fail(kErrPreparationFailed,
             std::string(EngineMessage(417)) + ": the process record has no resolution");
        return 0;
    }
    ChooseHalfY();
    TrayScan scan;
    TrayTree tree; // the nodes' own settings are read while the models are made
    if (!ScanTrayFile(trayPath, scan, &tree)) {
        Fail(kErrPreparationFailed, std::string(EngineMessage(417)) + ": " + scan.error);
        return 0;
    }
    // The tray's own build parameters, unless it is built in another resin
    // than it was made for: that resin's stand.
    if (!m_bStationTrayParams)
        ReadTrayParams(tree, m_Settings.record);
    ChooseBuildResY(scan.models);
    // The Y resolution an estimate changed comes back for a print.
    if (estimateOnly) {
        MeasureAtHeadResY();
    } else if (m_SavedBuildResY) {
        m_Settings.record.BuildResY = *std::exchange(m_SavedBuildResY, std::nullopt);
    }
    auto prepared = std::make_unique<PreparedTray>();
    prepared->path = trayPath;
    prepared->given = m_sGivenSettings;
    prepared->estimateOnly = estimateOnly;
    prepared->base = m_Settings.record;
    prepared->nodes = ReadReuseNodes(scan, tree, m_Settings.record);
    if (!LiftModels(scan.models, scan.assemblies))
        return 0;
    if (!PrepareMixes(scan.models)) {
        Fail(kErrPreparationFailed,
             std::string(EngineMessage(417)) + ": the material-mix database cannot be used");
        return 0;
    }
    LoadJobMaterialRecords(scan.models);
    ModelContext context = MakeModelContext();
    // The slicer leaves the supports of assembly parts to the tray, which
    // composes them on every printer (at the printer's own resolution).
    m_bAssemblyCompose =
        !scan.assemblies.empty() && context.xFactor == 1 && context.yFactor == 1 && !m_bHalfY;
    context.assemblyCompose = m_bAssemblyCompose;
    // Assemblies: the parts of each take one master's scale about the
    // assembly's lower corner, so that they keep fitting each other.
    m_Masters = PrepareAssemblyMasters(scan.models, scan.assemblies, m_Materials, record,
                                       m_Settings.mixingMachine);
    // The layer time of the tray sets the shrink compensation of the records.
    CompensateLayerTime(scan.models, scan.assemblies);
    const std::vector<int> assemblyOf = AssemblyOfModels(scan.models.size(), scan.assemblies);
    std::vector<AssemblyScale> scales;
    std::vector<std::pair<bool, std::array<double, 3>>> corners(scan.assemblies.size(),
                                                                {false, {0, 0, 0}});
    std::vector<int> modelIndex(scan.models.size(), -1);
    for (std::size_t k = 0; k < scan.models.size(); ++k) {
        if (CallerWorkStopped())
            return FailStoppedWork();
        const ModelSource& source = scan.models[k];
        if (source.excluded)
            continue;
        // A model file that is gone is this model's error, found before any
        // worker waits for it.
        if (!std::ifstream(source.path, std::ios::binary)) {
            Fail(kErrModelNotPrepared, EngineMessage(58123) + source.name);
            FreeTrayResources();
            return 0;
        }
        // A model of a listed material is sliced with that material's record.
        const auto& names = m_Settings.materials;
        const bool otherChannel = IsCompositeMaterial(m_Composites, source.material) ||
                                  (names.size() > 1 && std::find(names.begin() + 1, names.end(),
                                                                 source.material) != names.end());
        MainFrame_Var own = ModelRecordFor(m_Materials, source.material, record, otherChannel);
        ModelSource settled = ApplyNodeSettings(tree, k, source, record, own);
        AssemblyScale scale;
        if (assemblyOf[k] >= 0) {
            const AssemblyGroup& group = scan.assemblies[std::size_t(assemblyOf[k])];
            const auto found = m_Masters.find(group.id);
            const AssemblyMaster* master = found == m_Masters.end() ? nullptr : &found->second;
            // The corner is read from the parts' files once per assembly, and
            // only when the parts are scaled at all.
            auto& corner = corners[std::size_t(assemblyOf[k])];
            if (!corner.first && !IsUnscaled(master ? master->record : record)) {
                std::string error;
                if (!AssemblyMinimum(scan.models, group, corner.second.data(), error)) {
                    Fail(kErrModelNotPrepared,
                         EngineMessage(58123) + source.name + " (" + error + ")");
                    FreeTrayResources();
                    return 0;
                }
                corner.first = true;
            }
            scale = ScaleAssemblyPart(own, master, record, corner.second.data());
            // A tray that cannot compose its assemblies slices the parts as
            // models of their own: each is gridded and finished by its slicer.
            std::string error;
            if (!m_bAssemblyCompose && !PlacePartAlone(settled, own, scale, error)) {
                Fail(kErrModelNotPrepared, EngineMessage(58123) + source.name + " (" + error + ")");
                FreeTrayResources();
                return 0;
            }
        }
        modelIndex[k] = int(m_Models.size());
        scales.push_back(scale);
        m_Models.push_back(m_Factory ? m_Factory(settled, own, context)
                                     : std::make_unique<CModel>(settled, own, context));
        m_Log.TraceLog(Format("Model %s Created", source.name.c_str()));
    }
    // The assemblies as the engine keeps them: their parts by model index.
    m_Groups.clear();
    m_Assemblies.clear();
    for (const AssemblyGroup& group : scan.assemblies) {
        AssemblyGroup kept = group;
        kept.members.clear();
        for (std::size_t k : group.members)
            if (k < modelIndex.size() && modelIndex[k] >= 0)
                kept.members.push_back(std::size_t(modelIndex[k]));
        if (!kept.members.empty())
            m_Assemblies.push_back(std::move(kept));
    }
    // Regions printed as materials are split by the mix server.
    if (!PrepareRegionMixes()) {
        Fail(kErrPreparationFailed,
             std::string(EngineMessage(417)) + ": the material-mix database cannot be used");
        FreeTrayResources();
        return 0;
    }
    m_nModelsToBuild = int(m_Models.size());
    m_bTrayFreed = false;
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        m_ModelIndex[m_Models[i].get()] = i;
    m_Layers.assign(m_Models.size(), ModelLayer{});
    if (m_Models.empty()) {
        m_Log.WriteLogStr("All models are excluded from build", 0);
        PostJobStatus(kJobDone, true);
        return 1;
    }
    // Twins: a model of the same file, turned the same way, in the same
    // material, coats and slicing parameters as one before it prints that
    // one's slices at its own place instead of slicing them again.
    std::vector<int> masters(m_Models.size(), -1);
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (masters[j] < 0 &&
                IsSameModelOrientation(m_Models[j]->Source(), m_Models[i]->Source()) &&
                m_Models[j]->IsSameAs(*m_Models[i])) {
                masters[i] = int(j);
                break;
            }
    // The models' coat shells share the tray's shell manager, made for the
    // tray's printing resolution before any model is prepared.
    InitTrayforBuild(float(record.BuildResX), float(record.BuildResY), 25.4f / record.ResolutionZ);
    // Every other model prepares on a worker; results by index. The calling
    // thread, which would only wait, takes models too: the preparation is
    // the one stretch of the job no layer overlaps.
    std::vector<int> results(m_Models.size(), 0);
    SliceComposeSettings compose = m_Settings.compose;
    compose.estimateOnly = estimateOnly;
    std::vector<std::size_t> own;
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        if (masters[i] < 0)
            own.push_back(i);
    std::atomic<std::size_t> nextModel{0};
    auto prepareModels = [&] {
        for (std::size_t k = nextModel++; k < own.size(); k = nextModel++) {
            // A stopped estimate prepares no further model.
            if (CallerWorkStopped())
                return;
            // Every prepared model keeps megabytes of its own (mesh, height
            // and distance maps) alive until the job ends, so the heap of
            // the thread preparing it grows into fresh memory: in 2 MB
            // pages a model costs a few faults instead of a thousand.
            platform::heap::AdviseHugePages();
            AwaitPreparationTurn();
            if (CallerWorkStopped())
                return;
            const std::size_t i = own[k];
            SliceProperties props;
            const AssemblyScale& a = scales[i];
            ComposeSliceProperties(props, m_Models[i]->Record(), estimateOnly ? 1 : 0, int(i),
                                   a.inAssembly, a.shift[0], a.shift[1], a.shift[2], compose);
            results[i] = m_Models[i]->Prepare(props);
            LogModelPrepared(m_nModelsPrepared++, *m_Models[i], results[i] != 0);
        }
    };
    CTaskGroup group;
    const int helpers = int(std::min<std::size_t>(own.size(), std::size_t(Pool().Threads())));
    for (int t = 0; t < helpers; ++t)
        group.Run(Pool(), prepareModels);
    prepareModels();
    group.Wait();
    if (CallerWorkStopped())
        return FailStoppedWork();
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        if (masters[i] >= 0 && results[std::size_t(masters[i])]) {
            AwaitPreparationTurn();
            if (CallerWorkStopped())
                return FailStoppedWork();
            results[i] = m_Models[i]->PrepareAsClone(*m_Models[std::size_t(masters[i])]);
            LogModelPrepared(m_nModelsPrepared++, *m_Models[i], results[i] != 0);
        }
    // A model ended by the slicer's cancel (a stop or a cancel of the job)
    // did not fail: the preparation was cancelled.
    if (GetCancel() && std::find(results.begin(), results.end(), 0) != results.end())
        return FailCancelledPreparation();
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        if (!results[i]) {
            Fail(kErrModelNotPrepared, EngineMessage(58123) + m_Models[i]->Source().name + " (" +
                                           m_Models[i]->LastError() + ")");
            FreeTrayResources();
            return 0;
        }
    // The tray: every model must lie inside its box.
    for (const auto& model : m_Models) {
        if (!InsideTray(*model)) {
            Fail(kErrModelOutsideTray, EngineMessage(402));
            // The operator looks at the build monitor for what stopped the job.
            if (!estimateOnly)
                PostMonitor({kMonitorTakeFocus, 0, 0, {}});
            FreeTrayResources();
            return 0;
        }
    }
    const int planes = m_Settings.materials.size() > 1 || m_bAssemblyCompose ? 6 : 3;
    if (!SettleTrayRect(planes)) {
        Fail(kErrPreparationFailed, std::string(EngineMessage(417)) + ": no memory for the planes");
        FreeTrayResources();
        return 0;
    }
    CountTraySlices();
    SetCurrentSlice(0);
    prepared->record = m_Settings.record;
    prepared->materials = m_Settings.materials;
    prepared->halfY = m_bHalfY;
    prepared->composeHalfY = m_Settings.compose.halfY;
    prepared->givenMaterials = m_nGivenMaterials;
    m_pPrepared = std::move(prepared);
    PostJobStatus(showOnly ? kJobPreparedForShowing : kJobStopped, true);
    // The monitor shows itself for the new run and asks for slice 0.
    if (showOnly)
        PostMonitor({1027, 0, 0, {}});
    return 1;
}

bool CLayerSectionApp::TakePlanes(CLayerPlanes& taken) {
    if (!m_Planes.IsAllocated())
        return false;
    if (taken.Width() != m_Planes.Width() || taken.Height() != m_Planes.Height() ||
        taken.Count() != m_Planes.Count()) {
        CLayerPlanes fresh;
        if (!fresh.Allocate(m_Planes.Width(), m_Planes.Height(), m_Planes.Count()))
            return false;
        taken.Swap(fresh);
    }
    m_Planes.Swap(taken);
    return true;
}

bool CLayerSectionApp::SettleTrayRect(int planes) {
    const float rx = m_Settings.record.ResolutionX, ry = m_Settings.record.ResolutionY;
    const float* box = m_Settings.trayBox;
    m_TrayRect = {int(box[0] / rx), int(box[2] / ry), int(box[1] / rx), int(box[3] / ry)};
    for (const auto& model : m_Models) {
        m_TrayRect = m_TrayRect.Union(model->GetSliceRect(rx, ry));
        m_Log.TraceLog(Format("UnionRect x=%d, y=%d, W=%d, H=%d", m_TrayRect.left, m_TrayRect.top,
                              m_TrayRect.Width(), m_TrayRect.Height()));
    }
    return m_Planes.Allocate(m_TrayRect.Width(), TrayLines(m_TrayRect), planes);
}

void CLayerSectionApp::ChooseHalfY() {
    m_bHalfY = m_Settings.compose.halfY;
    if (!m_bHalfY)
        return;
    // Further model materials are built at the head's own 300 dpi (and, on
    // machines that lower the fine grid's Y resolution, trays of some
    // models: ChooseBuildResY).
    const bool extra = m_Settings.materials.size() > 1;
    if (!extra)
        return;
    m_bHalfY = false;
    m_Settings.compose.halfY = false;
    m_Settings.record.BuildResY = 300.0f;
    m_Settings.record.ResolutionY = 25.4f / 300.0f;
}

int CLayerSectionApp::TrayLines(const PixelRect& rect) const {
    const int h = rect.Height();
    return m_bHalfY ? h / 2 + h % 2 : h;
}

int CLayerSectionApp::InterleaveParity(const CModel& model, int slice) const {
    const MainFrame_Var& r = m_Settings.record;
    const int b = m_TrayRect.bottom;
    const PixelRect rect = model.GetSliceRect(r.ResolutionX, r.ResolutionY);
    const int p = (b + (b + 1) % 2 + m_Settings.overturnSlices + slice - rect.bottom) % 2;
    return p < 0 ? p + 2 : p;
}

bool CLayerSectionApp::PrepareMixes(const std::vector<ModelSource>& models) {
    m_Composites = m_Settings.composites;
    m_pMixServer = m_Settings.mixServer;
    m_bMixJob = false;
    // One material has nothing to mix, unless it is a mix of the materials
    // the printer holds: the job is then made of those.
    if (m_Settings.materials.size() < 2 && !TakeLoadedMaterialsForMixes(models))
        return true;
    if (m_Composites.empty())
        m_Composites = m_Materials.CompositeNames();
    if (m_Composites.empty() && m_pMixServer) {
        std::vector<std::string> job(m_Settings.materials.begin(),
                                     m_Settings.materials.begin() +
                                         std::min<std::ptrdiff_t>(3, m_Settings.materials.size()));
        LoadCompositeMaterialList(job);
    }
    bool needed = false;
    for (const ModelSource& m : models)
        needed = needed || (!m.excluded && IsCompositeMaterial(m_Composites, m.material));
    return !needed || SetMixJob();
}

bool CLayerSectionApp::TakeLoadedMaterialsForMixes(const std::vector<ModelSource>& models) {
    if (!m_Settings.machineSupport || !m_Settings.machineSupport->currentMaterial ||
        !m_Settings.machineSupport->furtherMaterial)
        return false;
    const MachineSupport& station = *m_Settings.machineSupport;
    // The current resin first, then the further materials the station
    // follows the printer in.
    std::vector<std::string> loaded{station.currentMaterial(false)};
    if (loaded.front().empty())
        return false;
    for (int n = 2; n <= 3; ++n)
        if (std::string further = station.furtherMaterial(n); !further.empty())
            loaded.push_back(std::move(further));
    if (loaded.size() < 2)
        return false;
    const std::vector<std::string> composites = LoadCompositeMaterialList(loaded);
    const bool mixed = std::any_of(models.begin(), models.end(), [&](const ModelSource& m) {
        return !m.excluded && IsCompositeMaterial(composites, m.material);
    });
    if (!mixed) {
        m_Composites = m_Settings.composites;
        return false;
    }
    m_Settings.materials = loaded;
    return true;
}

bool CLayerSectionApp::SetMixJob() {
    if (m_bMixJob || m_Settings.materials.size() < 2)
        return true;
    if (!m_pMixServer)
        m_pMixServer = MakeZMManager();
    if (!m_pMixServer)
        return false;
    const MainFrame_Var& r = m_Settings.record;
    std::vector<std::string> names(m_Settings.materials.begin(),
                                   m_Settings.materials.begin() +
                                       std::min<std::ptrdiff_t>(3, m_Settings.materials.size()));
    m_Log.DebugLine(
        Format("Call SetJobParameters with M1 = %s, M2 = %s", names[0].c_str(), names[1].c_str()) +
        (names.size() > 2 ? Format(", M%d = %s", 3, names[2].c_str()) : std::string()));
    // Two materials take the two-material call; more take the set. A job of
    // several materials runs only on a multi-material machine, where the
    // multi-material mode (which would also take the two-material call, with
    // the first and the last name) is never set.
    if (names.size() == 2) {
        m_bMixJob = m_pMixServer->SetJobParameters(names.front(), names.back(), r.ResolutionX,
                                                   r.ResolutionY, r.ResolutionZ) == kZMOk;
        return m_bMixJob;
    }
    // The server sorts its argument; the planes keep the job's order.
    m_bMixJob = m_pMixServer->SetJobParametersEx(names, r.ResolutionX, r.ResolutionY,
                                                 r.ResolutionZ) == kZMOk;
    return m_bMixJob;
}

bool CLayerSectionApp::PrepareRegionMixes() {
    bool needed = false;
    for (const auto& model : m_Models) {
        const MainFrame_Var& r = model->Record();
        for (const std::string& name :
             {RecordText(r.m_sFineGridAsMaterial), RecordText(r.m_sOutlineAsMaterial),
              RecordText(r.m_sSupportAsMaterial)})
            needed = needed || (!model->m_bExcluded && IsCompositeMaterial(m_Composites, name));
    }
    if (!needed)
        return true;
    if (!SetMixJob())
        return false;
    for (const auto& model : m_Models)
        model->SetMixServer(m_pMixServer.get());
    return true;
}

void CLayerSectionApp::WaitForWorkers() {
    m_Run.workers.Wait();
    StopRing();
    for (CTaskGroup& group : m_StaleWorkers)
        group.Wait();
}

void CLayerSectionApp::SetModelsSliceType(int type) {
    // No worker may slice meanwhile, and the layers rendered ahead were
    // made with the old type: they are given up.
    m_Run.workers.Wait();
    StopRing();
    for (const CTaskGroup& group : m_StaleWorkers)
        if (group.Running() > 0)
            return; // a worker that never ended keeps its model
    for (const auto& model : m_Models)
        if (!model->m_bExcluded && !model->CloneMaster())
            model->Slicer().SetSliceType(type);
}

int CLayerSectionApp::GetModelsLastSliceType() const {
    for (const auto& model : m_Models)
        if (!model->m_bExcluded && !model->CloneMaster())
            return model->Slicer().GetLastSliceType();
    return -1;
}

void CLayerSectionApp::FreeTrayResources() {
    if (!m_bTrayFreed)
        m_Log.TraceLog("FREETRAY");
    // A worker that timed out may still be slicing: its model goes only
    // after it has ended.
    WaitForWorkers();
    m_StaleWorkers.clear();
    m_ModelCopies.Clear();
    m_pPreviewBitmap.reset();
    m_nLastComposed = -2;
    m_Rings.clear();
    m_Layers.clear();
    m_ModelIndex.clear();
    m_Groups.clear();
    {
        // (SetModelsExcluded of another thread goes through the models.)
        std::lock_guard lock(m_ExclusionMutex);
        m_ExclusionFlags.clear();
        ++m_nExclusionGeneration;
        m_Models.clear();
    }
    m_Assemblies.clear();
    m_Planes.Free();
    m_AssemblyPlanes.Free();
    m_TrayRect = {};
    m_nNumberOfSlices = 0;
    m_nModelsToBuild = 0;
    m_nModelsPrepared = 0;
    // An estimate-only preparation ends with its tray; the record in use
    // gets back the Y resolution it had before it.
    if (!m_bTrayFreed) {
        m_bEstimateOnly = false;
        m_bNodePreparation = false;
    }
    RestoreSavedBuildResY();
    m_pPrepared.reset();
    m_nComputeUnion = 0;
    m_bTrayFreed = true;
    FreeTray();
}

// ---- Composition ----

PixelRect CLayerSectionApp::ModelTrayRect(const CModel& model, int rows) const {
    const MainFrame_Var& r = m_Settings.record;
    PixelRect rect = model.GetSliceRect(r.ResolutionX, r.ResolutionY);
    rect.left -= m_TrayRect.left;
    rect.right -= m_TrayRect.left;
    rect.top -= m_TrayRect.top;
    rect.bottom -= m_TrayRect.top;
    if (m_bHalfY) {
        // The kept rows end where the slice's rows end, at half the rows.
        const int all = rect.Height();
        rect.top = rect.top / 2 + (all + 1) / 2 - rows;
        rect.bottom = rect.top + rows;
    }
    return rect;
}

void CLayerSectionApp::LayerWorker(CModel& model, float z, int type, LayerRun& run) {
    int result = 0;
    try {
        result = model.RenderSlice(z, type);
    } catch (...) {
        result = 0;
    }
    if (result == 1) {
        // Parts of assemblies are placed by the composing thread once every
        // part has its layer: overlaps between them are settled first.
        if (!model.Source().assemblyId.empty())
            return;
        // The worker places its own model; one outside the tray leaves the
        // placement to the composing thread, which rebuilds the tray first.
        const ModelLayer layer = OwnLayer(model);
        if (!PlaceModel(model, layer, *run.planes))
            run.placeLater = 1;
        // Its twins print the same layer at their own places.
        for (const CModel* clone : model.Clones())
            if (!clone->m_bExcluded && !PlaceModel(*clone, layer, *run.planes))
                run.placeLater = 1;
        return;
    }
    const std::string text = SliceFailureText(model, z, result);
    std::lock_guard<std::mutex> lock(run.errorMutex);
    run.error = text;
    run.failed = 1;
}

std::string CLayerSectionApp::SliceFailureText(const CModel& model, float z, int result) {
    const MainFrame_Var& r = model.Record();
    const float shown = (r.doPedestal && z > 0) ? z - r.PedestThick : z;
    std::string text =
        Format(EngineMessage(58126), model.Source().name.c_str(), double(shown), unsigned(result));
    if (!model.LastError().empty())
        text += "\r\n" + model.LastError();
    return text;
}

int CLayerSectionApp::LayerType(int s, float z) const {
    const MainFrame_Var& r = m_Settings.record;
    const float t = r.ResolutionZ;
    const int type = CarpetStartType(r, s);
    if (r.doPedestal && r.PedestThick + t * 0.5f >= z && type < 0)
        return 5;
    return type;
}

std::chrono::milliseconds CLayerSectionApp::LayerWait() const {
    return std::max(m_WorkerWait, std::chrono::milliseconds(0)) * (m_bFirstLayerDone ? 1 : 10);
}

void CLayerSectionApp::StartLayer(LayerRun& run, CLayerPlanes& planes, int s, float z) {
    const int type = LayerType(s, z);
    if (run.workers.Running() > 0)
        m_StaleWorkers.push_back(run.workers);
    run.workers = CTaskGroup();
    run.planes = &planes;
    run.slice = s;
    run.z = z;
    run.failed = 0;
    run.placeLater = 0;
    run.error.clear();
    run.excluded.clear();
    for (const auto& model : m_Models)
        run.excluded.push_back(model->m_bExcluded ? 1 : 0);
    planes.ClearAll();
    for (const auto& model : m_Models) {
        if (model->m_bExcluded || model->GetTopHeight() < z || model->CloneMaster())
            continue;
        CModel* m = model.get();
        // Set before the worker starts: the model is the worker's alone then.
        if (m_bHalfY)
            m->m_nInterleaveParity = InterleaveParity(*m, s);
        LayerRun* target = &run;
        run.workers.Run(Pool(), [this, m, z, type, target] { LayerWorker(*m, z, type, *target); });
    }
}

bool CLayerSectionApp::SameExclusions(const std::vector<char>& excluded) const {
    if (excluded.size() != m_Models.size())
        return false;
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        if ((m_Models[i]->m_bExcluded ? 1 : 0) != excluded[i])
            return false;
    return true;
}

bool CLayerSectionApp::WaitLayer(LayerRun& run) {
    if (!run.workers.WaitFor(LayerWait())) {
        // The late workers keep their models; the tray waits for them.
        m_StaleWorkers.push_back(run.workers);
        run.workers = CTaskGroup();
        const std::string text = EngineMessage(58128);
        SetError(kErrWorkerTimeout, text);
        m_Log.WriteLogStr(text, 1);
        m_nJobStatus = kJobError;
        return false;
    }
    if (run.failed) {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(run.errorMutex);
            text = run.error;
        }
        SetError(kErrSliceFailed, text);
        m_nJobStatus = kJobError;
        return false;
    }
    return true;
}

void CLayerSectionApp::RebuildTrayRect() {
    const MainFrame_Var& r = m_Settings.record;
    PixelRect rect = m_TrayRect;
    for (const auto& model : m_Models)
        if (!model->m_bExcluded)
            rect = rect.Union(model->GetSliceRect(r.ResolutionX, r.ResolutionY));
    if (rect == m_TrayRect)
        return;
    m_Log.Trace(Format("Error Model placement %d, %d Rebuilding ...", rect.left, rect.top));
    m_TrayRect = rect;
    m_Planes.Allocate(rect.Width(), TrayLines(rect), m_Planes.Count());
}

CLayerSectionApp::ModelLayer CLayerSectionApp::OwnLayer(const CModel& model) const {
    const CModel& source = model.PlaneSource();
    ModelLayer layer;
    layer.planes[0] = source.MaterialPlane(0);
    layer.planes[1] = source.SupportGridPlane();
    layer.planes[2] = source.SupportMaterialPlane();
    layer.planes[3] = source.MaterialPlane(1);
    layer.planes[4] = source.MaterialPlane(2);
    layer.rows = source.PlaneRows();
    return layer;
}

void CLayerSectionApp::TakeOwnLayers() {
    m_Layers.resize(m_Models.size());
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        m_Layers[i] = OwnLayer(*m_Models[i]);
}

const CLayerSectionApp::ModelLayer& CLayerSectionApp::LayerOf(const CModel& model) const {
    static const ModelLayer none;
    const auto found = m_ModelIndex.find(&model.PlaneSource());
    return found == m_ModelIndex.end() || found->second >= m_Layers.size()
               ? none
               : m_Layers[found->second];
}

bool CLayerSectionApp::PlaceModel(const CModel& model, const ModelLayer& layer,
                                  CLayerPlanes& planes) {
    const PixelRect rect = ModelTrayRect(model, layer.rows);
    const int w = planes.Width(), h = planes.Height();
    if (!PixelRect{0, 0, (w + 31) & ~31, h}.Contains(rect)) {
        m_Log.Trace(Format("Error Model placement %d, %d", rect.left, rect.top));
        return false;
    }
    const bool flip = Flipped();
    {
        std::lock_guard<std::mutex> lock(m_DirtyMutex);
        if (flip)
            planes.MarkRows(h - rect.bottom, h - rect.top);
        else
            planes.MarkRows(rect.top, rect.bottom);
    }
    const int count = std::min(planes.Count(), 5);
    const std::size_t srcRow = std::size_t(PlaneRowBytes(rect.Width()));
    // Each plane goes in with only its rows that hold pixels (found while the
    // layer is still in this worker's cache).
    const uint8_t* sources[5] = {};
    PixelRect rects[5];
    int top = rect.bottom, bottom = rect.top; // the rows any plane fills
    for (int i = 0; i < count; ++i) {
        if (!layer.planes[i])
            continue;
        const ByteSpan span = NonZeroSpan(layer.planes[i], srcRow * std::size_t(rect.Height()));
        if (span.IsEmpty())
            continue;
        const int from = int(span.first / srcRow), to = int((span.end + srcRow - 1) / srcRow);
        sources[i] = layer.planes[i] + srcRow * std::size_t(from);
        rects[i] = {rect.left, rect.top + from, rect.right, rect.top + to};
        top = std::min(top, rects[i].top);
        bottom = std::max(bottom, rects[i].bottom);
    }
    if (bottom <= top)
        return true; // a clear layer
    // Block by block of tray rows under the lock of the block's stripe:
    // models placed by several workers at once may share tray bytes at their
    // edges, and an OR gives the same bytes in any order.
    const int first = flip ? h - bottom : top, end = flip ? h - top : bottom;
    for (int block = first / kLockRows; block * kLockRows < end; ++block) {
        const int b0 = std::max(first, block * kLockRows),
                  b1 = std::min(end, (block + 1) * kLockRows);
        std::lock_guard<std::mutex> lock(m_RowLocks[std::size_t(block) % kRowLocks]);
        for (int i = 0; i < count; ++i)
            if (sources[i])
                PlaceInTrayRows(sources[i], rects[i], planes.Plane(i), w, h, flip, b0, b1);
    }
    return true;
}

bool CLayerSectionApp::PlaceModels(bool withParts) {
    for (int pass = 0; pass < 2; ++pass) {
        m_Planes.ClearAll();
        bool inside = true;
        for (const auto& model : m_Models) {
            if (model->m_bExcluded || model->GetTopHeight() < m_fCurrentHeight)
                continue;
            if (!withParts && model->ComposedInAssembly())
                continue;
            if (!PlaceModel(*model, LayerOf(*model), m_Planes)) {
                inside = false;
                break;
            }
        }
        if (inside)
            return true;
        RebuildTrayRect();
    }
    return false;
}

void CLayerSectionApp::ClaimAssemblyParts(float z) {
    // The parts of assemblies that reach the height, in the order of their
    // material names: a part keeps the pixels that no earlier part has.
    std::vector<CModel*> parts;
    for (const AssemblyGroup& group : m_Assemblies)
        for (std::size_t index : group.members) {
            CModel* model = index < m_Models.size() ? m_Models[index].get() : nullptr;
            if (model && !model->m_bExcluded && model->GetTopHeight() >= z && !model->CloneMaster())
                parts.push_back(model);
        }
    if (parts.size() < 2)
        return;
    std::stable_sort(parts.begin(), parts.end(), [](const CModel* a, const CModel* b) {
        return a->Source().material < b->Source().material;
    });
    const std::size_t bytes = m_Planes.PlaneBytes();
    if (!m_ClaimPlane || m_nClaimBytes != bytes) {
        m_ClaimPlane = AllocAligned(bytes);
        m_nClaimBytes = m_ClaimPlane ? bytes : 0;
        if (!m_ClaimPlane)
            return; // without room the parts print as they are
    } else {
        std::memset(m_ClaimPlane.get(), 0, bytes);
    }
    const PixelRect bounds{0, 0, m_Planes.Width(), m_Planes.Height()};
    for (CModel* part : parts) {
        // Material k of the layer: plane 0, 3 or 4.
        const ModelLayer& layer = LayerOf(*part);
        const int k = part->m_nMaterialIndex;
        OrBitmapClaim(layer.planes[k == 0 ? 0 : k + 2], ModelTrayRect(*part, layer.rows),
                      m_ClaimPlane.get(), bounds);
    }
}

bool CLayerSectionApp::PlaceAssemblyParts(float z) {
    for (const AssemblyGroup& group : m_Assemblies)
        for (std::size_t index : group.members) {
            const CModel* model = index < m_Models.size() ? m_Models[index].get() : nullptr;
            if (!model || model->m_bExcluded || model->GetTopHeight() < z)
                continue;
            if (!PlaceModel(*model, LayerOf(*model), m_Planes)) {
                // Outside the tray rectangle: all models again on a new one.
                RebuildTrayRect();
                ClaimAssemblyParts(z);
                return PlaceModels();
            }
        }
    return true;
}

int CLayerSectionApp::AssemblyTray() {
    const int s = m_nCurrentSlice;
    // The first layer of a run on a pedestal: the models slice slice 0 one
    // layer up first, under the first layer's long wait, then the layer
    // asked for (also under it). A warm-up without anything to slice leaves
    // the layer to itself; one that failed ends it. Slice 0 of a complex
    // carpet is a start layer, which the slicers make once and in order: no
    // warm-up.
    if (!m_bFirstLayerDone && !m_bTrayFreed && s < m_nNumberOfSlices &&
        LayerType(s, m_fCurrentHeight) == 5 && CarpetStartType(m_Settings.record, 0) < 0) {
        const float z = m_fCurrentHeight;
        m_nCurrentSlice = 0;
        m_fCurrentHeight = SliceHeight(1);
        m_bWarmingUp = true;
        const int warm = ComposeLayer();
        m_bWarmingUp = false;
        m_nCurrentSlice = s;
        m_fCurrentHeight = z;
        if (warm != 1 && GetStatus() == kJobError)
            return 0;
    }
    return ComposeLayer();
}

int CLayerSectionApp::ComposeLayer() {
    const int s = m_nCurrentSlice;
    if (m_bTrayFreed || s >= m_nNumberOfSlices || !m_Planes.IsAllocated())
        return 0;
    // A worker that timed out still owns its model and writes the planes:
    // no new layer until it has ended.
    for (const CTaskGroup& group : m_StaleWorkers)
        if (group.Running() > 0)
            return 0;
    if (m_Run.workers.Running() > 0)
        return 0;
    const float z = m_fCurrentHeight;
    // The layers composed ahead serve only the slice they were made for.
    // A model excluded or taken back meanwhile makes it a different layer.
    bool fromRing = RingServes(s, z);
    if (!fromRing && !DropRing()) {
        Fail(kErrComposeFailed, Format(EngineMessage(58129), double(z), GetErrorText().c_str()));
        return 0;
    }
    const MainFrame_Var& r = m_Settings.record;
    const float t = r.ResolutionZ;

    // Which models take part: excluded ones are noted once; those below the
    // height are only told the height.
    int counted = 0;
    int excludedNow = 0;
    for (const auto& model : m_Models) {
        if (model->m_bExcluded && !model->m_bExclusionHandled) {
            model->m_bExclusionHandled = true;
            ++excludedNow;
            // The monitor hides the model in the job preview.
            if (!m_bShowOnly) {
                const ModelSource& m = model->Source();
                PostMonitor({1029, 0, 0, m.trayKey.empty() ? m.nodeId : m.trayKey});
            }
            continue;
        }
        if (model->m_bExcluded)
            continue;
        if (model->GetTopHeight() < z) {
            model->Slicer().SetHeight(z);
            continue;
        }
        ++counted;
    }
    if (excludedNow) {
        m_Log.WriteLogStr("Some models were excluded from build", 0);
        // The caller learns at which layer the job changed (status 8 with
        // the layer, the job's own status unchanged): what is left of the
        // job is estimated again from there.
        if (s != 0)
            PostUpdate({kEventJobStatus, kJobPreparedForEstimate, s, {}});
        if (!m_bShowOnly)
            PostMonitor({1033, excludedNow, 0, {}});
    }
    if (counted == 0) {
        DropRing();
        m_nCurrentSlice = s - 1;
        m_fCurrentHeight = z - t;
        return 0;
    }
    // In the carpet the support grid keeps what it shares with the support.
    int carpetLayers = 0;
    if (r.SendCarpet == 2)
        carpetLayers = int(r.protector_Z / t + 0.5f) + r.top_protector_Z;
    const bool gridWins = s < carpetLayers && CarpetStartType(r, s) < 0;
    const int extra = m_Planes.Count() > 3 ? int(m_Settings.materials.size()) - 1 : 0;
    // The overlaps are settled with the placement when nothing comes in
    // between: no assembly parts, no offset, no check of the planes.
    const bool settleWithPlacement =
        m_Assemblies.empty() && !m_bShowOnly && m_Settings.xOffset <= 0;
    bool settled = false;
    bool sliced = false;
    bool placeLater = false;
    if (fromRing) {
        bool halted = false;
        sliced = WaitRing(s, halted);
        if (halted) {
            // The job was stopped while the ring rendered: what it did not
            // render is composed now.
            fromRing = false;
            if (!DropRing()) {
                Fail(kErrComposeFailed,
                     Format(EngineMessage(58129), double(z), GetErrorText().c_str()));
                return 0;
            }
        } else if (sliced) {
            settled = PlaceFromRing(
                s, placeLater, settleWithPlacement ? std::optional<bool>(gridWins) : std::nullopt);
        }
    }
    if (!fromRing) {
        StartLayer(m_Run, m_Planes, s, z);
        sliced = WaitLayer(m_Run);
        placeLater = m_Run.placeLater;
        if (sliced)
            TakeOwnLayers();
    }
    if (!sliced) {
        Fail(kErrComposeFailed, Format(EngineMessage(58129), double(z), GetErrorText().c_str()));
        return 0;
    }
    // The warm-up's layer is none of the run's: nobody is told of it, and the
    // layer asked for is composed anew.
    if (m_bWarmingUp)
        return 1;
    m_bFirstLayerDone = true;
    const PixelRect trayRect = m_TrayRect;
    if (placeLater)
        RebuildTrayRect();
    ClaimAssemblyParts(z);
    // Every printer composes the parts of its assemblies as one (not on
    // the carpet's first layers, which take them as they are).
    const bool carpetStart = CarpetStartType(r, s) >= 0;
    const bool composeParts = m_bAssemblyCompose && !carpetStart && ComposesAssemblies(z);
    if (placeLater ? !PlaceModels(!composeParts) : !(composeParts || PlaceAssemblyParts(z))) {
        Fail(kErrComposeFailed, Format(EngineMessage(58129), double(z), "model placement"));
        return 0;
    }
    if (composeParts && !ComposeAssemblies(s, z)) {
        Fail(kErrComposeFailed, Format(EngineMessage(58129), double(z), GetErrorText().c_str()));
        return 0;
    }
    // The windows' copies are taken before the layers' planes are reused.
    CopyModelLayers(s, z);
    // The models go on with their next layers while this one is handed out,
    // when the caller walks the layers one by one. A new tray rectangle moves
    // the rows an interleaved layer keeps: the layers ahead start again.
    const bool walking = m_nLastComposed == s - 1 && trayRect == m_TrayRect;
    m_nLastComposed = s;
    const int last = std::min(s + AheadDepth(), m_nNumberOfSlices - 1);
    // The assembly composition works in the parts' own planes: no layer
    // of theirs may be rendered ahead.
    if (!m_Settings.composeAhead || !walking || s + 1 >= m_nNumberOfSlices || m_bAssemblyCompose) {
        if (!DropRing()) {
            Fail(kErrComposeFailed,
                 Format(EngineMessage(58129), double(z), GetErrorText().c_str()));
            return 0;
        }
    } else if (fromRing) {
        ReleaseRing(s, last);
    } else {
        StartRing(s + 1, last);
    }
    if (m_bShowOnly && m_bOverlapCheckPending && !CheckPlanesDisjoint(m_Planes, extra)) {
        m_bOverlapCheckPending = false;
        if (m_bSlicePreview)
            PostMonitor({1025, 1, s, EngineMessage(58130)});
        if (!Ask(EngineMessage(61461))) {
            Fail(kErrModelsOverlap, EngineMessage(58130));
            return 0;
        }
    }
    if (m_Settings.xOffset > 0) {
        XOffsetParams x;
        x.offset = m_Settings.xOffset;
        x.headPpn = m_Settings.headPpn;
        x.moveY = m_Settings.headPpn > 0 ? m_Settings.moveYOffset % m_Settings.headPpn : 0;
        if (m_Settings.compose.fillGaps && m_Settings.compose.printerType >= 2)
            x.gap = int(r.dAirGapSize / r.ResolutionX + 0.5f);
        ApplyXOffset(m_Planes.Plane(0), m_Planes.Plane(2), m_Planes.Width(), m_Planes.Height(), x,
                     m_Planes.DirtyFirst(), m_Planes.DirtyEnd());
        // Support pixels became model pixels, beside where the model had any.
        m_Planes.WidenBounds();
    }
    if (!settled)
        SettleOverlaps(extra, gridWins);
    if (!TellMonitorLayer(s, z))
        return 0;
    if (!m_bShowOnly)
        PostJobStatus(kJobReportAgain, true);
    return 1;
}

void CLayerSectionApp::BuildAssemblyGroups(bool heightMaps) {
    std::vector<CModel*> models;
    for (const auto& m : m_Models)
        models.push_back(m.get());
    auto groups = ::BuildAssemblyGroups(models, heightMaps);
    if (!groups.empty())
        m_Groups = std::move(groups);
}

// What every model of the tray is made with: the station's mixes, the
// composition's factors and the tray's top.
ModelContext CLayerSectionApp::MakeModelContext() const {
    ModelContext context;
    context.composites = &m_Composites;
    context.mixServer = m_pMixServer.get();
    context.xFactor = m_Settings.compose.xFactor;
    context.yFactor = m_Settings.compose.yFactor;
    context.halfY = m_bHalfY;
    context.useSameSlice = m_bHalfY && m_Settings.useSameSlice;
    context.extraMaterials = std::clamp(int(m_Settings.materials.size()) - 1, 0, 2);
    context.randomPixel = m_Settings.randomPixel;
    context.trayTop = m_Settings.trayBox[5];
    context.materials = &m_Settings.materials;
    return context;
}

// ---- The caller's own work ----

void CLayerSectionApp::HoldPreparation(int models) {
    {
        const std::lock_guard<std::mutex> lock(m_HoldMutex);
        m_nHeldModelsLeft = models < 0 ? -1 : models;
    }
    m_HoldMoved.notify_all();
}

void CLayerSectionApp::AwaitPreparationTurn() {
    std::unique_lock<std::mutex> lock(m_HoldMutex);
    m_HoldMoved.wait(lock, [this] { return m_nHeldModelsLeft != 0; });
    if (m_nHeldModelsLeft > 0)
        --m_nHeldModelsLeft;
}

void CLayerSectionApp::StopCallerWork() {
    m_bCallerWorkStop = 1;
    // A model being prepared ends within its current step.
    SetCancel(true);
}

int CLayerSectionApp::FailCancelledPreparation() {
    if (!m_bCancelToCaller)
        return FailStoppedWork();
    FreeTrayResources();
    SetError(kErrPreparationCancelled, EngineMessage(58124));
    return 0;
}

void CLayerSectionApp::LogModelPrepared(int n, const CModel& model, bool ok) {
    const char* name = model.Source().name.c_str();
    std::string line;
    if (ok)
        line = Format("Model %d is successfully proceeded.", n);
    else if (GetCancel())
        line = Format("Cancel to proceed model %d %s Canceled", n, name);
    else
        line = Format("Failed to proceed model %d, %s", n, name);
    m_Log.WriteLogStr(line, 1);
}

int CLayerSectionApp::FailStoppedWork() {
    FreeTrayResources();
    Fail(kErrPreparationCancelled, EngineMessage(58124));
    return 0;
}

CCallerWork::CCallerWork(CLayerSectionApp& app) : m_App(app) {
    if (m_App.m_nCallerWork++ == 0) {
        m_App.m_bCallerWorkStop = 0;
        SetCancel(false);
    }
}

CCallerWork::~CCallerWork() {
    // The slicer's cancel goes with the run, so that the next preparation
    // is not born cancelled.
    if (--m_App.m_nCallerWork == 0)
        SetCancel(false);
}
