#include "TrayReuse.h"

#include "CarpetStart.h"
#include "ErrorTexts.h"
#include "Pedestal.h"
#include "estimate/LayerTimes.h"

#include "SolidSlicer/SolidSlicer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

namespace {

template <typename T> void AppendBytes(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void AppendText(std::string& out, const std::string& text) {
    AppendBytes(out, text.size());
    out += text;
}

void AppendTexts(std::string& out, const std::vector<std::string>& texts) {
    AppendBytes(out, texts.size());
    for (const std::string& t : texts)
        AppendText(out, t);
}

// The tray order of the first model of each group named by `id` (-1 for
// none): what stays of an id once the file is read again.
std::vector<int> FirstOfGroup(const std::vector<ModelSource>& models,
                              std::string ModelSource::*id) {
    std::map<std::string, int> first;
    std::vector<int> out(models.size(), -1);
    for (std::size_t k = 0; k < models.size(); ++k) {
        const std::string& name = models[k].*id;
        if (!name.empty())
            out[k] = first.emplace(name, int(k)).first->second;
    }
    return out;
}

bool SameNode(const ReuseNode& a, const ReuseNode& b) {
    const ModelSource &x = a.source, &y = b.source;
    if (x.trayKey != y.trayKey || x.path != y.path || x.isSlc != y.isSlc ||
        x.excluded != y.excluded || x.material != y.material || x.buildStyle != y.buildStyle ||
        a.assembly != b.assembly || a.cloneGroup != b.cloneGroup || a.fileTime != b.fileTime ||
        a.fileSize != b.fileSize)
        return false;
    for (int i = 0; i < kMaxCoatings; ++i)
        if (x.coats[i] != y.coats[i])
            return false;
    // Turned, scaled or raised: its slices are other slices. Only the move
    // in X and Y (cells 12 and 13) leaves them as they are.
    for (int i = 0; i < 16; ++i)
        if (i != 12 && i != 13 && std::fabs(double(x.matrix[i]) - double(y.matrix[i])) > 1e-8)
            return false;
    return IsSameSliceParams(a.record, b.record);
}

} // namespace

std::vector<ReuseNode> ReadReuseNodes(const TrayScan& scan, const TrayTree& tree,
                                      const MainFrame_Var& given) {
    std::vector<ReuseNode> nodes(scan.models.size());
    const std::vector<int> assembly = FirstOfGroup(scan.models, &ModelSource::assemblyId);
    const std::vector<int> clones = FirstOfGroup(scan.models, &ModelSource::cloneGroupId);
    for (std::size_t k = 0; k < scan.models.size(); ++k) {
        ReuseNode& n = nodes[k];
        n.record = given;
        n.source = ApplyNodeSettings(tree, k, scan.models[k], given, n.record);
        n.assembly = assembly[k];
        n.cloneGroup = clones[k];
        // A model file written again under the same name is another model.
        std::error_code ec;
        const auto time = std::filesystem::last_write_time(n.source.path, ec);
        if (!ec)
            n.fileTime = std::int64_t(time.time_since_epoch().count());
        const std::uintmax_t size = std::filesystem::file_size(n.source.path, ec);
        n.fileSize = ec ? 0 : size;
    }
    return nodes;
}

std::string SettingsFingerprint(const EngineSettings& s) {
    std::string out;
    AppendBytes(out, s.record);
    AppendBytes(out, s.trayBox);
    const SliceComposeSettings& c = s.compose;
    for (int v : {c.xFactor, c.yFactor, int(c.halfY), int(c.estimateOnly), c.noSupport, c.fillGaps,
                  c.printerType})
        AppendBytes(out, v);
    AppendTexts(out, s.materials);
    AppendTexts(out, s.composites);
    AppendBytes(out, s.machine.has_value());
    if (s.machine)
        AppendBytes(out, *s.machine);
    for (int v : {s.xOffset, s.moveYOffset, s.headPpn, int(s.mixingMachine), s.overturnSlices,
                  int(s.useSameSlice), int(s.decreaseYRes), int(s.randomPixel)})
        AppendBytes(out, v);
    AppendText(out, s.machineName);
    return out;
}

int CLayerSectionApp::IsTrayChanged(const std::string& trayPath) const {
    const PreparedTray* p = m_pPrepared.get();
    if (!p || m_Models.empty() || m_nNumberOfSlices <= 0 || p->path != trayPath)
        return 1;
    if (p->estimateOnly && !m_bEstimateOnly)
        return 1;
    return p->given == m_sGivenSettings ? 0 : 1;
}

int CLayerSectionApp::ReusePreparedTray(const std::string& trayPath) {
    if (IsTrayChanged(trayPath))
        return 0;
    const PreparedTray& p = *m_pPrepared;
    TrayScan scan;
    TrayTree tree;
    if (!ScanTrayFile(trayPath, scan, &tree))
        return 0;
    // The nodes' own settings are read over the same record as before.
    const std::vector<ReuseNode> nodes = ReadReuseNodes(scan, tree, p.base);
    if (nodes.size() != p.nodes.size())
        return 0;
    std::vector<std::array<double, 2>> shift(nodes.size(), {0.0, 0.0});
    std::map<std::string, std::size_t> byKey;
    bool moved = false;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (!SameNode(p.nodes[k], nodes[k]))
            return 0;
        const float* was = p.nodes[k].source.matrix;
        const float* now = nodes[k].source.matrix;
        shift[k] = {double(now[12]) - double(was[12]), double(now[13]) - double(was[13])};
        moved = moved || shift[k][0] != 0 || shift[k][1] != 0;
        byKey[nodes[k].source.trayKey] = k;
    }
    // An assembly's parts are scaled about its corner: they keep their
    // slices only when the assembly moved as a whole.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const int first = nodes[k].assembly;
        if (first >= 0 && (std::fabs(shift[k][0] - shift[std::size_t(first)][0]) > 1e-4 ||
                           std::fabs(shift[k][1] - shift[std::size_t(first)][1]) > 1e-4))
            return 0;
    }
    // Each prepared model finds its node; a model excluded during a build
    // whose node is not excluded is prepared again as the tray says.
    std::vector<std::size_t> nodeOf(m_Models.size());
    for (std::size_t i = 0; i < m_Models.size(); ++i) {
        const auto found = byKey.find(m_Models[i]->Source().trayKey);
        if (found == byKey.end() ||
            (m_Models[i]->m_bExcluded != 0) != nodes[found->second].source.excluded)
            return 0;
        nodeOf[i] = found->second;
    }
    // Moved models must still lie inside the tray.
    const float* box = m_Settings.trayBox;
    for (std::size_t i = 0; i < m_Models.size(); ++i) {
        const double* b = m_Models[i]->Box();
        const auto& [dx, dy] = shift[nodeOf[i]];
        if (b[0] + dx < box[0] - 0.01 || b[1] + dx > box[1] + 0.01 || b[2] + dy < box[2] - 0.01 ||
            b[3] + dy > box[3] + 0.01)
            return -1;
    }
    // The layer time, and with it the shrink compensation of the models'
    // records, follows the tray's layout.
    if (moved && m_Settings.machine)
        return 0;
    m_Settings.record = p.record;
    m_Settings.materials = p.materials;
    m_Settings.compose.halfY = p.composeHalfY;
    m_bHalfY = p.halfY;
    m_nGivenMaterials = p.givenMaterials;
    if (!moved)
        return 1;
    WaitForWorkers();
    m_Rings.clear();
    m_nLastComposed = -2;
    m_ModelCopies.Clear();
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        m_Models[i]->MoveBy(shift[nodeOf[i]][0], shift[nodeOf[i]][1]);
    // The nodes stand where they are now: the next reuse compares with that.
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        float* m = m_pPrepared->nodes[k].source.matrix;
        m[12] = nodes[k].source.matrix[12];
        m[13] = nodes[k].source.matrix[13];
    }
    if (!SettleTrayRect(m_Planes.Count())) {
        Fail(kErrPreparationFailed, std::string(EngineMessage(417)) + ": no memory for the planes");
        FreeTrayResources();
        return 0;
    }
    SetCurrentSlice(0);
    return 1;
}

