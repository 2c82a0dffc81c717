#include "LayerSectionEngine.h"

#include "EngineProperties.h"
#include "JobControl.h"
#include "LayerSectionApp.h"
#include "MaterialLists.h"
#include "PrinterProbe.h"
#include "RemoteEstimateDialog.h"
#include "TrayScan.h"
#include "report/JobReport.h"
#include "report/ServiceArchive.h"
#include "series/BitmapJob.h"

#include "LayerSection/EstimateDialog.h"
#include "LayerSection/Estimates.h"
#include "LayerSection/JobProperties.h"
#include "LayerSection/JobStatus.h"
#include "LayerSection/LayerSection.h"
#include "LayerSection/PrinterStatus.h"
#include "QxBridge/QxBridge.h"
#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/ReportDelivery.h"
#include "VxBuildProperies/StationExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "jq/OperatorQuestion.h"
#include "jq/ReportInfo.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <strings.h>
#include <thread>

namespace {

// The job type whose mode the build policy settles on the printer's
// materials at the job's start.
constexpr int kAutomaticJobType = 5;

// The records a fresh start reads from the station's configuration,
// switched to `jobType` (255: the configuration's own), as the properties
// library checks the mode against the modes the station prints. Only the
// given records are written: the station's current ones stay as they are.
void ReadStationRecords(int jobType, MainFrame_Var& frame, Machine_Var& machine) {
    GlobalProp global = *GetGlobalProp(); // the station's own stays as it is
    ReadMainFrameVar(1, nullptr, nullptr, &frame, &machine, &global, 0);
    if (jobType != 255) {
        frame.iJobType = uint8_t(jobType);
        machine.ResolutionType = jobType;
        ReadMainFrameVar(0, nullptr, nullptr, &frame, &machine, &global, 0);
    }
}

// For its lifetime the station's current records are those of
// ReadStationRecords; the records that were current come back after.
class CStationRecordsForTray {
public:
    explicit CStationRecordsForTray(int jobType) {
        GetMainFrameVar(&m_SavedFrame, &m_SavedMachine);
        MainFrame_Var frame;
        Machine_Var machine;
        ReadStationRecords(jobType, frame, machine);
        SetMainFrmVar(&frame, &machine);
    }
    ~CStationRecordsForTray() { SetMainFrmVar(&m_SavedFrame, &m_SavedMachine); }
    CStationRecordsForTray(const CStationRecordsForTray&) = delete;
    CStationRecordsForTray& operator=(const CStationRecordsForTray&) = delete;

private:
    MainFrame_Var m_SavedFrame;
    Machine_Var m_SavedMachine;
};

bool EndsWith(std::string text, const std::string& tail) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class CLayerSectionEngine : public IBuildEngine {
public:
    CLayerSectionEngine(platform::events::Target target,
                        std::function<EngineSettings(const std::string&)> settings)
        : m_Target(target),
          m_Settings(settings ? std::move(settings)
                              : CJobControl::SettingsSource(&StationEngineSettings)) {
        CLayerSectionApp& app = TheApp();
        // No operator until the server has read its station's choice
        // ([Optional] No Show Message) and given the engine its prompts.
        app.SetNoShowMessages(1);
        app.SetUpdateTarget(std::move(target));
        TheJobControl().SetSettingsSource(m_Settings);
        // The engine opens its material window in the operator's window
        // program: the server holds its stand-in, which hands every event
        // on.
        EstimateDialogHost host;
        host.create = [window = m_pEstimateWindow]() -> platform::events::Target {
            std::lock_guard lock(window->mutex);
            if (!window->sink)
                return {};
            window->dialog.reset();
            window->dialog = std::make_unique<CRemoteEstimateDialog>(window->sink);
            return window->dialog->Target();
        };
        host.show = [window = m_pEstimateWindow] {
            std::lock_guard lock(window->mutex);
            if (window->sink)
                window->sink(0, 0, 0, EngineEstimateFigures());
        };
        SetEstimateDialogHost(std::move(host));
        // The engine's material warnings raise that window's alert.
        app.SetMonitorTarget(m_pWarnings->Target());
    }
    ~CLayerSectionEngine() override {
        SetPrompts(nullptr);
        TheApp().SetMonitorTarget({});
        m_pWarnings.reset();
        SetEstimateDialogHost({});
        {
            std::lock_guard lock(m_pEstimateWindow->mutex);
            m_pEstimateWindow->sink = {};
            m_pEstimateWindow->dialog.reset();
        }
        EstimateDialogClosed();
        ::SetOutgoingPlayer({});
        JoinRelease();
        if (m_bHolding)
            ::CancelJob();
        TheApp().SetUpdateTarget({});
        SetClentReportInfo(nullptr);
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
        const int status = ::GetStatus();
        return status != kJobError && status != kJobNone;
    }
    int GetStatus() override { return ::GetStatus(); }
    std::string GetError() override {
        return ::GetErrorCode() != kErrNone ? std::string(::GetError()) : std::string();
    }
    int GetCurrSlice() override { return ::GetCurrSlice(); }
    int GetNumOfSlices() override { return ::GetNumOfSlices(); }
    float GetTrayHeight() override {
        return float(GetNumOfSlices()) * TheApp().Settings().record.ResolutionZ;
    }
    int GetJobType() override { return ::GetJobType(); }
    int GetTimeTillSlice(int slice) override { return ::GetTimeTillSlice(slice); }
    // A job is under way: prepared, printed, paused or ended. A tray the
    // engine still holds for a job that is over (done, stopped, failed)
    // keeps the printer busy with nothing.
    bool IsPrinting() override {
        const int s = ::GetStatus();
        return s == kJobPreparing || s == kJobPrinting || s == kJobPaused || s == kJobEnding;
    }
    bool PrinterUnreachable() override { return ::GetErrorCode() == kErrNoConnection; }
    bool PrinterAnswers() override {
        ReloadMainFrmVar();
        const GlobalProp* global = GetGlobalProp();
        if (!global || !PrinterKnown())
            return false;
        return m_Probe.Answers(
            std::string(global->sAddress, strnlen(global->sAddress, sizeof global->sAddress)),
            global->iPort);
    }
    int CheckPrinterMaterials(const std::vector<std::string>& materials, int mode,
                              std::string& text) override {
        std::string names;
        for (const std::string& m : materials)
            names += m + "\n";
        char buffer[1024] = {};
        const int message = ::CheckPrinterMaterials(names.c_str(), mode, buffer, sizeof buffer);
        text = buffer;
        return message;
    }
    void SetNoShowMessages(int value) override { ::SetNoShowMessages(value); }
    // The engine's questions go to the operator: a yes-or-no question
    // answers no without one (the engine's own answer with no operator); its
    // wait for the printer's request of the next slice ("Wait?") waits on
    // (Retry), which loses nothing: Ignore would send the layer unasked and
    // Abort end the job.
    void SetPrompts(std::shared_ptr<IServerPrompts> prompts) override {
        namespace q = jq::question;
        CLayerSectionApp& app = TheApp();
        if (!prompts) {
            app.SetQuestionHandler({});
            app.SetAbortRetryIgnoreHandler({});
            return;
        }
        app.SetQuestionHandler([prompts](const std::string& question) {
            return prompts->Ask(question, q::kYesNo, q::kAnswerNo, nullptr) == q::kAnswerYes;
        });
        app.SetAbortRetryIgnoreHandler([prompts](const std::string& question) {
            switch (prompts->Ask(question, q::kAbortRetryIgnore, q::kAnswerRetry, nullptr)) {
            case q::kAnswerAbort:
                return CLayerSectionApp::Answer::Abort;
            case q::kAnswerIgnore:
                return CLayerSectionApp::Answer::Ignore;
            default:
                return CLayerSectionApp::Answer::Retry;
            }
        });
    }
    void StationChanged() override {
        ReloadMainFrmVar();
        ::OnGlobalsChanged(0);
    }
    void GetActConsumptions(float model[8], float& support) override {
        ::GetActConsumptions(model, 8, &support);
    }
    // The engine gives start, waiting, paused and heating; the run loop
    // takes them as tStart, tStat1, tStat3 and tStat2.
    void GetStatisticTimes(int64_t times[4]) override {
        int t[4] = {};
        ::GetStatisticTimes(&t[0], &t[1], &t[2], &t[3]);
        for (int i = 0; i < 4; ++i)
            times[i] = t[i];
    }
    int GetMachineStatus(std::vector<uint8_t>& record) override {
        CMachineStatus status{};
        const int result = ::GetMachineStatus(&status);
        if (result == 1) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&status);
            record.assign(bytes, bytes + sizeof status);
        } else {
            record.clear();
        }
        return result;
    }
    std::vector<uint32_t> GetLiquidsValues() override {
        // The printer is asked first (waiting for its answer) so that the
        // contents are those it weighs now; one that does not answer has
        // its tanks told without contents, never with what it weighed
        // before it went away.
        CMachineStatus status{};
        ::GetMachineStatus(&status);
        int full[5] = {}, current[5] = {}, used[5] = {}, count = 5;
        ::GetLiquidsValues(full, current, used, &count);
        std::vector<uint32_t> words;
        for (int i = 0; i < count && i < 5; ++i) {
            words.push_back(uint32_t(full[i]));
            words.push_back(uint32_t(current[i]));
            words.push_back(uint32_t(used[i]));
        }
        return words;
    }
    bool GetPrepStatus(float& fraction, int& models, int& prepared, std::string& step) override {
        PrepStatus status;
        ::GetPrepStatus(&status);
        fraction = status.fProgress;
        models = status.nModels;
        prepared = status.nPrepared;
        step.assign(status.sText, strnlen(status.sText, sizeof status.sText));
        return true;
    }
    bool GetJobProperties(const std::string& trayPath,
                          std::vector<TrayModelProp>& models) override {
        models.clear();
        int count = 0;
        const std::unique_ptr<ModelProp[]> list(
            ::GetJobProperties(::OpenDocumentFile(trayPath.c_str(), nullptr), &count));
        for (int i = 0; list && i < count; ++i) {
            const ModelProp& m = list[std::size_t(i)];
            TrayModelProp model;
            model.name = m.sFileName ? m.sFileName : "";
            model.minX = m.fMinX;
            model.minY = m.fMinY;
            model.minZ = m.fMinZ;
            model.maxX = m.fMaxX;
            model.maxY = m.fMaxY;
            model.maxZ = m.fMaxZ;
            const auto* bytes = reinterpret_cast<const uint8_t*>(&m.Var);
            model.record.assign(bytes, bytes + sizeof m.Var);
            models.push_back(std::move(model));
        }
        return !models.empty();
    }
    void GetTrayCube(float cube[3]) override { ::GetTrayCube(&cube[0], &cube[1], &cube[2], 1); }
    void GetLiquid2Values(int channel, int& required, int& left) override {
        required = 0;
        left = 0;
        ::GetLiquid2Values(&required, &left, channel);
    }
    // The station's materials the job prints with: the current model
    // material, the further ones the machine takes, the support.
    void GetCurrentResins(std::vector<std::string>& models, std::string& support) override {
        models.clear();
        char name[256] = {};
        GetCurrentResin(name, sizeof name);
        models.emplace_back(name);
        const int n = GetNumofMaterialsSupported(GetMashineVer());
        for (int i = 2; i <= n; ++i) {
            name[0] = '\0';
            GetCurrentResin2(name, sizeof name, i);
            models.emplace_back(name);
        }
        name[0] = '\0';
        GetCurrentSupport(name, sizeof name);
        support = name;
    }

    std::string CurrentResinsText() override {
        char text[1024] = {};
        ::GetCurrentResins(text, int(sizeof text));
        return text;
    }

    bool OpenDocumentFile(const std::string& path, const std::string&) override {
        TrayScan scan;
        if (!ScanTrayFile(path, scan))
            return false;
        m_sDocument = path;
        return true;
    }

    bool Build(const std::string& title, int jobNumber, const std::string& sender) override {
        if (!Ready())
            return false;
        m_bHolding = ::Build(m_sDocument.c_str(), 0, title.c_str(), jobNumber, sender.c_str()) != 0;
        return m_bHolding;
    }
    bool Continue(int fromSlice, const std::string& title, int number, int startNumber,
                  int firstNumber, const std::string& sender) override {
        if (!Ready())
            return false;
        m_bHolding = ::Continue(m_sDocument.c_str(), fromSlice, title.c_str(), number, startNumber,
                                firstNumber, sender.c_str()) != 0;
        return m_bHolding;
    }
    void Stop() override { ::Stop(); }
    void Pause() override { ::Pause(); }
    // Lets the job go without the server waiting for the build thread: the
    // thread may itself wait for the run loop that calls this (the end of a
    // job is reported and answered). A thread of its own waits instead; the
    // next start waits for it.
    void CancelJob() override {
        if (!m_bHolding && !TheJobControl().IsRunning())
            return;
        m_bHolding = false;
        JoinRelease();
        m_Release = std::thread([] { ::CancelJob(); });
    }

    void SetReportInfo(const CReportInfo* info) override {
        // The engine reads the record during the build; the job may go first.
        // A job that still runs (one paused and resumed) keeps its record.
        JoinRelease();
        if (TheJobControl().IsRunning())
            return;
        auto copy = jq::CopyReportInfo(info);
        SetClentReportInfo(copy.get());
        m_pReport = std::move(copy);
    }

    // The ended job's report, mailed, texted and printed as the station's
    // and the job's report settings say.
    int SendReport(const std::string& picture) override { return ::bSendRepEmail(picture.c_str()); }
    int GetDebugMode() override { return ::GetDebugMode(); }
    int ToggleDebugMode() override {
        ::TogleDebugMode();
        return ::GetDebugMode();
    }
    bool PackServiceData(const std::string& archive) override {
        return ::PackServiceData(archive.c_str()) == 1;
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
    bool ValidateImportBitmapsFile(const std::string& path) override {
        return ::ValidateImportBitmapsFile(path.c_str()) != 0;
    }
    bool ImportBitmapsFile(const std::string& text, const std::string& path, int fromSlice,
                           int preview) override {
        JoinRelease();
        if (!::ImportBitmapsFile(text.c_str(), path.c_str(), fromSlice, preview))
            return false;
        m_bHolding = true;
        return true;
    }

    bool PreviewRun(int fromSlice, int step, int delayMs) override {
        if (!Ready())
            return false;
        m_bHolding = ::PreviewRun(m_sDocument.c_str(), fromSlice, step, delayMs) != 0;
        return m_bHolding;
    }
    void SetPreviewPlay(bool play) override { ::SetPreviewPlay(play ? 1 : 0); }
    void SetPreviewPlayer(std::function<void(const PreviewPicture&)> player) override {
        if (!player) {
            ::SetPreviewPlayer({});
            return;
        }
        ::SetPreviewPlayer(
            [player = std::move(player)](int layer, int layers, const SliceLayer& planes) {
                player(MakePreviewPicture(planes, layer, layers));
            });
    }

    void SetOutgoingPlayer(std::function<void(const PreviewPicture&)> player) override {
        if (!player) {
            ::SetOutgoingPlayer({});
            return;
        }
        ::SetOutgoingPlayer([outgoing = m_pOutgoing, player = std::move(player)](
                                int layer, int layers, const SliceLayer& planes) {
            if (outgoing->Wanted(layer, layers))
                player(MakePreviewPicture(planes, layer, layers));
        });
    }
    void SetPreview(bool slices, bool) override { m_pOutgoing->show = slices; }

    int ShowEstimateDialog() override { return ::ShowEstmDlg(); }
    void SetEstimateDialogSink(CRemoteEstimateDialog::Sink sink) override {
        std::unique_ptr<CRemoteEstimateDialog> gone;
        {
            std::lock_guard lock(m_pEstimateWindow->mutex);
            m_pEstimateWindow->sink = std::move(sink);
            if (!m_pEstimateWindow->sink)
                gone = std::move(m_pEstimateWindow->dialog);
        }
        if (gone)
            EstimateDialogClosed();
    }
    void EstimateDialogAnswer(int kind, int64_t a, double b, const std::string& text) override {
        switch (kind) {
        case 1:
            AddEstimateDialogConsumption(int(a), float(b));
            break;
        case 2:
            EstimateDialogTanksChanged();
            break;
        case 3:
            // The window's lines go to the build log (and the debug log).
            TheApp().Log().WriteLogStr(text, 0);
            break;
        case 4:
            StoreTimeReminder(a != 0, std::atoi(text.c_str()), int(b));
            break;
        case 5:
            StoreWeightReminder(a != 0, int(b));
            break;
        default:
            break;
        }
    }

    // Read into records of its own: safe while a job is built.
    int StationJobType(int trayJobType) override {
        if (trayJobType == kAutomaticJobType)
            return trayJobType;
        MainFrame_Var frame;
        Machine_Var machine;
        ReadStationRecords(trayJobType < 0 || trayJobType > 255 ? 255 : trayJobType, frame,
                           machine);
        return frame.iJobType;
    }

    int Estimate(float model[8], float& support, int& slices, float& height,
                 int& jobType) override {
        for (int i = 0; i < 8; ++i)
            model[i] = 0;
        support = 0;
        slices = 0;
        height = 0;
        jobType = -1;
        // A job under way or still winding down: not now (the figures would
        // be taken from a scene the job shares). A job that ended (in error)
        // and is still held is let go first: a restart of it prepares its
        // tray again.
        if (InBuild())
            return -1;
        if (m_bHolding)
            CancelJob();
        if (!Ready())
            return 0;
        if (TheJobControl().IsRunning())
            return -1;
        CLayerSectionApp& app = TheApp();
        // The tray is estimated with the settings it would be built with:
        // the station's configuration in the tray's own job type. The
        // station's current records are not that: a client's question for
        // the machine record (MashineVar) switches their mode and leaves the
        // printer's purge periods in them, a build leaves its tray's mode.
        // One tray would then get another estimate after each of those.
        const int trayType = TrayJobType(m_sDocument);
        const CStationRecordsForTray records(trayType);
        app.ApplySettings(m_Settings(m_sDocument));
        // The statuses of the estimate's preparation are not a job's: the
        // run loop would take them for the current job's.
        app.SetUpdateTarget({});
        const int time = ::Estimate(m_sDocument.c_str(), model, &support, 8, nullptr, nullptr);
        app.SetUpdateTarget(m_Target);
        if (time > 0) {
            slices = ::GetNumOfSlices();
            height = GetTrayHeight();
            // The mode the station's records took for the tray (a tray that
            // names none, or a mode its material is not built in, takes the
            // station's), which its build takes too.
            jobType = trayType == kAutomaticJobType ? trayType : ::GetJobType();
        }
        // The prepared models are not kept for a build that may never come;
        // the figures are taken.
        app.FreeTrayResources();
        return time;
    }

private:
    // Which outgoing layers go to the player: none while the slice preview
    // is off; else at most one every kOutgoingGapMs, as the printer is
    // usually faster than anybody looks, and always the job's last one.
    struct Outgoing {
        static constexpr int kOutgoingGapMs = 150;
        std::atomic<bool> show{false};
        std::chrono::steady_clock::time_point last{}; // the packing thread's own
        bool Wanted(int layer, int layers) {
            if (!show)
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (layer + 1 < layers && now - last < std::chrono::milliseconds(kOutgoingGapMs))
                return false;
            last = now;
            return true;
        }
    };

    static bool PrinterKnown() {
        const GlobalProp* global = GetGlobalProp();
        if (!global)
            return false;
        const std::string address(global->sAddress,
                                  strnlen(global->sAddress, sizeof global->sAddress));
        return !address.empty() && strcasecmp(address.c_str(), "UNKNOWN") != 0;
    }

    // Before a start: the job before has been let go, and the station's
    // configuration (the printer's address among it) is read again.
    bool Ready() {
        JoinRelease();
        if (m_sDocument.empty())
            return false;
        ReloadMainFrmVar();
        return true;
    }

    void JoinRelease() {
        if (m_Release.joinable())
            m_Release.join();
    }

    platform::events::Target m_Target;
    CJobControl::SettingsSource m_Settings;
    std::string m_sDocument;
    std::thread m_Release;
    bool m_bHolding = false;
    std::chrono::steady_clock::time_point m_LastReload{};
    jq::ReportInfoPtr m_pReport;
    std::shared_ptr<Outgoing> m_pOutgoing = std::make_shared<Outgoing>();
    CPrinterProbe m_Probe;
    // The stand-in of the engine's material window and where it reports.
    struct EstimateWindow {
        std::mutex mutex;
        CRemoteEstimateDialog::Sink sink;
        std::unique_ptr<CRemoteEstimateDialog> dialog;
    };
    std::shared_ptr<EstimateWindow> m_pEstimateWindow = std::make_shared<EstimateWindow>();
    std::unique_ptr<CMaterialWarnings> m_pWarnings =
        std::make_unique<CMaterialWarnings>([](int level) { ::ShowEstimateDialog(level, true); });
};

} // namespace

