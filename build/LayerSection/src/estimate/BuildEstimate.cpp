#include "estimate/BuildEstimate.h"

#include "LayerSectionApp.h"

#include "LayerSection/JobStatus.h"
#include "VxBuildProperies/VxBuildProperies.h"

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
