#include "estimate/BuildEstimate.h"

#include "estimate/EstimateStore.h"
#include "estimate/LayerTimes.h"
#include "estimate/ModelVolumes.h"

#include "BuildLog.h"
#include "ComposeSliceProperties.h"
#include "LayerSectionApp.h"
#include "TrayScan.h"

#include "LinkBase/VxScene.h"
#include "QxBridge/VxNode_NoUseGeom.h"
#include "VxBuildProperies/SceneExports.h"

#include "LayerSection/JobStatus.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Debug.h"
#include "platform/Format.h"
#include "platform/Prompt.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

CBuildEstimate::CBuildEstimate(CLayerSectionApp& app, std::optional<Machine_Var> machine)
    : m_App(app), m_Record(app.Settings().record) {
    if (machine)
        m_Machine = *machine;
    else
        GetMainFrameVar(nullptr, &m_Machine);
    m_pEstimate =
        std::make_unique<CJobEstimate>(m_Machine, m_Record, EngineEstimateSettings(app, m_Machine));
}

CBuildEstimate::~CBuildEstimate() = default;

namespace {

constexpr const char* kWasteFillMessage =
    "The Zuz Erevevu has determined that the Waste Container will fill out during printing.\n The "
    "user is requested to place an empty waste container before starting this job.";

// The models' union in tray pixels (empty without models).
PixelRect ModelsUnion(const CLayerSectionApp& app) {
    const MainFrame_Var& r = app.Settings().record;
    PixelRect all;
    for (const auto& model : app.Models()) {
        const PixelRect rect = model->GetSliceRect(r.ResolutionX, r.ResolutionY);
        all = all.IsEmpty() ? rect : all.Union(rect);
    }
    return all;
}

} // namespace

float GetLayerDelay(const CLayerSectionApp& app) {
    std::vector<LayerDelayModel> models;
    for (const auto& model : app.Models()) {
        // A model left out of the build no longer holds the layers back.
        if (model->m_bExcluded)
            continue;
        double b[6] = {};
        model->Slicer().GetBoundBox(b[0], b[1], b[2], b[3], b[4], b[5]);
        models.push_back(LayerDelayModel{
            &model->Record(), {float(b[1] - b[0]), float(b[3] - b[2]), float(b[5] - b[4])}});
    }
    return TrayMinLayerTime(models);
}

const JobEstimateResult& CBuildEstimate::Run(bool estimateMode) {
    m_bEstimateMode = estimateMode;
    m_bHeatingBooked = false;
    m_FirstPacket.reset();
    m_BookedS = 0;
    m_bWasteChecked = false;
    // Models added since the union was taken are measured where they lie.
    m_App.ComputeUnion();
    m_pModels = std::make_unique<CEngineEstimateModels>(m_App);
    // No layer is composed yet: the different parts are measured at once.
    if (ModelRenderingAllowed())
        m_pModels->MeasureWhole(m_App.Pool());
    EstimateSettings settings = EngineEstimateSettings(m_App, m_Machine);
    settings.trayMinLayerTime = GetLayerDelay(m_App);
    m_pEstimate = std::make_unique<CJobEstimate>(m_Machine, m_Record, std::move(settings));
    m_pEstimate->trayWidth = m_App.Planes().Width();
    m_pEstimate->trayLines = m_App.Planes().Height();
    m_pEstimate->numberOfSlices = m_App.NumberOfSlices();
    const JobEstimateResult& res = m_pEstimate->Run(m_pModels->Models());
    if (&m_App == &TheApp())
        TheEstimateStore().ResetConsumption();
    if (!estimateMode)
        WriteLog(res);
    Publish(res);
    // An estimate-only preparation measured at 300 dpi in Y; the record in
    // use gets back the Y resolution the tray is printed with.
    m_App.RestoreSavedBuildResY();
    if (!m_pModels->Models().empty()) {
        CEstimateStore& store = TheEstimateStore();
        if (&m_App == &TheApp()) {
            store.PostMonitor({1028, 0, 0, {}});
            store.PostEstimateDialog({1027,
                                      int64_t(res.materials.model[0] / 1000 + 0.5f),
                                      int64_t(res.materials.support / 1000 + 0.5f),
                                      {}});
        }
        if (estimateMode)
            m_App.PostJobStatus(kJobPreparedForEstimate, true);
    }
    return res;
}

