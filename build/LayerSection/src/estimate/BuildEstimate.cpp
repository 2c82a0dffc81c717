#include "estimate/BuildEstimate.h"

#include "LayerSectionApp.h"

#include "LayerSection/JobStatus.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include <algorithm>
#include <cmath>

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

const JobEstimateResult& CBuildEstimate::Run() {
    m_pModels = std::make_unique<CEngineEstimateModels>(m_App);
    m_pEstimate->trayWidth = m_App.Planes().Width();
    m_pEstimate->trayLines = m_App.Planes().Height();
    m_pEstimate->numberOfSlices = m_App.NumberOfSlices();
    return m_pEstimate->Run(m_pModels->Models());
}

int CBuildEstimate::TimeTillLayer(int layer) const {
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

int64_t Grams(double mg) {
    return int64_t(std::lround(mg / 1000));
}

} // namespace

int CBuildEstimate::OnTankWeights(const CPrinterState& state, int layer) {
    if (!m_pModels || state.bWeightsInvalid)
        return 0;
    MaterialAmounts tanks;
    tanks.model[0] = state.modelWeightMg;
    for (int i = 0; i < kMaxAdditionalTanks && i + 1 < kMaxModelChannels; ++i)
        tanks.model[std::size_t(i + 1)] = state.additionalWeightMg[std::size_t(i)];
    tanks.support = state.supportWeightMg;
    m_App.PostUpdate(
        {kEventTankWeights, Grams(state.modelWeightMg), Grams(state.supportWeightMg), {}});
    const MaterialAmounts left = LeftAfter(layer);
    double model = 0;
    for (float v : left.model)
        model += v;
    m_App.PostUpdate({kEventMaterialLeft, Grams(model), Grams(left.support), {}});
    const int result =
        m_pEstimate->PredictMaterialEnd(m_pModels->Models(), tanks, layer + 1, 0, m_End);
    m_App.PostUpdate({kEventTankEmpty, m_End.flags ? 1 : 0, 0, {}});
    return result;
}

JobEstimateResult ReEstimateForMode(const CLayerSectionApp& app, const MainFrame_Var& record,
                                    const Machine_Var& machine) {
    const MainFrame_Var& current = app.Settings().record;
    EstimateSettings settings = EngineEstimateSettings(app, machine);
    settings.halfY = false;
    CJobEstimate estimate(machine, record, settings);
    estimate.trayWidth = app.Planes().Width();
    estimate.trayLines = app.Planes().Height();
    // The mode's layers over the tray's height.
    const double z = record.ResolutionZ > 0 ? record.ResolutionZ : current.ResolutionZ;
    const double height = app.NumberOfSlices() * double(current.ResolutionZ);
    estimate.numberOfSlices = int(std::ceil(height / z - 1e-6));
    // Tray lines of the mode's Y resolution (at most 300 dpi) against the
    // lines the tray was prepared in.
    const float factor = record.BuildResY > 0 && current.BuildResY > 0
                             ? std::min(300.0f, float(record.BuildResY)) / current.BuildResY
                             : 1.0f;
    const CEngineEstimateModels models(app);
    return estimate.Run(models.Models(), -1, 0, factor);
}