void CLayerSectionApp::UsePreparedTray(bool showOnly) {
    WaitForWorkers();
    m_Rings.clear();
    m_nLastComposed = -2;
    m_ModelCopies.Clear();
    m_bShowOnly = showOnly;
    m_bFirstLayerDone = false;
    m_bOverlapCheckPending = true;
    m_bStop = 0;
    m_bCancel = 0;
    SetError(kErrNone, "");
    SetCurrentSlice(0);
    PostJobStatus(showOnly ? kJobPreparedForShowing : kJobStopped, true);
}

void CLayerSectionApp::IndexPreparedModels() {
    m_ModelIndex.clear();
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        m_ModelIndex[m_Models[i].get()] = i;
    m_Layers.assign(m_Models.size(), ModelLayer{});
    m_nModelsToBuild = int(m_Models.size());
    m_nModelsPrepared = int(m_Models.size());
}

void CLayerSectionApp::CountTraySlices() {
    const MainFrame_Var& record = m_Settings.record;
    float top = 0;
    double partsTop = 0;
    for (const auto& model : m_Models) {
        top = std::max(top, model->GetTopHeight());
        partsTop = std::max(partsTop, model->Box()[5] +
                                          model->Props().CoverLayers * double(record.ResolutionZ));
    }
    const float t = record.ResolutionZ;
    m_nNumberOfSlices = 0.5f * t > top ? 1 : int(top / t + 1.0f);
    // On a pedestal, printed in whole layers, the parts end lower by what
    // the pedestal has beyond them.
    if (PedestalThickness(record) > 0) {
        partsTop = PartsTop(partsTop, record);
        // (A top a hair's breadth below a layer's boundary ends on it.)
        m_nNumberOfSlices =
            std::min(m_nNumberOfSlices, 0.5 * t > partsTop ? 1 : int(partsTop / t + 1.0001));
    }
    // A complex carpet's start layers come first.
    m_nNumberOfSlices += CarpetStartLayers(record);
    m_dPartsTop = 0;
    for (const auto& model : m_Models)
        if (!model->m_bExcluded)
            m_dPartsTop = std::max(m_dPartsTop, ModelTop(*model));
}