void CBuildEstimate::WriteLog(const JobEstimateResult& res) {
    if (m_pModels->Models().empty())
        return;
    CBuildLog& log = m_App.Log();
    if (!res.placementLog.empty())
        log.WriteLogStr(res.placementLog, 0);
    if (res.carpetPasses > 0)
        log.WriteLogStr(platform::format::Format("Estimated number of passes per Carpet: %.1f",
                                                 res.carpetPasses),
                        0);
    log.WriteLogStr(
        platform::format::Format(
            "Estimated total number of passes per Job: %.0f, MinScatter: %d, MaxScatter: %d\r\n"
            "Estimated number of skipped passes: %.0f\r\nNumber of check points: %d\r\n"
            "Calculation time: %d s (including EOL: %d s)\r\nEstimated Building Time: %s",
            res.passes, res.minScatter, res.maxScatter, res.skipped, res.checkPoints,
            res.calculationS, 0, SecondsToHMS(res.timeS).c_str()),
        0);
    if (res.travels > 0)
        log.WriteLogStr(platform::format::Format(
                            "Estimated total number of travels per Job: %d, Travels Time Netto(s): "
                            "%.0f",
                            int(res.travels + 0.5), res.travelTime),
                        0);
    platform::debug::Print("\r\nEstimated number of passes per Job: %.0f,\r\nEstimated number of "
                           "skipped passes: %.0f\r\nNumber of check points: %d\r\n",
                           res.passes, res.skipped, res.checkPoints);
}

void CBuildEstimate::Publish(const JobEstimateResult& res) {
    if (&m_App != &TheApp())
        return;
    EstimateSnapshot snapshot;
    snapshot.result = res;
    snapshot.record = m_Record;
    snapshot.numberOfSlices = m_App.NumberOfSlices();
    const PixelRect all = ModelsUnion(m_App);
    const float* box = m_App.Settings().trayBox;
    snapshot.extents[0] =
        m_Record.ResolutionX > 0.1f ? box[1] - box[0] : all.Width() * m_Record.ResolutionX;
    snapshot.extents[1] = all.Height() * m_Record.ResolutionY;
    snapshot.extents[2] = res.trayTopMm + (m_Record.SendCarpet ? res.carpetHeightMm : 0.0f);
    TheEstimateStore().Publish(snapshot);
}

void CBuildEstimate::OnSliceSent(const SlicePacketCounts& counts, double printingS) {
    if (&m_App != &TheApp())
        return;
    const uint64_t extra[2] = {counts.extra[0], counts.extra[1]};
    // An interleaved tray's rows are the head's 300 dpi lines.
    MainFrame_Var printed = m_Record;
    if (m_App.HalfY()) {
        printed.BuildResY = 300.0f;
        printed.ResolutionY = 0.08466667f;
    }
    MaterialAmounts used =
        PacketConsumptionMg(printed, m_Machine, counts.model, counts.support, extra);
    SpreadModelMaterial(used, m_nModelSpread);
    const auto now = std::chrono::steady_clock::now();
    if (!m_FirstPacket)
        m_FirstPacket = now;
    if (printingS < 0)
        printingS = std::chrono::duration<double>(now - *m_FirstPacket).count();
    const double period =
        std::max({600.0, double(m_Machine.longPurgePeriod), double(m_Machine.extraPurgePeriod)});
    if (printingS - m_BookedS > period) {
        float waste = 0;
        CalcMaintenanceTime(m_Machine, printingS - m_BookedS, &waste, false);
        const EstimateSettings settings = EngineEstimateSettings(m_App, m_Machine);
        AddMaintenanceWaste(used, waste, settings.extraMaterials + 1, settings.trivane);
        m_BookedS = printingS;
    }
    TheEstimateStore().AddConsumption(used);
}