PreviewPicture MakePreviewPicture(const SliceLayer& planes, int layer, int layers, int maxSide) {
    PreviewPicture picture;
    picture.layer = layer;
    picture.layers = layers;
    const int width = planes.widthPx, rows = planes.rows;
    if (width <= 0 || rows <= 0 || maxSide <= 0)
        return picture;
    // One picture pixel covers a square of `scale` layer pixels.
    const int scale = std::max((width + maxSide - 1) / maxSide, (rows + maxSide - 1) / maxSide);
    picture.width = (width + scale - 1) / scale;
    picture.height = (rows + scale - 1) / scale;
    picture.pixels.assign(std::size_t(picture.width) * std::size_t(picture.height), 0);
    const std::size_t pitch = planes.RowBytes();
    // Support first, then the model materials over it; the grid plane is
    // already merged into its target.
    constexpr std::pair<int, uint8_t> kOrder[] = {{2, 2}, {0, 1}, {3, 3}, {4, 4}};
    for (const auto& [plane, value] : kOrder) {
        const uint8_t* bits = planes.planes[std::size_t(plane)];
        if (!bits)
            continue;
        // A tray layer is mostly empty: whole zero bytes are passed over, so
        // the daemon keeps up with a printer it shows every layer of.
        const int rowBytes = (width + 7) / 8;
        for (int y = 0; y < rows; ++y) {
            const uint8_t* row = bits + std::size_t(y) * pitch;
            uint8_t* out =
                picture.pixels.data() + std::size_t(y / scale) * std::size_t(picture.width);
            for (int b = 0; b < rowBytes; ++b) {
                const unsigned byte = row[b];
                if (byte == 0)
                    continue;
                const int first = b * 8, last = std::min(first + 8, width);
                for (int x = first; x < last; ++x)
                    if (byte & (0x80u >> (x - first)))
                        out[x / scale] = value;
            }
        }
    }
    return picture;
}

std::shared_ptr<IBuildEngine>
LayerSectionEngine(platform::events::Target target,
                   std::function<EngineSettings(const std::string&)> settings) {
    return std::make_shared<CLayerSectionEngine>(std::move(target), std::move(settings));
}
