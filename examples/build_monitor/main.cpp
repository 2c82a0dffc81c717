// build_monitor TRAY.vtf --printer HOST[:PORT] [--data DIR] [--layer MM] [--screenshot FILE]
//               [--pause-at LAYER]
// build_monitor TRAY.vtf --preview [--data DIR] [--layer MM] [--screenshot FILE]
// Builds a tray to a printer as build_tray does, with the build monitor open:
// each layer sent is shown in the planes' colours with its number and
// height, Stop ends the job cleanly, Pause holds the printer at its next
// layer and Continue resumes it. --pause-at presses Pause once that layer is
// sent and Continue once the printer has paused. The window closes when the printer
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

#include "LayerSection/LayerSection.h"
#include "LayerSectionUi/ProgresBar.h"
#include "LayerSectionUi/TestFrame.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Format.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: build_monitor TRAY.vtf --printer HOST[:PORT] [--data DIR] "
                         "[--layer MM] [--screenshot FILE] [--pause-at LAYER]\n"
                         "       build_monitor TRAY.vtf --preview [--data DIR] [--layer MM] "
                         "[--screenshot FILE]\n");
    return 2;
}

// The monitor's view of the build: the planes of the last layer sent are
// copied on the build thread (which composes the next layer meanwhile) and
// read on the window thread under one lock.
class BuildView : public IMonitorEngine {
public:
    BuildView(std::string job, double layerMm, double resX, double resY)
        : m_sJob(std::move(job)), m_dLayer(layerMm), m_dResX(resX), m_dResY(resY) {}

    // Build thread: after a layer was sent.
    void TakeLayer(const SliceLayer& planes, int layers) {
        std::lock_guard lock(m_Mutex);
        m_nLayers = layers;
        m_nWidth = planes.widthPx;
        m_nHeight = planes.rows;
        m_nCount = 0;
        const std::size_t bytes = planes.RowBytes() * std::size_t(planes.rows);
        for (int i = 0; i < 3 && planes.planes[std::size_t(i)]; ++i, ++m_nCount)
            m_Planes[std::size_t(i)].assign(planes.planes[std::size_t(i)],
                                            planes.planes[std::size_t(i)] + bytes);
    }

    std::string JobName() const override { return m_sJob; }
    bool IsSlicePreview() const override { return true; }
    int CalcNumOfSlices() override {
        std::lock_guard lock(m_Mutex);
        return std::max(m_nLayers, 1);
    }
    double GetSliceHeight(int n) override { return n * m_dLayer; }
    int GetSliceCount(double h) override { return m_dLayer > 0 ? int(h / m_dLayer + 0.5) : 0; }
    TrayLayerView Layer() const override {
        std::lock_guard lock(m_Mutex);
        TrayLayerView l;
        if (m_nCount < 3)
            return l;
        for (int i = 0; i < 3; ++i)
            l.planes[i] = m_Planes[std::size_t(i)].data();
        l.planeCount = 3;
        l.width = m_nWidth;
        l.height = m_nHeight;
        l.trayMaxX = float(m_nWidth * m_dResX);
        l.trayMaxY = float(m_nHeight * m_dResY);
        l.resolutionX = m_dResX;
        l.resolutionY = m_dResY;
        return l;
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
    bool IsPreviewRun() const override { return m_bPreviewRun; }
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
    std::string m_sJob;
    double m_dLayer, m_dResX, m_dResY;
    mutable std::mutex m_Mutex;
    std::vector<uint8_t> m_Planes[3];
    int m_nCount = 0, m_nWidth = 0, m_nHeight = 0, m_nLayers = 0;
    std::atomic<bool> m_bPreviewRun{false};
    std::atomic<bool> m_bClosing{false};
};

// The monitor's player without a printer: the engine's preview run hands
// each composed layer to the monitor, which shows it; the run ends at the
// tray's last layer (status 7).
int RunPreview(QApplication& qt, CLayerSectionApp& app, BuildView& view, CTestFrame& monitor,
               const std::string& tray, const EngineSettings& settings,
               const std::string& screenshot) {
    TheJobControl().SetSettingsSource([settings](const std::string&) { return settings; });
    const platform::events::Target target = monitor.Target();
    std::atomic<int> layersShown{0};
    SetPreviewPlayer([&](int layer, int layers, const SliceLayer& planes) {
        view.TakeLayer(planes, layers);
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
    std::printf("layers shown: %d\nshown: %d\n", layersShown.load(), monitor.LastShownSlice() + 1);
    // The show button shows slices again and the player may play again.
    std::printf("player: %s\n",
                !monitor.Bar()->IsRunning() && monitor.Bar()->PlayButton()->isEnabled()
                    ? "ready"
                    : "running");
    CancelJob();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string tray = argv[1];
    std::string printer, dataDir, screenshot;
    double layerMm = 0;
    int pauseAt = 0;
    bool preview = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0)
            preview = true;
        else if (std::strcmp(argv[i], "--printer") == 0 && i + 1 < argc)
            printer = argv[++i];
        else if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            dataDir = argv[++i];
        else if (std::strcmp(argv[i], "--layer") == 0 && i + 1 < argc)
            layerMm = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = argv[++i];
        else if (std::strcmp(argv[i], "--pause-at") == 0 && i + 1 < argc)
            pauseAt = std::atoi(argv[++i]);
        else
            return Usage();
    }
    if (printer.empty() != preview)
        return Usage();
    TrayBuildOptions options;
    if (!preview && !ParsePrinterAddress(printer, options.address, options.port))
        return Usage();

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

    QApplication qt(argc, argv);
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
    std::mutex pauseMutex;
    std::condition_variable pauseDone;
    bool pausePressed = false;
    std::atomic<int> pauseReached{0};
    view.pause = [&] {
        build.Pause();
        std::lock_guard lock(pauseMutex);
        pausePressed = true;
        pauseDone.notify_all();
    };
    view.resume = [&build] { build.Resume(); };
    CTestFrame monitor(&view);
    monitor.show();
    const platform::events::Target target = monitor.Target();
    if (preview)
        return RunPreview(qt, app, view, monitor, tray, settings, screenshot);

    // The monitor shows each layer as it was packed; the status follows the
    // layers sent.
    options.packed = [&](int, int layers, const SliceLayer& planes) {
        view.TakeLayer(planes, layers);
    };
    options.progress = [&](int layer, int layers) {
        target.Post({kMonitorStatus, 1, layer - 1,
                     platform::format::Format("Layer %d of %d sent", layer, layers)});
        if (pauseAt > 0 && layer == pauseAt) {
            pauseReached = layer;
            std::unique_lock lock(pauseMutex);
            pauseDone.wait_for(lock, std::chrono::seconds(10), [&] { return pausePressed; });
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
    if (!result) {
        std::fprintf(stderr, "build_monitor: %s: %s\n", tray.c_str(), app.GetErrorText().c_str());
        return 1;
    }
    if (pauseState == kPaused)
        std::printf("paused after layer %d, continued\n", pausedAt);
    std::printf("layers sent: %d\nmodels: %d\nshown: %d\n", build.LayersSent(),
                int(app.Models().size()), monitor.LastShownSlice() + 1);
    app.FreeTrayResources();
    return 0;
}