void CBuildEstimate::OnMaintenance(const MaterialAmounts& mg) {
    if (&m_App != &TheApp())
        return;
    TheEstimateStore().AddConsumption(mg);
}

void CBuildEstimate::OnPrinterMaterials(const CPrinterState& state) {
    m_nModelSpread = 1;
    if (EngineEstimateSettings(m_App, m_Machine).extraMaterials > 0 || !state.printerData)
        return;
    int names = 0;
    for (const std::string& name : state.printerData->additionalMaterials)
        names += name.empty() ? 0 : 1;
    m_nModelSpread = std::min(names + 1, kMaxModelChannels);
}

void CBuildEstimate::OnWasteRoom(float roomMg) {
    if (!m_pEstimate || !m_pModels || m_bEstimateMode)
        return;
    m_pEstimate->FindWasteFill(m_pModels->Models(), roomMg);
    const JobEstimateResult& res = m_pEstimate->Result();
    if (res.wasteFillSlice >= m_pEstimate->numberOfSlices)
        return;
    m_App.Log().WriteLogStr(
        platform::format::Format("Estimated 'till Waste Container will fill' Time: %s\r\nEstimated "
                                 "slice when Waste Container will fill is slice#: %d",
                                 SecondsToHMS(res.wasteFillTimeS).c_str(), res.wasteFillSlice),
        0);
    if (!m_App.NoShowMessages())
        platform::prompt::ShowMessage(kWasteFillMessage);
    Publish(res);
}

int CBuildEstimate::TimeTillLayer(int layer) const {
    std::lock_guard<std::mutex> lock(m_SwapMutex);
    // The estimate counts slices from 1.
    return m_pEstimate->TimeTillSlice(layer + 1);
}

MaterialAmounts CBuildEstimate::LeftAfter(int layer) {
    if (!m_pModels)
        return {};
    return m_pEstimate->MaterialsBetween(m_pModels->Models(), m_pEstimate->SliceHeight(layer + 1),
                                         0);
}

namespace {

int64_t RoundedGrams(double mg) {
    return int64_t(std::lround(mg / 1000));
}

} // namespace

int CBuildEstimate::OnTankWeights(const CPrinterState& state, int layer) {
    if (&m_App == &TheApp())
        TheEstimateStore().SetTankStatusUnavailable(state.bWeightsInvalid);
    if (!m_pModels || state.bWeightsInvalid)
        return 0;
    MaterialAmounts tanks;
    tanks.model[0] = state.modelWeightMg;
    for (int i = 0; i < kMaxAdditionalTanks && i + 1 < kMaxModelChannels; ++i)
        tanks.model[std::size_t(i + 1)] = state.additionalWeightMg[std::size_t(i)];
    tanks.support = state.supportWeightMg;
    m_App.PostUpdate({kEventTankWeights,
                      RoundedGrams(state.modelWeightMg),
                      RoundedGrams(state.supportWeightMg),
                      {}});
    // The room in the waste container is known once the printer has weighed it.
    if (!m_bWasteChecked && state.wasteWeightMg >= 0 && m_Machine.fWasteFullWeight > 0) {
        m_bWasteChecked = true;
        OnWasteRoom(std::max(0.0f, m_Machine.fWasteFullWeight * 1000 - state.wasteWeightMg));
    }
    const MaterialAmounts left = LeftAfter(layer);
    double model = 0;
    for (float v : left.model)
        model += v;
    // An open estimate dialog shows the needs itself (1027). The process's
    // engine reports the job's needs as after every layer (its estimate less
    // its consumption so far), not another figure between.
    if (const auto needed = m_App.MaterialStillNeeded())
        m_App.PostUpdate(*needed);
    else if (!(&m_App == &TheApp() && TheEstimateStore().HasEstimateDialog()))
        m_App.PostUpdate({kEventMaterialLeft, RoundedGrams(model), RoundedGrams(left.support), {}});
    m_LastTanks = tanks;
    const int result =
        m_pEstimate->PredictMaterialEnd(m_pModels->Models(), tanks, layer + 1, 0, m_End);
    m_App.PostUpdate({kEventTankEmpty, m_End.flags ? 1 : 0, 0, {}});
    return result;
}

