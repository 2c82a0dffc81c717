// What a bitmap-series job tells its data collection records and its build
// report: the job has no models, its layers are the images'.
#include "series/BitmapBuild.h"

#include "report/JobReport.h"

#include "LayerSection/JobStatus.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/SceneExports.h"

#include <algorithm>

// Both sources registered by BeginRecords capture this object, so they are withdrawn under the
// same key before its members are destroyed.
CBitmapBuild::~CBitmapBuild() {
    ForgetJobReportSource(this);
    m_App.ForgetDataCollectionSource(this);
}

// Copies what the record and report callbacks will read, so neither depends on the caller's
// arguments afterwards. Times and calculated amounts start from zero here, which keeps figures of
// an earlier run out of this one.
void CBitmapBuild::BeginRecords(const std::string& packagePath, const std::string& name,
                                const BitmapBuildOptions& options,
                                const BitmapLayerGeometry& geometry, const MainFrame_Var& record) {
    {
        std::lock_guard lock(m_RecordMutex);
        m_Options = options;
        m_Options.progress = nullptr;
        m_sPackage = packagePath;
        m_sName = name;
        m_Geometry = geometry;
        // Filled by position, so the order must match the members of RecordValues. The last, empty
        // value is the support resin, which the next call fills in.
        m_Record = {
            record.BuildResX,   record.BuildResY,   record.densityFactor, record.ResolutionX,
            record.ResolutionY, record.ResolutionZ, record.iJobType,      {}};
        GetTraySupport(m_Record.supportResin);
        m_Times = BitmapTimes{};
        m_Calculated = MaterialAmounts{};
        m_Times.jobStart = std::time(nullptr);
    }
    // Registered only after the block above has released the mutex: the callbacks take the same
    // mutex, and by now the data they read is complete.
    m_App.SetDataCollectionSource(this, [this](int kind) { return RecordState(kind); });
    SetJobReportSource(this, [this] { return ReportState(); });
}

// The caller picks the field by member pointer, so each time stamp is written under the mutex that
// RecordState and ReportState hold while reading.
void CBitmapBuild::NoteTime(std::time_t BitmapTimes::*which) {
    std::lock_guard lock(m_RecordMutex);
    m_Times.*which = std::time(nullptr);
}

