// build_monitor TRAY.vtf --printer HOST[:PORT] [--data DIR] [--layer MM] [--screenshot FILE]
//               [--pause-at LAYER] [--job N] [--log DIR] [--exclude-at LAYER] [--estimate]
//               [--poll-ms MS]
// build_monitor TRAY.vtf --preview [--data DIR] [--layer MM] [--screenshot FILE]
// Builds a tray to a printer as build_tray does, with the build monitor open:
// each layer sent is shown in the planes' colours with its number and
// height, Stop ends the job cleanly, Pause holds the printer at its next
// layer and Continue resumes it. --pause-at presses Pause once that layer is
// sent and Continue once the printer has paused. --job numbers the job and --log names the
// log folder, where the job's data collection records go; --exclude-at tells the monitor, once
// that layer is sent, that a model was excluded during the build (as the tray composition does),
// and the monitor records the event. --estimate opens the material consumption window once the
// first layer is sent (as the monitor's material warning does); a tank it finds replaced is
// recorded as the event "Tanks are changed", and a material warning of the engine (a tank
// holding less than the job needs) raises the window's alert: its sound and, when the station
// switches desktop alerts on, a desktop alert with the window's status text (the count is
// printed as "desktop alerts: N"); --poll-ms asks the printer's status (its tanks) that
// often while it is waited for. The window closes when the printer
// confirmed the job's end; --screenshot saves the monitor's picture then.
// Exit 0 only when the printer confirmed the end.
// --preview: no printer; the monitor's player is pressed and the engine's
// preview run shows every layer of the tray in the monitor, then ends; the
// player is ready to play again.
#include "EngineProperties.h"
#include "JobControl.h"
#include "LayerSectionApp.h"
#include "TrayBuild.h"
#include "TrayScan.h"

#include "BuildCommandLine.h"

#include "LayerSection/Estimates.h"
#include "LayerSection/JobPreview.h"
#include "LayerSection/LayerSection.h"
#include "LayerSectionUi/EstimateDlg.h"
#include "LayerSectionUi/LayerColors.h"
#include "LayerSectionUi/ModelFrame.h"
#include "LayerSectionUi/PrevView.h"
#include "LayerSectionUi/ProgresBar.h"
#include "LayerSectionUi/TestFrame.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/CommandLine.h"
#include "platform/Format.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage(
        "usage: build_monitor TRAY.vtf --printer HOST[:PORT] [--data DIR] "
        "[--layer MM] [--screenshot FILE] [--pause-at LAYER] [--job N] "
        "[--log DIR] [--exclude-at LAYER] [--estimate] [--poll-ms MS]\n"
        "       build_monitor TRAY.vtf --preview [--data DIR] [--layer MM] "
        "[--screenshot FILE]\n",
        asked);
}

// The monitor's view of the build. The build thread hands over each layer
// (the tray planes and the engine's copies of the models' layers) as a new
// snapshot; the window thread takes the newest one when it asks for a layer,
// and every view it hands out owns its snapshot, so the planes a window
// draws never change or go under it.
class BuildView : public IMonitorEngine {
public:
    BuildView(std::string job, double layerMm, double resX, double resY)
        : m_sJob(std::move(job)), m_dLayer(layerMm), m_dResX(resX), m_dResY(resY) {}

    // Build thread: after a layer was composed (and packed).
    void TakeLayer(const SliceLayer& planes, int layers, ModelLayersOfSlice models) {
        m_bEngineLayer = false;
        auto next = std::make_shared<Snapshot>();
        next->width = planes.widthPx;
        next->height = planes.rows;
        const std::size_t bytes = planes.RowBytes() * std::size_t(planes.rows);
        for (int i = 0; i < 3 && planes.planes[std::size_t(i)]; ++i, ++next->count)
            next->planes[std::size_t(i)].assign(planes.planes[std::size_t(i)],
                                                planes.planes[std::size_t(i)] + bytes);
        next->models = std::move(models);
        std::lock_guard lock(m_Mutex);
        m_nLayers = layers;
        m_pPending = std::move(next);
    }

