// The build report's view of a tray job: the values the report shows, taken
// from the job as it stands when the report is asked for.
#include "TrayBuild.h"

#include "estimate/BuildEstimate.h"
#include "report/JobReport.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/SceneExports.h"

#include <algorithm>

namespace {

// Falls back to the material's own name when the library gives none; an empty name stays empty.
std::string DisplayName(const std::string& material) {
    if (material.empty())
        return {};
    std::string out;
    GetGuiMaterialName(out, material.c_str());
    return out.empty() ? material : out;
}

} // namespace

// Everything after the statistics is read under m_ReportMutex, so a report never mixes the options
// or tray copy of two jobs.
ReportJobState CTrayBuild::ReportState() const {
    ReportJobState s;
    const TrayBuildStatistics st = Statistics();
    std::lock_guard lock(m_ReportMutex);
    s.status = m_App.GetStatus();
    // A job without a name goes under the path of its tray.
    s.jobName = m_Options.jobName.empty() ? m_sReportTray : m_Options.jobName;
    s.printerAddress = m_Options.address;
    RefreshReportExclusions();
    const TrayCopy& tray = m_TrayCopy;
    for (std::size_t i = 0; i < tray.models.size(); ++i) {
        const ModelRecordLine& m = tray.models[i];
        // The refreshed flags decide where they cover the model; beyond their end the flag stored
        // with the model's record line does.
        if (i < tray.excluded.size() ? tray.excluded[i] != 0 : m.line.excluded != 0)
            continue;
        ReportModel r;
        // Weights are looked up by the model's index on the tray, not by its place in the report,
        // so leaving out model 1 does not give its weight to model 2. Without weights the amounts
        // stay 0.
        if (i < m_ReportWeights.size()) {
            const MaterialAmounts& w = m_ReportWeights[i];
            for (float mg : w.model)
                r.modelWeightMg += mg;
            r.supportWeightMg[0] = w.support;
        }
        r.name = m.reportName;
        for (int k = 0; k < 3; ++k)
            r.sizeMm[k] = m.sizeMm[k];
        s.models.push_back(std::move(r));
    }
    s.continued = m_Options.continueSlice > 0;
    s.continueSlice = std::max(m_Options.continueSlice, 0);
    // The job started when the printer took its header; building time counts
    // from then when a layer went out.
    s.startTime = int64_t(st.headerTime);
    s.firstSliceTime = m_nSent > 0 ? int64_t(st.sendStart) : 0;
    s.now = int64_t(std::time(nullptr));
    s.pausedSeconds = st.pausedS;
    s.waitingSeconds = st.waitingS;
    s.heatingSeconds = st.heatingS;
    // Slices count from 0 and the height is the top of the layer: slice 9 at 0.1 mm stands at 1.0
    // mm.
    const int slice = std::max(m_nLastPrinted.load(), 0);
    s.currentSlice = slice;
    s.currentHeightMm = std::max(0.0f, float(slice + 1) * tray.resolutionZ);
    s.errorText = m_App.GetErrorText();
    for (int i = 0; i < 3; ++i)
        s.consumptionMg[i] = st.calculated.model[std::size_t(i)];
    s.consumptionMg[3] = st.calculated.support;
    const std::vector<std::string>& materials = tray.materials;
    // Three materials give 2 additional ones; an empty list would give -1 and is raised to 0.
    s.additionalMaterials = std::clamp(int(materials.size()) - 1, 0, 2);
    for (std::size_t i = 0; i < materials.size() && i < 3; ++i)
        s.materialNames[i] = DisplayName(materials[i]);
    return s;
}

// Must run before the job's own values are asked for: it replaces what the last job left and then
// registers the two sources. The two mutexes are taken one after the other, never nested.
void CTrayBuild::BeginJobReport(const std::string& trayPath, const TrayBuildOptions& options) {
    {
        std::lock_guard lock(m_ReportMutex);
        m_Options = options;
        // The kept copy outlives this call, so it must not hold on to the caller's callbacks.
        m_Options.progress = nullptr;
        m_Options.packed = nullptr;
        m_sReportTray = trayPath;
        CopySettingsForReport();
        if (!IsPreparedTray(trayPath)) {
            // The tray is prepared again, with a new estimate.
            m_ReportWeights.clear();
            // NoteReportWeights knows an estimate by its address. Without this reset a new
            // estimate placed at the old address would be taken for one already weighed.
            m_pWeighed = nullptr;
        }
    }
    {
        // A job that fails before it is sent shows no times of the job before.
        std::lock_guard lock(m_StatsMutex);
        m_Stats = TrayBuildStatistics{};
    }
    // Both sources hold a bare this, so the object has to outlive their registration.
    SetJobReportSource(this, [this] { return ReportState(); });
    m_App.SetDataCollectionSource(this, [this](int kind) { return CollectState(kind); });
}

// The caller holds m_ReportMutex. Besides copying the settings it empties the tray part, so tray
// values must be filled in afterwards.
void CTrayBuild::CopySettingsForReport() {
    TrayCopy& c = m_TrayCopy;
    const MainFrame_Var& r = m_App.Settings().record;
    c.materials = m_App.Settings().materials;
    c.buildResX = r.BuildResX;
    c.buildResY = r.BuildResY;
    c.resolutionX = r.ResolutionX;
    c.resolutionY = r.ResolutionY;
    c.resolutionZ = r.ResolutionZ;
    c.jobType = r.iJobType;
    c.densityFactor = r.densityFactor;
    c.sendCarpet = r.SendCarpet;
    GetTraySupport(c.supportResin);
    c.extentMm[0] = c.extentMm[1] = 0;
    // The tray is not prepared yet: no models, no layers.
    c.models.clear();
    c.excluded.clear();
    c.slices = 0;
    c.planeWidth = c.planeHeight = 0;
}