// Builds the whole snapshot under one lock, so its fields belong to the same moment. The kind of
// record asked for makes no difference.
DataCollectionState CBitmapBuild::RecordState(int) const {
    DataCollectionState s;
    std::lock_guard lock(m_RecordMutex);
    const RecordValues& r = m_Record;
    s.jobId = s.initId = s.trayId = uint32_t(m_Options.jobNumber);
    s.machineName = m_Options.address;
    s.jobName = m_sName;
    s.origPath = m_sPackage;
    // At most three materials are copied; with fewer, the remaining resin slots keep their
    // defaults.
    const std::vector<std::string>& materials = m_App.Settings().materials;
    for (std::size_t i = 0; i < materials.size() && i < 3; ++i)
        s.resin[i] = materials[i];
    s.buildResX = r.BuildResX;
    s.buildResY = r.BuildResY;
    s.densityFactor = r.densityFactor;
    std::string mode;
    if (GetModeName(r.jobType, mode, false))
        s.modeName = mode;
    s.supportResin = r.supportResin;
    // The job's extent is its layer's, as high as its layers reach.
    s.trayExtentMm[0] = float(m_Geometry.width) * r.ResolutionX;
    s.trayExtentMm[1] = float(m_Geometry.height) * r.ResolutionY;
    // 500 slices at a ResolutionZ of 0.03 give a height of 15 mm.
    s.trayExtentMm[2] = float(m_Geometry.slices) * r.ResolutionZ;
    s.resolutionX = r.ResolutionX;
    s.resolutionY = r.ResolutionY;
    s.continueSlice = std::max(m_Options.startSlice, 0);
    s.numberOfSlices = m_Geometry.slices;
    s.trayWidthPx = m_Geometry.width;
    s.trayLengthLines = m_Geometry.height;
    // An error code is passed on only while the status is kJobError; in any other state the record
    // carries 0.
    s.errorCode = m_App.GetStatus() == kJobError ? m_App.GetErrorCode() : 0;
    // Index of the last slice sent, counted from the start slice: starting at 10 with 3 sent gives
    // 12. At start 0 with nothing sent the sum is -1, which becomes 0.
    s.currentSlice = std::max(s.continueSlice + m_nSent - 1, 0);
    const float t = r.ResolutionZ;
    // The thickness is captured by value because the function is called after the lock and the
    // reference r are gone. It returns the top of a slice, so slice 0 is already one layer high.
    s.sliceHeight = [t](int slice) { return double(slice + 1) * t; };
    // Until the header time is noted, the time set by BeginRecords stands in for it.
    s.jobStart = m_Times.headerTime ? m_Times.headerTime : m_Times.jobStart;
    s.sendStart = m_Times.sendStart;
    s.lastActivity = m_Times.lastActivity ? m_Times.lastActivity : std::time(nullptr);
    // The waits also come off the time error below. With an EstimHeatingTime of 90, 600 s since
    // sending began, 60 s paused, 100 s heating and 40 s waiting, it is 90 + 600 - 60 - 100 - 40 =
    // 490.
    const SendWaitTimes& w = m_Times.waits;
    s.heatingTime = w.heatingS;
    s.waitingTime = w.waitingS;
    s.pausedTime = w.pausedS;
    // Without an estimate nothing was foreseen but the printer's heating.
    if (s.sendStart != 0)
        s.timeError = m_Machine.EstimHeatingTime + (s.lastActivity - s.sendStart) - w.pausedS -
                      w.heatingS - w.waitingS;
    for (std::size_t i = 0; i < 3; ++i)
        s.calculatedMg[i] = m_Calculated.model[i];
    s.calculatedSupportMg = m_Calculated.support;
    // The printer's figures; weights it never told are written as none.
    const RecordPrinter& p = m_RecordPrinter;
    const auto weight = [](float mg) { return std::max(mg, 0.0f); };
    // Before the printer has reported, these fields keep their defaults.
    if (p.last) {
        s.tankMg[0] = weight(p.last->modelWeightMg);
        for (std::size_t k = 0; k < 2; ++k)
            s.tankMg[k + 1] = weight(p.last->additionalWeightMg[k]);
        s.supportTankMg = weight(p.last->supportWeightMg);
        s.reportedTotalPasses = p.last->totalPasses;
        s.reportedPrintPasses = p.last->printedPasses;
        // The cast to an unsigned 16-bit value turns -2 into 65534, which is what a reader of the
        // record sees.
        s.printerStopSlice = uint16_t(p.last->printerStopSlice); // -2: none told
    }
    if (p.start) {
        s.startTankMg = weight(p.start->modelWeightMg);
        s.startSupportTankMg = weight(p.start->supportWeightMg);
    }
    for (std::size_t i = 0; i < 3; ++i)
        s.actualMg[i] = p.actual.model[i];
    s.actualSupportMg = p.actual.support;
    return s;
}

MaterialAmounts CBitmapBuild::Calculated() const {
    std::lock_guard lock(m_RecordMutex);
    return m_Calculated;
}

// Takes the same mutex as RecordState and derives the current slice in the same way, so report and
// records agree on progress.
ReportJobState CBitmapBuild::ReportState() const {
    ReportJobState s;
    std::lock_guard lock(m_RecordMutex);
    const RecordValues& r = m_Record;
    s.status = m_App.GetStatus();
    s.jobName = m_sName;
    s.printerAddress = m_Options.address;
    s.continued = m_Options.startSlice > 0;
    s.continueSlice = std::max(m_Options.startSlice, 0);
    // Unlike the record's job start, this has no fallback: it stays 0 until the header time is
    // noted.
    s.startTime = int64_t(m_Times.headerTime);
    s.firstSliceTime = m_nSent > 0 ? int64_t(m_Times.sendStart) : 0;
    s.now = int64_t(std::time(nullptr));
    s.currentSlice = std::max(s.continueSlice + m_nSent - 1, 0);
    s.currentHeightMm = float(s.currentSlice + 1) * r.ResolutionZ;
    s.errorText = m_App.GetErrorText();
    const std::vector<std::string>& materials = m_App.Settings().materials;
    // The first material is the model's and is not counted. The size becomes an int before the
    // subtraction, so an empty list gives -1 and then 0 instead of wrapping; five materials give
    // 2.
    s.additionalMaterials = std::clamp(int(materials.size()) - 1, 0, 2);
    for (std::size_t i = 0; i < materials.size() && i < 3; ++i) {
        // An empty name is skipped but keeps its slot, so later names stay at their material's
        // index.
        if (materials[i].empty())
            continue;
        std::string shown;
        GetGuiMaterialName(shown, materials[i].c_str());
        // A material without a display name is reported under its raw name.
        s.materialNames[i] = shown.empty() ? materials[i] : shown;
    }
    return s;
}