    std::string JobName() const override { return m_sJob; }
    bool IsSlicePreview() const override { return true; }
    // The job preview's section follows the build once the engine was told so
    // (SetPreview).
    bool IsFollowSection() const override { return TheApp().IsFollowSection(); }
    // A job without a printer (or the player's run).
    bool IsOffline() const override { return TheApp().IsOffline(); }
    int CalcNumOfSlices() override {
        std::lock_guard lock(m_Mutex);
        return std::max(m_nLayers, 1);
    }
    double GetSliceHeight(int n) override { return n * m_dLayer; }
    int GetSliceCount(double h) override { return m_dLayer > 0 ? int(h / m_dLayer + 0.5) : 0; }
    TrayLayerView Layer() const override {
        TrayLayerView l;
        if (m_bEngineLayer) {
            // Composed on this thread by the show button: the engine's own
            // planes, unchanged until the next slice is shown.
            const SliceLayer e = TheApp().PreviewedLayer();
            if (!e.planes[0])
                return l;
            for (int i = 0; i < 5 && e.planes[std::size_t(i)]; ++i, ++l.planeCount)
                l.planes[i] = e.planes[std::size_t(i)];
            l.width = e.widthPx;
            l.height = e.rows;
            l.trayMaxX = float(e.widthPx * m_dResX);
            l.trayMaxY = float(e.rows * m_dResY);
            l.resolutionX = m_dResX;
            l.resolutionY = m_dResY;
            DrawAsTheStation(l);
            return l;
        }
        const std::shared_ptr<const Snapshot> shown = Shown();
        if (!shown || shown->count < 3)
            return l;
        for (int i = 0; i < 3; ++i)
            l.planes[i] = shown->planes[std::size_t(i)].data();
        l.planeCount = 3;
        l.width = shown->width;
        l.height = shown->height;
        l.trayMaxX = float(shown->width * m_dResX);
        l.trayMaxY = float(shown->height * m_dResY);
        l.resolutionX = m_dResX;
        l.resolutionY = m_dResY;
        l.owner = shown;
        DrawAsTheStation(l);
        return l;
    }
    // The models of the layer shown, at their places in the tray planes.
    std::vector<ModelLayerView> Models() const override {
        const std::shared_ptr<const Snapshot> shown = Shown();
        std::vector<ModelLayerView> views;
        if (!shown)
            return views;
        for (const ModelLayerCopy& m : shown->models.models) {
            ModelLayerView& v = views.emplace_back();
            v.owner = shown;
            v.name = m.name;
            for (int i = 0; i < m.planeCount; ++i)
                v.planes[i] = m.planes[i].data();
            v.planeCount = m.planeCount;
            v.bufferWidth = m.trayRect.Width();
            v.bufferHeight = m.trayRect.Height();
            v.left = m.trayRect.left;
            v.top = m.trayRect.top;
            v.right = m.trayRect.right;
            v.bottom = m.trayRect.bottom;
            v.aspect = m_dResX > 0 ? m_dResY / m_dResX : 1;
        }
        return views;
    }
    void RequestPause() override {
        if (pause)
            pause();
    }
    void Continue() override {
        if (resume)
            resume();
    }
    void Stop() override {
        if (stop)
            stop();
    }
    void SetPreviewPlayed() override { ++shown; }
    // The engine tells the monitor of fewer layers while it lags.
    void SliceShown(int slice) override { TheApp().MonitorShowedSlice(slice); }
    // The composition excluded models during the build: the job's records
    // get the event.
    void ModelsExcluded(int) override {
        TheApp().WriteDataCollectionRecord(kDataEvent, "Some models were excluded from build");
    }
    bool IsPreviewRun() const override { return m_bPreviewRun; }
    // The show button and the slice controls once no job runs (the preview
    // run has ended): the engine composes the slice on this thread and tells
    // the monitor, which draws the engine's planes.
    void PreviewSlice(int slice) override {
        CLayerSectionApp& app = TheApp();
        if (m_bPreviewRun || app.GetStatus() != kJobPreparedForShowing)
            return;
        m_bEngineLayer = true;
        if (!app.PreviewSlice(slice))
            m_bEngineLayer = false;
    }
    void StartPreviewRun(int slice) override {
        m_bPreviewRun = true;
        if (!startPreview || !startPreview(slice))
            m_bPreviewRun = false;
    }
    // The show button stops a running player through this flag: the engine
    // ends the run at its next layer.
    void SetMonitorClosing(bool closing) override {
        m_bClosing = closing;
        if (closing && m_bPreviewRun && stop)
            stop();
    }
    bool IsMonitorClosing() const override { return m_bClosing; }
    // The engine reported the end of the preview run (status 7, or 6 when a
    // layer failed): the flag is cleared first, then the monitor is told to
    // browse again on its own thread, unless it is closing.
    void PreviewRunEnded(const platform::events::Target& monitor) {
        if (!m_bPreviewRun.exchange(false))
            return;
        if (!m_bClosing)
            monitor.Post({kMonitorBrowsing, 1, 0, {}});
    }