void CTrayBuild::CopyTrayForReport() {
    // Gathered before m_ReportMutex is taken, which keeps a waiting report from being held up by
    // the copying.
    std::vector<ModelRecordLine> lines = CopyModelRecordLines(m_App);
    m_App.NoteExclusions();
    std::lock_guard lock(m_ReportMutex);
    CopySettingsForReport();
    TrayCopy& c = m_TrayCopy;
    c.models = std::move(lines);
    // Flags and generation are fetched in one call; RefreshReportExclusions compares that
    // generation later to see whether the flags are still current.
    c.excluded = m_App.ExclusionFlags(&c.generation);
    c.slices = m_App.NumberOfSlices();
    c.planeWidth = m_App.Planes().Width();
    c.planeHeight = m_App.Planes().Height();
    // The models' union on the tray (every prepared model, left out or not).
    bool any = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const ModelRecordLine& m : c.models) {
        const DataCollectionModel& d = m.line;
        if (d.right <= d.left || d.bottom <= d.top)
            continue;
        left = any ? std::min(left, d.left) : d.left;
        top = any ? std::min(top, d.top) : d.top;
        right = any ? std::max(right, d.right) : d.right;
        bottom = any ? std::max(bottom, d.bottom) : d.bottom;
        any = true;
    }
    const float* box = m_App.Settings().trayBox;
    // Above 0.1 mm per pixel the width comes from the tray box, otherwise from the union: 600
    // pixels at 0.05 mm give 30 mm. The depth is taken from the union in both cases.
    c.extentMm[0] = c.resolutionX > 0.1f ? box[1] - box[0] : float(right - left) * c.resolutionX;
    c.extentMm[1] = float(bottom - top) * c.resolutionY;
}

void CTrayBuild::AddJobRecordValues(DataCollectionState& s,
                                    const std::optional<JobEstimateResult>& estimate) const {
    {
        std::lock_guard lock(m_ReportMutex);
        const TrayCopy& c = m_TrayCopy;
        s.buildText = m_Options.buildText;
        std::string mode;
        if (GetModeName(c.jobType, mode, false))
            s.modeName = mode;
        s.supportResin = c.supportResin;
        s.densityFactor = c.densityFactor;
        s.trayExtentMm[0] = c.extentMm[0];
        s.trayExtentMm[1] = c.extentMm[1];
        // The carpet adds height only when it is sent: a top of 50 mm and a carpet of 2 mm give
        // 52. Without an estimate the height and the margins keep what the caller set.
        if (estimate)
            s.trayExtentMm[2] =
                estimate->trayTopMm + (c.sendCarpet ? estimate->carpetHeightMm : 0.0f);
    }
    if (estimate) {
        s.carpetMarginX = estimate->marginX;
        s.carpetMarginY = estimate->marginY;
    }
}

// The caller holds m_ReportMutex, as the tray copy is changed here although the method is const.
void CTrayBuild::RefreshReportExclusions() const {
    if (m_TrayCopy.generation == m_App.ExclusionGeneration())
        return;
    uint64_t generation = 0;
    std::vector<uint8_t> flags = m_App.ExclusionFlags(&generation);
    // Flags of another tray (freed, or prepared again) are not this copy's.
    if (flags.size() == m_TrayCopy.models.size())
        m_TrayCopy.excluded = std::move(flags);
    // Noted even when the flags did not fit, so the same foreign flags are not fetched again for
    // the next report.
    m_TrayCopy.generation = generation;
}

// Does its work once per estimate. The weights are worked out before the lock and only moved in
// under it.
void CTrayBuild::NoteReportWeights() {
    if (!m_pEstimate || m_pWeighed == m_pEstimate.get())
        return;
    std::vector<MaterialAmounts> weights = m_pEstimate->ModelMaterials();
    std::lock_guard lock(m_ReportMutex);
    m_ReportWeights = std::move(weights);
    m_pWeighed = m_pEstimate.get();
}

void CTrayBuild::AddTankRecords(DataCollectionState& s) const {
    const float tank = m_LastTanks[0], support = m_LastTanks[1];
    // Weights the printer never told are written as none.
    s.tankMg[0] = std::max(tank, 0.0f);
    // Index 0 is the main model tank, so the extra tanks are written from 1 on.
    for (int k = 0; k < 2; ++k)
        s.tankMg[k + 1] = std::max(float(m_LastExtraTanks[k]), 0.0f);
    s.supportTankMg = std::max(support, 0.0f);
    s.startTankMg = std::max(float(m_StartTanks[0]), 0.0f);
    s.startSupportTankMg = std::max(float(m_StartTanks[1]), 0.0f);
    std::lock_guard lock(m_EstimateMutex);
    // Without a copied estimate the end-of-material fields stay as the caller set them.
    if (m_EstimateCopy) {
        const MaterialEnd& end = m_EndCopy;
        s.eolFlags = end.flags;
        s.eolSlice = end.slice;
        s.prevEolFlags = end.prevFlags;
        s.prevEolSlice = end.prevSlice;
    }
}