void CBuildEstimate::OnModelsExcluded(int layer) {
    if (!m_pModels || !m_pEstimate)
        return;
    // The layers ahead are being composed on other threads: the models are
    // measured, never rendered.
    const CNoModelRendering building;
    const int before = TimeTillLayer(layer);
    // The first estimate's table spreads the heating over its first span:
    // what of it the table had not counted by the layer comes now.
    int heating = 0;
    if (!m_bHeatingBooked) {
        JobEstimateResult bare = m_pEstimate->Result();
        const int H = m_Machine.EstimHeatingTime;
        bare.timeS -= H;
        for (std::size_t k = 1; k < bare.timeTable.size() && bare.timeTable[k] != 0; ++k)
            bare.timeTable[k] -= H;
        const int counted =
            before - ::TimeTillSlice(bare, m_Record, m_pEstimate->numberOfSlices, layer + 1);
        heating = std::max(0, H - counted);
        m_bHeatingBooked = true;
    }
    EstimateSettings settings = EngineEstimateSettings(m_App, m_Machine);
    settings.trayMinLayerTime = GetLayerDelay(m_App);
    settings.underWay = true;
    auto estimate = std::make_unique<CJobEstimate>(m_Machine, m_Record, std::move(settings));
    estimate->trayWidth = m_App.Planes().Width();
    estimate->trayLines = m_App.Planes().Height();
    estimate->numberOfSlices = m_App.NumberOfSlices();
    // The views weigh what prints now: an excluded model is left out and
    // the parts of its assembly take back what they shared with it.
    estimate->Run(m_pModels->Models(), layer);
    estimate->ShiftTimes(before + heating - estimate->TimeTillSlice(layer + 1));
    {
        // The sending thread asks the time till its layers meanwhile.
        std::lock_guard<std::mutex> lock(m_SwapMutex);
        m_pEstimate.swap(estimate);
    }
    const JobEstimateResult& res = m_pEstimate->Result();
    if (!m_bEstimateMode)
        WriteLog(res);
    Publish(res);
    if (&m_App == &TheApp()) {
        CEstimateStore& store = TheEstimateStore();
        store.PostMonitor({1028, 0, 0, {}});
        // The dialog shows what the job uses: consumed so far and still to come.
        const MaterialAmounts used = store.Consumption();
        store.PostEstimateDialog({1027,
                                  int64_t((used.model[0] + res.materials.model[0]) / 1000 + 0.5f),
                                  int64_t((used.support + res.materials.support) / 1000 + 0.5f),
                                  {}});
    }
    if (m_LastTanks) {
        m_pEstimate->PredictMaterialEnd(m_pModels->Models(), *m_LastTanks, layer, 0, m_End);
        m_App.PostUpdate({kEventTankEmpty, m_End.flags ? 1 : 0, 0, {}});
    }
}