double CLayerSectionApp::ModelTop(const CModel& model) const {
    const MainFrame_Var& record = m_Settings.record;
    return PartsTop(model.Box()[5] + model.Props().CoverLayers * double(record.ResolutionZ),
                    record);
}

bool CLayerSectionApp::InsideTray(const CModel& model) const {
    const double* b = model.Box();
    const float* box = m_Settings.trayBox;
    // A simple carpet reaches its thickening beyond the models on every side.
    const MainFrame_Var& r = m_Settings.record;
    const double m = r.SendCarpet == 1 ? double(r.CarpetThicken) : 0.0;
    return !(b[0] + 0.01 < box[0] + m || b[1] - 0.01 > box[1] - m || b[2] + 0.01 < box[2] + m ||
             b[3] - 0.01 > box[3] - m || b[5] - 0.01 > box[5]);
}

bool CLayerSectionApp::LiftModels(std::vector<ModelSource>& models,
                                  const std::vector<AssemblyGroup>& assemblies) {
    std::string name, error;
    if (LiftOntoPedestal(models, assemblies, m_Settings.trayBox[4],
                         PedestalThickness(m_Settings.record), Pool(), name, error))
        return true;
    Fail(kErrModelNotPrepared, EngineMessage(58123) + name + " (" + error + ")");
    return false;
}