    std::function<void()> stop, pause, resume;
    std::function<bool(int)> startPreview;
    std::atomic<int> shown{0};

private:
    // The station's way of drawing slices and the support grid's material
    // on the current slice.
    static void DrawAsTheStation(TrayLayerView& l) {
        const CLayerSectionApp& app = TheApp();
        const MainFrame_Var printed = app.PrintedRecord();
        l.useControl = app.Settings().previewUseControl;
        l.gridByMaterial = app.Settings().gridColorByMaterial;
        l.gridMaterial = GridMaterial(printed.SendCarpet, printed.iCarpet_Resin, printed.Grid_Resin,
                                      app.GetCurrSlice());
    }

    struct Snapshot {
        std::vector<uint8_t> planes[3];
        int count = 0, width = 0, height = 0;
        ModelLayersOfSlice models;
    };
    // Window thread: the newest snapshot becomes the one shown.
    std::shared_ptr<const Snapshot> Shown() const {
        std::lock_guard lock(m_Mutex);
        if (m_pPending)
            m_pShown = std::move(m_pPending);
        return m_pShown;
    }

    std::string m_sJob;
    double m_dLayer, m_dResX, m_dResY;
    mutable std::mutex m_Mutex;
    mutable std::shared_ptr<const Snapshot> m_pPending; // from the build thread
    mutable std::shared_ptr<const Snapshot> m_pShown;
    int m_nLayers = 0;
    std::atomic<bool> m_bPreviewRun{false};
    std::atomic<bool> m_bClosing{false};
    std::atomic<bool> m_bEngineLayer{false};
};

