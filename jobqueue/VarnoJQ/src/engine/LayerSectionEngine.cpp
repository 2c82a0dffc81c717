#include "LayerSectionEngine.h"

#include "EngineProperties.h"
#include "LayerSectionApp.h"
#include "TrayBuild.h"
#include "TrayScan.h"
#include "series/BitmapJob.h"

#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSection.h"
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/ReportDelivery.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "jq/ReportInfo.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <thread>

namespace {

bool EndsWith(std::string text, const std::string& tail) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> TrayMaterials(const std::string& tray) {
    TrayScan scan;
    std::vector<std::string> names;
    if (ScanTrayFile(tray, scan))
        for (const ModelSource& m : scan.models)
            if (!m.material.empty() &&
                std::find(names.begin(), names.end(), m.material) == names.end())
                names.push_back(m.material);
    if (names.size() > 3)
        names.resize(3);
    return names;
}

class CLayerSectionEngine : public IBuildEngine {
public:
    CLayerSectionEngine(platform::events::Target target,
                        std::function<EngineSettings(const std::string&)> settings)
        : m_Settings(std::move(settings)) {
        CLayerSectionApp& app = TheApp();
        app.SetNoShowMessages(1); // headless: the engine's questions answer no
        app.SetUpdateTarget(std::move(target));
    }
    ~CLayerSectionEngine() override {
        Join();
        SetClentReportInfo(nullptr);
        TheApp().SetUpdateTarget({});
    }

    // A station without a printer address keeps its jobs waiting (the
    // configuration is looked at again now and then, as it may be set later).
    bool Available() override {
        if (m_bHolding || PrinterKnown())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_LastReload < std::chrono::seconds(10))
            return false;
        m_LastReload = now;
        ReloadMainFrmVar();
        return PrinterKnown();
    }

    bool InBuild() override {
        // Held from the start until released; an error or a cancel lets go.
        if (!m_bHolding)
            return false;
        const int status = TheApp().GetStatus();
        return status != kJobError && status != kJobNone;
    }
    int GetStatus() override { return TheApp().GetStatus(); }
    std::string GetError() override {
        return TheApp().GetErrorCode() != kErrNone ? TheApp().GetErrorText() : std::string();
    }
    int GetNumOfSlices() override { return m_bTray ? TheApp().NumberOfSlices() : 0; }
    float GetTrayHeight() override {
        return float(GetNumOfSlices()) * TheApp().Settings().record.ResolutionZ;
    }
    int GetJobType() override { return -1; } // the job's own type stands
    int GetTimeTillSlice(int) override { return 0; }

    bool OpenDocumentFile(const std::string& path, const std::string&) override {
        TrayScan scan;
        if (!ScanTrayFile(path, scan))
            return false;
        m_sDocument = path;
        return true;
    }

    bool Build(const std::string& title, int jobNumber, const std::string&) override {
        return Start(title, jobNumber);
    }
    bool Continue(int fromSlice, const std::string& title, int number, int, int,
                  const std::string&) override {
        if (fromSlice > 0)
            WriteLogStr(("The build cannot resume at a layer yet: " + title +
                         " is built from its first layer")
                            .c_str(),
                        0);
        return Start(title, number);
    }
    void Stop() override {
        if (!m_bRunning)
            return;
        m_bStopRequested = true;
        TheApp().PostJobStatus(kJobEnding, true);
        if (CTrayBuild* build = m_pBuild.load())
            build->Cancel();
    }
    void Pause() override { WriteLogStr("The build cannot pause: it goes on", 0); }
    // Lets the job go without waiting for the build thread: the thread may
    // itself be waiting for the run loop that calls this (the end of a job is
    // reported and answered). The next start, or the end, joins it.
    void CancelJob() override {
        if (CTrayBuild* build = m_pBuild.load())
            build->Cancel();
        m_bHolding = false;
    }

    void SetReportInfo(const CReportInfo* info) override {
        // The engine reads the record during the build; the job may go first.
        // A build that is still ending is let finish before its record goes.
        Join();
        auto copy = jq::CopyReportInfo(info);
        SetClentReportInfo(copy.get());
        m_pReport = std::move(copy);
    }