int CLayerSectionApp::OnAddNode(const std::string& trayPath, const std::string& node) {
    m_bEstimateOnly = true;
    m_bNodePreparation = true;
    SetError(kErrNone, "");
    PostJobStatus(kJobPreparing, true);
    TrayScan scan;
    TrayTree tree;
    if (!ScanTrayFile(trayPath, scan, &tree)) {
        Fail(kErrPreparationFailed, std::string(EngineMessage(417)) + ": " + scan.error);
        return 0;
    }
    const auto found = std::find_if(scan.models.begin(), scan.models.end(), [&](const auto& m) {
        return !node.empty() && (m.trayKey == node || m.nodeId == node);
    });
    if (found == scan.models.end() || found->excluded) {
        Fail(kErrPreparationFailed,
             std::string(EngineMessage(417)) + ": no model node " + node + " to build");
        return 0;
    }
    const std::size_t k = std::size_t(found - scan.models.begin());
    // A model file that is gone is this model's error, before any worker.
    if (!std::ifstream(found->path, std::ios::binary)) {
        Fail(kErrModelNotPrepared, EngineMessage(58123) + found->name);
        return 0;
    }
    // The node prepared earlier: it is prepared again, unless other models
    // print its slices or it prints another's.
    std::ptrdiff_t same = -1;
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        if (m_Models[i]->Source().trayKey == found->trayKey)
            same = std::ptrdiff_t(i);
    if (same >= 0 && (m_Models[std::size_t(same)]->CloneMaster() ||
                      !m_Models[std::size_t(same)]->Clones().empty())) {
        PostJobStatus(kJobPreparedForEstimate, true);
        return 1;
    }
    // The first node starts a tray of its own; a tray prepared as a whole
    // no longer serves as one once a node is prepared into it.
    const bool first = m_Models.empty();
    if (first) {
        FreeTrayResources();
        m_bEstimateOnly = true;
        m_bNodePreparation = true;
        if (m_nGivenMaterials > 0)
            m_Settings.materials.resize(std::exchange(m_nGivenMaterials, 0));
        m_bShowOnly = false;
        m_bFirstLayerDone = false;
        m_bStop = 0;
        m_bCancel = 0;
        ChooseHalfY();
        ChooseBuildResY({*found});
        MeasureAtHeadResY();
        if (!PrepareMixes({*found})) {
            Fail(kErrPreparationFailed,
                 std::string(EngineMessage(417)) + ": the material-mix database cannot be used");
            return 0;
        }
        LoadJobMaterialRecords({*found});
        const MainFrame_Var& r = m_Settings.record;
        InitTrayforBuild(float(r.BuildResX), float(r.BuildResY), 25.4f / r.ResolutionZ);
    } else {
        AddMaterialParams(found->material);
        for (const std::string& coat : found->coats)
            if (coat != found->material)
                AddMaterialParams(coat);
    }
    m_pPrepared.reset();
    const MainFrame_Var& record = m_Settings.record;
    std::vector<ModelSource> one{*found};
    if (!LiftModels(one, {}))
        return 0;
    // The node's material record, with its own settings.
    const auto& names = m_Settings.materials;
    const bool otherChannel = IsCompositeMaterial(m_Composites, one[0].material) ||
                              (names.size() > 1 && std::find(names.begin() + 1, names.end(),
                                                             one[0].material) != names.end());
    MainFrame_Var own = ModelRecordFor(m_Materials, one[0].material, record, otherChannel);
    const ModelSource settled = ApplyNodeSettings(tree, k, one[0], record, own);
    ModelContext context = MakeModelContext();
    std::unique_ptr<CModel> model = m_Factory ? m_Factory(settled, own, context)
                                              : std::make_unique<CModel>(settled, own, context);
    // A node prepared alone is sliced as a build slices it; the engine's
    // estimate-only flag still shapes what the slicer is told.
    SliceComposeSettings compose = m_Settings.compose;
    compose.estimateOnly = m_bEstimateOnly;
    SliceProperties props;
    ComposeSliceProperties(props, model->Record(), m_bEstimateOnly && !m_bNodePreparation ? 1 : 0,
                           int(m_Models.size()), false, 0, 0, 0, compose);
    int ok = 0;
    CTaskGroup worker;
    worker.Run(Pool(), [&] { ok = model->Prepare(props); });
    worker.Wait();
    if (!ok) {
        Fail(kErrModelNotPrepared,
             EngineMessage(58123) + settled.name + " (" + model->LastError() + ")");
        if (m_Models.empty())
            FreeTrayResources();
        return 0;
    }
    if (!InsideTray(*model)) {
        Fail(kErrModelOutsideTray, EngineMessage(402));
        if (m_Models.empty())
            FreeTrayResources();
        return 0;
    }
    WaitForWorkers();
    m_Rings.clear();
    m_nLastComposed = -2;
    m_ModelCopies.Clear();
    if (same >= 0)
        m_Models[std::size_t(same)] = std::move(model);
    else
        m_Models.push_back(std::move(model));
    IndexPreparedModels();
    m_bTrayFreed = false;
    if (first) {
        const int planes = m_Settings.materials.size() > 1 ? 6 : 3;
        if (!SettleTrayRect(planes)) {
            Fail(kErrPreparationFailed,
                 std::string(EngineMessage(417)) + ": no memory for the planes");
            FreeTrayResources();
            return 0;
        }
    } else {
        // The estimate takes the models' union again before it measures.
        ++m_nComputeUnion;
    }
    CountTraySlices();
    SetCurrentSlice(0);
    PostJobStatus(kJobPreparedForEstimate, true);
    return 1;
}