// What the material consumption window shows of the build: the printer's
// tanks as last weighed and when the job's estimate sees a tank run out. A
// tank the window finds replaced is recorded in the job's events; the
// window's mark is cleared once recorded and it refreshes. Its alerts sound
// and show on the desktop as the station's alerts do.
class EstimateView : public IEstimateEngine {
public:
    explicit EstimateView(const CTrayBuild& build) : m_Build(build) {}
    float TankMg(int channel) const override { return std::max(m_Build.LastTankMg(channel), 0.0f); }
    float SupportTankMg() const override { return std::max(m_Build.LastTankMg(-1), 0.0f); }
    MaterialStatus Status() const override {
        const MaterialEnd end = m_Build.PredictedMaterialEnd();
        const TrayBuildStatistics stats = m_Build.Statistics();
        MaterialStatus s;
        s.endFlags = end.flags & 3;
        // Further model materials count as the model's (bit 2 of the text).
        if (end.flags & ~3)
            s.endFlags |= 4;
        s.extraMaterials = TheApp().Settings().materials.size() > 1;
        s.hasEndTime = end.timeS > 0;
        s.readyTime = stats.jobStart + stats.heatingS + stats.waitingS + stats.pausedS;
        s.endTime = end.timeS;
        s.now = std::time(nullptr);
        s.jobStatus = TheApp().GetStatus();
        return s;
    }
    void PlaySound(const std::string& file) override { PlaySounfFile(file.c_str()); }
    void DesktopAlert(const std::string& text) override {
        if (SetDesktopAlert(nullptr, text.c_str(), "", nullptr, 5000))
            ++desktopAlerts;
    }
    void TanksChanged() override {
        TheApp().WriteDataCollectionRecord(kDataEvent, "Tanks are changed");
        ++tankChanges;
        if (!dialog)
            return;
        QTimer::singleShot(0, dialog, [d = dialog] {
            d->ClearTankChanged();
            d->HandleEvent({1025, 0, 0, {}});
        });
    }
    void WriteLog(const std::string& text) override { TheApp().Log().WriteLogStr(text, 1); }

    CEstimateDlg* dialog = nullptr;
    std::atomic<int> tankChanges{0};
    int desktopAlerts = 0; // shown (the window's thread)

private:
    const CTrayBuild& m_Build;
};

// The operator double-clicks the first model of the layer shown: its preview
// opens with the engine's copy of its layer. "NAME W x H, N pixels of the
// model's colour", or "none".
std::string OpenModelPreview(const BuildView& view, CTestFrame& monitor) {
    const std::vector<ModelLayerView> models = view.Models();
    const TrayLayerView l = view.Layer();
    if (l.resolutionX <= 0 || l.resolutionY <= 0)
        return "none";
    // Where the view draws a model (the planes' first row at the top), in
    // the pick's zoom.
    const double u = std::max(monitor.View()->GetFitZoom(), 1e-9);
    const double e = l.resolutionY / l.resolutionX;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const ModelLayerView& m = models[i];
        if (m.planeCount == 0)
            continue;
        const QPoint centre(int((m.left + m.right) / 2.0 / u),
                            int((m.top + m.bottom) / 2.0 * e / u));
        const int opened = monitor.View()->OpenModelAt(centre);
        CModelFrame* frame = opened >= 0 ? monitor.View()->ModelPreview(opened) : nullptr;
        if (!frame)
            continue;
        const QImage& picture = frame->Picture();
        const QRgb model = qRgb(0, 0, 255);
        int pixels = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                pixels += picture.pixel(x, y) == model ? 1 : 0;
        const std::string text = platform::format::Format(
            "%s %d x %d, %d pixels of the model's colour",
            frame->windowTitle().toStdString().c_str(), m.bufferWidth, m.bufferHeight, pixels);
        frame->close();
        return text;
    }
    return "none";
}