    bool IsImportBitmapsFile(const std::string& path, int& mode) override {
        mode = 0;
        // Only a description or its zip can be a series; trays are not read
        // as descriptions.
        if (!EndsWith(path, ".zip") && !EndsWith(path, ".txt"))
            return false;
        uint8_t m = 0;
        if (!::IsImportBitmapsFile(path.c_str(), &m))
            return false;
        mode = m;
        return true;
    }
    bool ImportBitmapsFile(const std::string& text, const std::string& path, int fromSlice,
                           int preview) override {
        Join();
        if (!::ImportBitmapsFile(text.c_str(), path.c_str(), fromSlice, preview))
            return false;
        m_bHolding = true;
        m_bTray = false;
        return true;
    }

private:
    static bool PrinterKnown() {
        const GlobalProp* global = GetGlobalProp();
        if (!global)
            return false;
        const std::string address(global->sAddress,
                                  strnlen(global->sAddress, sizeof global->sAddress));
        return !address.empty() && strcasecmp(address.c_str(), "UNKNOWN") != 0;
    }

    bool Start(const std::string& title, int number) {
        Join();
        if (m_sDocument.empty())
            return false;
        CLayerSectionApp& app = TheApp();
        // Read again for every job: the configuration may have changed.
        ReloadMainFrmVar();
        app.ApplySettings(m_Settings ? m_Settings(m_sDocument)
                                     : StationEngineSettings(m_sDocument));
        TrayBuildOptions options;
        if (const GlobalProp* global = GetGlobalProp()) {
            options.address =
                std::string(global->sAddress, strnlen(global->sAddress, sizeof global->sAddress));
            options.port = global->iPort;
        }
        options.jobName = title;
        options.jobNumber = number;
        // The run loop sees a preparing engine from here on, never the end
        // of the job before.
        app.PostJobStatus(kJobPreparing, true);
        m_bHolding = true;
        m_bTray = true;
        m_bStopRequested = false;
        m_bRunning = true;
        auto build = std::make_unique<CTrayBuild>(app);
        m_pBuild = build.get();
        m_Thread = std::thread([this, build = std::move(build), tray = m_sDocument, options] {
            build->Build(tray, options);
            m_pBuild = nullptr;
            TheApp().FreeTrayResources();
            if (m_bStopRequested)
                TheApp().PostJobStatus(kJobStopped, true);
            m_bRunning = false;
        });
        return true;
    }

    // Cancels a build in progress, lets the job go and waits for the thread.
    void Join() {
        CancelJob();
        if (m_Thread.joinable())
            m_Thread.join();
    }

    std::function<EngineSettings(const std::string&)> m_Settings;
    std::string m_sDocument;
    std::thread m_Thread;
    std::atomic<CTrayBuild*> m_pBuild{nullptr};
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopRequested{false};
    bool m_bHolding = false;
    bool m_bTray = false;
    std::chrono::steady_clock::time_point m_LastReload{};
    jq::ReportInfoPtr m_pReport;
};

} // namespace

EngineSettings StationEngineSettings(const std::string& tray) {
    EngineSettings base;
    base.materials = TrayMaterials(tray);
    EngineSettings settings = LoadEngineSettings(base);
    const MainFrame_Var& r = settings.record;
    if (!(r.ResolutionX > 0) || !(r.ResolutionY > 0) || !(r.ResolutionZ > 0) || r.BuildResX <= 0 ||
        r.BuildResY <= 0) {
        // No usable process record in the configuration: a plain one.
        MainFrame_Var plain;
        plain.ResolutionX = 25.4f / 600;
        plain.ResolutionY = 25.4f / 300;
        plain.ResolutionZ = 0.03f;
        plain.BuildResX = 600;
        plain.BuildResY = 300;
        plain.Scale_FactorX = plain.Scale_FactorY = plain.Scale_FactorZ = 1;
        plain.Type_support = 2;
        settings.record = plain;
    }
    // The engine composes no pedestal layers: a tray configured with one is
    // built without it rather than failing at its first layer.
    settings.record.doPedestal = 0;
    return settings;
}

std::shared_ptr<IBuildEngine>
LayerSectionEngine(platform::events::Target target,
                   std::function<EngineSettings(const std::string&)> settings) {
    return std::make_shared<CLayerSectionEngine>(std::move(target), std::move(settings));
}