void CLayerSectionApp::ComputeUnion() {
    if (m_nComputeUnion.exchange(0) <= 0 || m_Models.empty())
        return;
    SettleTrayRect(m_Planes.Count() > 0 ? m_Planes.Count() : 3);
}

bool CLayerSectionApp::RestoreSavedBuildResY() {
    if (!m_SavedBuildResY)
        return false;
    m_Settings.record.BuildResY = *std::exchange(m_SavedBuildResY, std::nullopt);
    return true;
}

namespace {

// Whether a tray key names `node` or a node below it.
bool AtOrBelow(const std::string& key, const std::string& node) {
    return key == node || (key.size() > node.size() && key[node.size()] == '/' &&
                           key.compare(0, node.size(), node) == 0);
}

// A tray key once the node `removed` has gone: a node after it among its
// siblings (or below such a node) moves up one place.
std::string KeyAfterRemoval(const std::string& key, const std::string& removed) {
    const std::size_t cut = removed.find_last_of("#/");
    if (cut == std::string::npos)
        return key;
    const std::string parent = removed.substr(0, cut + 1);
    const long index = std::strtol(removed.c_str() + cut + 1, nullptr, 10);
    if (key.size() <= parent.size() || key.compare(0, parent.size(), parent) != 0)
        return key;
    const std::size_t end = key.find('/', parent.size());
    const std::string place =
        key.substr(parent.size(), end == std::string::npos ? end : end - parent.size());
    if (place.empty() || place.find_first_not_of("0123456789") != std::string::npos)
        return key;
    const long at = std::strtol(place.c_str(), nullptr, 10);
    if (at <= index)
        return key;
    return parent + std::to_string(at - 1) + (end == std::string::npos ? "" : key.substr(end));
}

} // namespace

std::string CLayerSectionApp::PreparedTrayPath() const {
    return m_pPrepared ? m_pPrepared->path : std::string();
}