namespace {

// Each node of the scene under `node` (the scene's top nodes from the first)
// with its place in the tray, as the engine names its prepared models' nodes
// (JobPreviewNodeKey: '#' and the top node's place, '/' and a child's).
void VisitPlaces(VxNode* node, const std::string& parent,
                 const std::function<void(VxNode&, const std::string&)>& visit) {
    int index = 0;
    std::unique_ptr<VxNode> owned;
    for (VxNode* at = node; at && !at->IsNullNode(); ++index) {
        const std::string key = parent + (parent.empty() ? "#" : "/") + std::to_string(index);
        visit(*at, key);
        if (std::unique_ptr<VxNode> child{at->GetFirstChild()}; child && !child->IsNullNode())
            VisitPlaces(child.get(), key, visit);
        std::unique_ptr<VxNode> next{at->GetNextNode()};
        owned = std::move(next);
        at = owned.get();
    }
}

// The mode's record for every prepared model, with the model's own settings
// from its node in the scene (when the scene holds it).
std::vector<MainFrame_Var> ModeRecords(const CLayerSectionApp& app, const MainFrame_Var& record,
                                       VxScene* scene) {
    std::vector<MainFrame_Var> out(app.Models().size(), record);
    if (!scene)
        return out;
    const SceneValueReader values = [scene](const char* section, const char* key,
                                            std::string& text) {
        text.clear();
        return section && key && scene->GetUserData(section, key, text) == QxErrorNone;
    };
    std::map<std::string, std::size_t> modelOf;
    for (std::size_t i = 0; i < app.Models().size(); ++i)
        if (const std::string& key = app.Models()[i]->Source().trayKey; !key.empty())
            modelOf.emplace(key, i);
    VxNode& top = scene->GetFirstTopNode();
    // (A node is known again by its place in the tray: its id is made anew
    // by every reading.)
    VisitPlaces(&top, {}, [&](VxNode& node, const std::string& key) {
        const auto found = modelOf.find(key);
        if (found != modelOf.end())
            ParseNodeWith(&node, &out[found->second], values, &record);
    });
    return out;
}

} // namespace

JobEstimateResult ReEstimateForMode(const CLayerSectionApp& app, const MainFrame_Var& record,
                                    const Machine_Var& machine, int* slices, VxScene* scene) {
    const MainFrame_Var& current = app.Settings().record;
    EstimateSettings settings = EngineEstimateSettings(app, machine);
    settings.halfY = false;
    // The other mode's minimum layer time: its record stands for every model.
    std::vector<LayerDelayModel> delays;
    for (const auto& model : app.Models()) {
        double b[6] = {};
        model->Slicer().GetBoundBox(b[0], b[1], b[2], b[3], b[4], b[5]);
        delays.push_back(
            LayerDelayModel{&record, {float(b[1] - b[0]), float(b[3] - b[2]), float(b[5] - b[4])}});
    }
    settings.trayMinLayerTime = TrayMinLayerTime(delays);
    CJobEstimate estimate(machine, record, settings);
    estimate.trayWidth = app.Planes().Width();
    estimate.trayLines = app.Planes().Height();
    // The mode's layers over the tray's height.
    const double z = record.ResolutionZ > 0 ? record.ResolutionZ : current.ResolutionZ;
    const double height = app.NumberOfSlices() * double(current.ResolutionZ);
    estimate.numberOfSlices = int(std::ceil(height / z - 1e-6));
    if (slices)
        *slices = estimate.numberOfSlices;
    // Tray lines of the mode's Y resolution (at most 300 dpi) against the
    // lines the tray was prepared in.
    const float factor = record.BuildResY > 0 && current.BuildResY > 0
                             ? std::min(300.0f, float(record.BuildResY)) / current.BuildResY
                             : 1.0f;
    // Every slicer measures with the fields of the mode's slicing record that
    // the volumes read (layer thickness, support and grid); the prepared
    // record's come back afterwards, so the prepared tray stays as it was.
    const auto& models = app.Models();
    const std::vector<MainFrame_Var> records = ModeRecords(app, record, scene);
    for (std::size_t i = 0; i < models.size(); ++i) {
        SliceProperties props;
        ComposeSliceProperties(props, records[i], 1, int(i), false, 0, 0, 0,
                               app.Settings().compose);
        models[i]->Slicer().SetProperties(&props, 0);
    }
    struct Restore {
        const CLayerSectionApp& app;
        ~Restore() {
            for (const auto& model : app.Models()) {
                SliceProperties props = model->Props();
                model->Slicer().SetProperties(&props, 0);
            }
        }
    } restore{app};
    const CEngineEstimateModels views(app, records);
    return estimate.Run(views.Models(), -1, 0, factor);
}

std::vector<MaterialAmounts> CBuildEstimate::ModelMaterials() {
    std::vector<MaterialAmounts> out;
    if (!m_pEstimate || !m_pModels)
        return out;
    for (IEstimateModel* model : m_pModels->Models())
        out.push_back(m_pEstimate->MaterialsBetween({model}, 0, 0));
    return out;
}