// The monitor's player without a printer: the engine's preview run hands
// each composed layer to the monitor, which shows it; the run ends at the
// tray's last layer (status 7).
int RunPreview(QApplication& qt, CLayerSectionApp& app, BuildView& view, CTestFrame& monitor,
               const std::string& tray, const EngineSettings& settings,
               const std::string& screenshot) {
    TheJobControl().SetSettingsSource([settings](const std::string&) { return settings; });
    const platform::events::Target target = monitor.Target();
    std::atomic<int> layersShown{0};
    app.KeepModelLayers(true);
    SetPreviewPlayer([&](int layer, int layers, const SliceLayer& planes) {
        view.TakeLayer(planes, layers, app.ModelLayers(layer));
        ++layersShown;
        target.Post({kMonitorStatus, 1, layer,
                     platform::format::Format("Layer %d of %d shown", layer + 1, layers)});
    });
    bool started = false;
    view.startPreview = [&](int slice) {
        started = PreviewRun(tray.c_str(), slice, 1, 0) != 0;
        return started;
    };
    view.stop = [] { ::Stop(); };
    // The engine's status reports, on this thread: the end of the run.
    auto updates = platform::events::Receiver::Create([&](const platform::events::Event& e) {
        if (e.id == kEventJobStatus &&
            (e.wParam == kJobPreparedForShowing || e.wParam == kJobError))
            view.PreviewRunEnded(target);
        return int64_t(1);
    });
    SetUpdateTarget(platform::events::Target(updates));
    std::string modelPreview, showButton;
    int shownByRun = 0;
    QTimer done;
    int ticks = 0;
    QObject::connect(&done, &QTimer::timeout, [&] {
        updates->Pump();
        if (ticks++ == 0) {
            monitor.EnableBrowsing(true);
            monitor.Bar()->onPlay(); // the operator presses the player
            if (!started)
                qt.quit();
            return;
        }
        const int status = app.GetStatus();
        if (status != kJobPreparedForShowing && status != kJobError && status != kJobNone)
            return;
        WaitForJobThread(10000);
        updates->Pump();
        monitor.PumpEvents();
        // The player is ready for the next run once the monitor had the end.
        if (view.IsPreviewRun() || monitor.Bar()->IsRunning())
            return;
        modelPreview = OpenModelPreview(view, monitor);
        shownByRun = monitor.LastShownSlice() + 1;
        // The operator shows a slice of their own choice.
        const int chosen = std::min(5, view.CalcNumOfSlices() - 1);
        monitor.Bar()->MoveTo(chosen, view.GetSliceHeight(chosen + 1));
        monitor.Bar()->onShow();
        showButton = platform::format::Format("slice %d, %s", monitor.LastShownSlice(),
                                              monitor.StatusText().toStdString().c_str());
        if (!screenshot.empty() && !monitor.grab().save(QString::fromStdString(screenshot)))
            std::fprintf(stderr, "build_monitor: %s: cannot save the picture\n",
                         screenshot.c_str());
        qt.quit();
    });
    done.start(50);
    qt.exec();
    SetPreviewPlayer({});
    SetUpdateTarget({});
    if (!started || app.GetStatus() != kJobPreparedForShowing) {
        std::fprintf(stderr, "build_monitor: %s: the preview run did not end well: %s\n",
                     tray.c_str(), app.GetErrorText().c_str());
        return 1;
    }
    std::printf("layers shown: %d\nshown: %d\n", layersShown.load(), shownByRun);
    // The show button shows slices again and the player may play again.
    std::printf("player: %s\n",
                !monitor.Bar()->IsRunning() && monitor.Bar()->PlayButton()->isEnabled()
                    ? "ready"
                    : "running");
    std::printf("model preview: %s\n", modelPreview.c_str());
    std::printf("show button: %s\n", showButton.c_str());
    CancelJob();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc < 2)
        return Usage();
    const std::string tray = argv[1];
    std::string printer, dataDir, screenshot, logDir;
    double layerMm = 0;
    int pauseAt = 0, jobNumber = 0, excludeAt = 0;
    bool preview = false, estimate = false;
    TrayBuildOptions options;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0)
            preview = true;
        else if (std::strcmp(argv[i], "--printer") == 0 && i + 1 < argc)
            printer = argv[++i];
        else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            dataDir = argv[++i];
        else if (std::strcmp(argv[i], "--layer") == 0 && i + 1 < argc) {
            if (!platform::cmdline::ParseNumber(argv[++i], 0.001, 10, layerMm))
                return Usage();
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = argv[++i];
        else if (std::strcmp(argv[i], "--pause-at") == 0 && i + 1 < argc) {
            if (!platform::cmdline::ParseInt(argv[++i], 1, INT32_MAX, pauseAt))
                return Usage();
        } else if (std::strcmp(argv[i], "--job") == 0 && i + 1 < argc) {
            if (!platform::cmdline::ParseInt(argv[++i], 1, INT32_MAX, jobNumber))
                return Usage();
        } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logDir = argv[++i];
        else if (std::strcmp(argv[i], "--exclude-at") == 0 && i + 1 < argc) {
            if (!platform::cmdline::ParseInt(argv[++i], 1, INT32_MAX, excludeAt))
                return Usage();
        } else if (std::strcmp(argv[i], "--estimate") == 0)
            estimate = true;
        else if (std::strcmp(argv[i], "--poll-ms") == 0 && i + 1 < argc) {
            if (!platform::cmdline::ParseInt(argv[++i], 1, 3600000, options.link.statusPollMs))
                return Usage();
        } else
            return Usage();
    }
    if (printer.empty() != preview)
        return Usage();
    if (!preview && !ParsePrinterAddress(printer, options.address, options.port))
        return Usage();

    // A tray that cannot be read is told before any printer is reached.
    if (TrayScan scan; !ScanTrayFile(tray, scan)) {
        std::fprintf(stderr, "build_monitor: %s: %s\n", tray.c_str(), scan.error.c_str());
        return 2;
    }
    EngineSettings settings;
    settings.materials = TrayMaterialNames(tray);
    MainFrame_Var& r = settings.record;
    if (!dataDir.empty()) {
        setenv("VARNO_DATA_DIR", dataDir.c_str(), 1);
        settings = LoadEngineSettings(settings);
    } else {
        UseBuiltInRecord(settings);
        r.Scale_FactorX = r.Scale_FactorY = r.Scale_FactorZ = 1;
        r.Type_support = 2;
    }
    if (layerMm > 0)
        r.ResolutionZ = float(layerMm);
    if (!logDir.empty())
        settings.log.folder = logDir;
    options.jobNumber = jobNumber;

    QApplication qt(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    CLayerSectionApp& app = TheApp();
    app.SetNoShowMessages(1);
    app.ApplySettings(settings);
    CTrayBuild build(app);

    const std::size_t slash = tray.find_last_of('/');
    BuildView view(slash == std::string::npos ? tray : tray.substr(slash + 1), r.ResolutionZ,
                   r.ResolutionX, r.ResolutionY);
    view.stop = [&build] { build.Cancel(); };
    // --pause-at: the build thread waits at that layer until the operator's
    // Pause (pressed on the window thread) has reached the engine, so that the
    // printer is held at its very next layer request.
    std::mutex stepMutex;
    std::condition_variable stepDone;
    bool pausePressed = false;
    std::atomic<int> pauseReached{0};
    // --estimate: the build thread waits at the first layer until the
    // material consumption window is open, so that no weighing of the tanks
    // passes before the window can compare it with the next.
    bool estimateOpen = false;
    view.pause = [&] {
        build.Pause();
        std::lock_guard lock(stepMutex);
        pausePressed = true;
        stepDone.notify_all();
    };
    view.resume = [&build] { build.Resume(); };
    CTestFrame monitor(&view);
    // The job preview, when a preview library is registered: models excluded
    // during the build are hidden, and the section follows the build.
    monitor.onHideNode = [](const std::string& id) { JobPreviewHideNode(id.c_str()); };
    monitor.onShowSection = [&app] {
        ShowLayerSection(1, app.SliceHeight(std::max(app.GetCurrSlice(), 0)));
    };
    // The material consumption window, shown when the monitor is told so.
    EstimateView estimateView(build);
    std::unique_ptr<CEstimateDlg> estimateDialog;
    monitor.onEstimateDialog = [&](int code) {
        if (code == 0)
            return;
        if (!estimateDialog) {
            estimateDialog = std::make_unique<CEstimateDlg>(&estimateView);
            estimateView.dialog = estimateDialog.get();
            SetEstimateWindows({}, estimateDialog->Target());
        }
        estimateDialog->show();
        {
            std::lock_guard lock(stepMutex);
            estimateOpen = true;
        }
        stepDone.notify_all();
        // A material warning raises the window's alert at its level.
        estimateDialog->HandleEvent({1028, code, 0, {}});
    };
    monitor.SetLayerThickness(r.ResolutionZ);
    monitor.show();
    const platform::events::Target target = monitor.Target();
    // The engine tells the monitor of models excluded during the build.
    app.SetMonitorTarget(target);
    if (preview)
        return RunPreview(qt, app, view, monitor, tray, settings, screenshot);

    // The monitor shows each layer as it was packed; the status follows the
    // layers sent.
    app.KeepModelLayers(true);
    options.packed = [&](int layer, int layers, const SliceLayer& planes) {
        view.TakeLayer(planes, layers, app.ModelLayers(layer - 1));
    };
    options.progress = [&](int layer, int layers) {
        // While the operator follows the build in the engine's slice preview
        // or section, the engine tells the monitor of its layers itself.
        if (!app.IsSlicePreview() && !app.IsFollowSection())
            target.Post({kMonitorStatus, 1, layer - 1,
                         platform::format::Format("Layer %d of %d sent", layer, layers)});
        if (estimate && layer == 1) {
            target.Post({kMonitorEstimateDialog, 1, 0, {}});
            std::unique_lock lock(stepMutex);
            stepDone.wait_for(lock, std::chrono::seconds(10), [&] { return estimateOpen; });
        }
        if (excludeAt > 0 && layer == excludeAt)
            target.Post({kMonitorModelsExcluded, 1, 0, {}});
        if (pauseAt > 0 && layer == pauseAt) {
            pauseReached = layer;
            std::unique_lock lock(stepMutex);
            stepDone.wait_for(lock, std::chrono::seconds(10), [&] { return pausePressed; });
        }
    };
    std::atomic<int> result{-1};
    build.Arm();
    std::thread builder([&] { result = build.Build(tray, options); });
    // The picture is taken half way through the job, where the models are
    // widest, or at its end when the job was shorter than a look.
    bool pictured = screenshot.empty();
    auto picture = [&] {
        pictured = true;
        if (!monitor.grab().save(QString::fromStdString(screenshot)))
            std::fprintf(stderr, "build_monitor: %s: cannot save the picture\n",
                         screenshot.c_str());
    };
    // The operator's Pause and Continue, pressed on the monitor's buttons.
    enum { kNone, kPressed, kPaused } pauseState = kNone;
    int pausedAt = 0;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (pauseState == kNone && pauseReached > 0) {
            monitor.PauseButton()->click();
            pauseState = kPressed;
        } else if (pauseState == kPressed && app.GetStatus() == kJobPaused) {
            pausedAt = pauseReached;
            monitor.ContinueButton()->click();
            pauseState = kPaused;
        }
        if (!pictured && monitor.LastShownSlice() >= 0 &&
            monitor.LastShownSlice() + 1 >= view.CalcNumOfSlices() / 2)
            picture();
        if (result < 0)
            return;
        monitor.PumpEvents();
        if (!pictured)
            picture();
        qt.quit();
    });
    done.start(50);
    qt.exec();
    builder.join();
    SetEstimateWindows({}, {});
    if (estimate)
        std::printf("tank changes: %d\ndesktop alerts: %d\n", estimateView.tankChanges.load(),
                    estimateView.desktopAlerts);
    if (!result) {
        // Layers composed ahead of a job that ended early are waited for
        // before the program (and the slicers' state) ends.
        const std::string text = app.GetErrorText();
        app.FreeTrayResources();
        std::fprintf(stderr, "build_monitor: %s: %s\n", tray.c_str(), text.c_str());
        return 1;
    }
    if (pauseState == kPaused)
        std::printf("paused after layer %d, continued\n", pausedAt);
    std::printf("layers sent: %d\nmodels: %d\nshown: %d\n", build.LayersSent(),
                int(app.Models().size()), monitor.LastShownSlice() + 1);
    app.FreeTrayResources();
    return 0;
}