int CLayerSectionApp::RemoveModelsOfNode(const std::string& node) {
    if (node.empty() || m_nJobStatus != kJobPreparedForEstimate || m_Models.empty())
        return 0;
    std::vector<bool> gone(m_Models.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < m_Models.size(); ++i) {
        const ModelSource& m = m_Models[i]->Source();
        gone[i] = AtOrBelow(m.trayKey, node) || m.nodeId == node;
        any = any || gone[i];
    }
    PreparedTray* prepared = m_pPrepared.get();
    if (!any) {
        // Another node (a group, a helper drawing) went: the models keep
        // their slices, the places after it move up.
        for (const auto& model : m_Models)
            model->RenameTrayKey(KeyAfterRemoval(model->Source().trayKey, node));
        if (prepared)
            for (ReuseNode& n : prepared->nodes)
                n.source.trayKey = KeyAfterRemoval(n.source.trayKey, node);
        return 0;
    }
    // What a fresh preparation of the smaller tray would make otherwise:
    // the remaining models are prepared again by the next estimate.
    auto freeTray = [this] {
        FreeTrayResources();
        PostJobStatus(kJobNone, true);
        return 2;
    };
    if (!prepared || !m_Assemblies.empty() || !m_Groups.empty() || m_bNodePreparation)
        return freeTray();
    for (const ReuseNode& n : prepared->nodes)
        if (n.assembly >= 0 || n.cloneGroup >= 0)
            return freeTray();
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < m_Models.size(); ++i) {
        const CModel& model = *m_Models[i];
        if (model.CloneMaster() || !model.Clones().empty())
            return freeTray();
        if (!gone[i])
            kept.push_back(model.Source().material);
    }
    if (kept.empty())
        return freeTray();
    // The job's materials are those of its models.
    for (std::size_t i = 0; i < m_Models.size(); ++i)
        if (gone[i] &&
            std::find(kept.begin(), kept.end(), m_Models[i]->Source().material) == kept.end())
            return freeTray();
    // The layer time sets the shrink compensation of the records when there
    // is a machine record: the box the models fill and the longest minimum
    // layer delay must stay as they were. The Y resolution follows the
    // models too.
    if (m_Settings.machine) {
        auto fill = [&](bool withGone) {
            std::array<double, 6> box{1e30, -1e30, 1e30, -1e30, 1e30, -1e30};
            for (std::size_t i = 0; i < m_Models.size(); ++i) {
                if ((gone[i] && !withGone) || m_Models[i]->m_bExcluded)
                    continue;
                const double* b = m_Models[i]->Box();
                for (int k = 0; k < 6; k += 2) {
                    box[std::size_t(k)] = std::min(box[std::size_t(k)], b[k]);
                    box[std::size_t(k) + 1] = std::max(box[std::size_t(k) + 1], b[k + 1]);
                }
            }
            return box;
        };
        auto delay = [&](bool withGone) {
            std::vector<MainFrame_Var> records;
            std::vector<LayerDelayModel> delays;
            records.reserve(m_Models.size());
            for (std::size_t i = 0; i < m_Models.size(); ++i) {
                if ((gone[i] && !withGone) || m_Models[i]->m_bExcluded)
                    continue;
                MainFrame_Var r = m_Settings.record;
                const std::string& material = m_Models[i]->Source().material;
                if (!material.empty())
                    m_Materials.Get(material, r);
                records.push_back(r);
                const double* b = m_Models[i]->Box();
                delays.push_back(LayerDelayModel{
                    &records.back(), {float(b[1] - b[0]), float(b[3] - b[2]), float(b[5] - b[4])}});
            }
            return TrayMinLayerTime(delays);
        };
        if (fill(true) != fill(false) || delay(true) != delay(false))
            return freeTray();
    }
    WaitForWorkers();
    m_Rings.clear();
    m_nLastComposed = -2;
    m_ModelCopies.Clear();
    {
        // (SetModelsExcluded of another thread goes through the models.)
        std::lock_guard lock(m_ExclusionMutex);
        std::vector<std::unique_ptr<CModel>> remaining;
        for (std::size_t i = 0; i < m_Models.size(); ++i)
            if (!gone[i])
                remaining.push_back(std::move(m_Models[i]));
        m_Models = std::move(remaining);
        m_ExclusionFlags.clear();
        for (const auto& model : m_Models)
            m_ExclusionFlags.push_back(model->m_bExcluded ? 1 : 0);
        ++m_nExclusionGeneration;
    }
    for (const auto& model : m_Models)
        model->RenameTrayKey(KeyAfterRemoval(model->Source().trayKey, node));
    std::erase_if(prepared->nodes,
                  [&](const ReuseNode& n) { return AtOrBelow(n.source.trayKey, node); });
    for (ReuseNode& n : prepared->nodes)
        n.source.trayKey = KeyAfterRemoval(n.source.trayKey, node);
    IndexPreparedModels();
    if (!SettleTrayRect(m_Planes.Count())) {
        Fail(kErrPreparationFailed, std::string(EngineMessage(417)) + ": no memory for the planes");
        FreeTrayResources();
        return 2;
    }
    // The estimate takes the models' union again before it measures.
    ++m_nComputeUnion;
    CountTraySlices();
    SetCurrentSlice(0);
    return 1;
}
