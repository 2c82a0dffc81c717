// VarnoJQ: the job queue server daemon. Runs in the foreground (tests, the
// systemd unit), prints "ready" once the queue is loaded, builds queued jobs
// to the station's printer, and stops cleanly on SIGTERM or SIGINT, saving the
// queue. After a completed job with no client attached it restarts itself:
// the service ends with 75 (the unit starts it again), a foreground run
// starts itself again in place.
#include "InstanceLock.h"
#include "JobDispatcher.h"
#include "LinkBridge.h"
#include "ServerOptions.h"
#include "ServerServices.h"
#include "TestApp.h"
#include "jq/OperatorQuestion.h"
#include "platform/CommandLine.h"

#ifdef VARNOJQ_HAS_BUS
#include "JobRosterBus.h"
#endif
#ifdef VARNOJQ_HAS_ENGINE
#include "LayerSectionEngine.h"
#include "ReportInfoCalls.h"
#include "SolidSlicer/SolidSlicer.h"
#endif
#include "VxBuildProperies/PrinterExports.h"
#include "platform/Events.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using Ms = std::chrono::milliseconds;

// The server's version: logged at start-up and sent by the link's version exchange.
constexpr const char* kServerVersion = "9.2.11.6825";
// The exit code of a restart after a job (the systemd units restart on it).
constexpr int kRestartCode = 75;

// Set once SIGTERM or SIGINT came: a stop asked for from outside wins over a
// restart the server wanted for itself.
std::atomic<bool> g_bStopSignal{false};

// Waits for SIGTERM or SIGINT on a thread of its own (the signals are blocked
// everywhere else) and asks the main loop to stop; SIGUSR1 ends the watch.
void WatchSignals(platform::events::Target target, sigset_t set) {
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
        if (signal == SIGUSR1)
            return;
        if (signal == SIGTERM || signal == SIGINT) {
            g_bStopSignal = true;
            target.Post({jqmsg::kQuit, 0, 0, {}});
        }
    }
}

// The operator's questions: to the server's windows while the bus is up and
// one is attached, else the headless answer; the log tells both.
class CWindowPrompts : public IServerPrompts {
public:
    CWindowPrompts(std::shared_ptr<IServerLog> log,
                   std::shared_ptr<platform::events::Receiver> receiver)
        : m_pLog(std::move(log)), m_pReceiver(std::move(receiver)),
          m_MainThread(std::this_thread::get_id()) {}
#ifdef VARNOJQ_HAS_BUS
    void SetBus(CJobRosterBus* bus) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_pBus = bus;
    }
#endif
    int Ask(const std::string& text, int buttons, int headless, bool* answered) override {
        if (answered)
            *answered = false;
#ifdef VARNOJQ_HAS_BUS
        // (The bus outlives every question: questions end before it stops.)
        CJobRosterBus* bus = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            bus = m_pBus;
        }
        int answer = 0;
        std::function<bool()> serve;
        if (std::this_thread::get_id() == m_MainThread)
            serve = [this] {
                m_pReceiver->WaitAndPump(Ms(20));
                // A stop asked for meanwhile ends the question.
                return !(m_Stopping && m_Stopping());
            };
        if (bus && bus->Ask(text, buttons, answer, serve) &&
            jq::question::Offers(buttons, answer)) {
            m_pLog->WriteLogStr(std::string("The operator answered \"") + text +
                                    "\": " + jq::question::AnswerName(answer),
                                0);
            if (answered)
                *answered = true;
            return answer;
        }
#endif
        m_pLog->WriteLogStr(std::string("No window to ask \"") + text + "\": answered " +
                                jq::question::AnswerName(headless),
                            0);
        return headless;
    }
    void Tell(const std::string& text) override {
#ifdef VARNOJQ_HAS_BUS
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_pBus && m_pBus->Tell(text)) {
                m_pLog->WriteLogStr(std::string("Told the operator \"") + text + "\"", 0);
                return;
            }
        }
#endif
        m_pLog->WriteLogStr(std::string("No window to tell \"") + text + "\"", 0);
    }
    // True once the server is to stop (questions on the main thread end).
    void SetStopping(std::function<bool()> stopping) {
        m_Stopping = std::move(stopping);
    }
    void ShowWindow() override {
#ifdef VARNOJQ_HAS_BUS
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_pBus)
            m_pBus->ShowWindows();
#endif
    }
    void ShowDialog(int key, int kind) override {
#ifdef VARNOJQ_HAS_BUS
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_pBus)
            m_pBus->ShowDialogs(key, kind);
#else
        (void)key;
        (void)kind;
#endif
    }

private:
    std::shared_ptr<IServerLog> m_pLog;
    std::shared_ptr<platform::events::Receiver> m_pReceiver;
    std::thread::id m_MainThread;
    std::function<bool()> m_Stopping; // main thread only
    std::mutex m_Mutex;
#ifdef VARNOJQ_HAS_BUS
    CJobRosterBus* m_pBus = nullptr;
#endif
};

// The nice value the server runs at (the PC's desktop programs run at 0).
constexpr int kServerNice = -10;

// Empty when raised, else why not (a server started without the privilege
// runs on at the priority it was given).
std::string RaisePriority() {
    errno = 0;
    if (setpriority(PRIO_PROCESS, 0, kServerNice) == 0)
        return {};
    return std::string("Can't raise the priority of the server: ") + std::strerror(errno);
}

// [Optional] No Show Message of the machine ini, as a 16-bit value.
int NoShowMessages(const std::string& machineIni) {
    const std::string text =
        platform::profile::GetString(machineIni, "Optional", "No Show Message", "0");
    return int(int16_t(std::strtol(text.c_str(), nullptr, 10)));
}

int RunServer(const ServerOptions& options) {
    // Asking for the usage never starts the daemon.
    if (options.help)
        return platform::cmdline::ShowUsage(kServerUsage, true);
    if (!options.error.empty()) {
        std::fprintf(stderr, "VarnoJQ: %s\n", options.error.c_str());
        return platform::cmdline::ShowUsage(kServerUsage);
    }
    if (options.registration) {
        std::printf("VarnoJQ: nothing to register; the systemd unit runs the server\n");
        return 0;
    }
    const std::string data =
        options.dataFolder.empty() ? platform::folders::DataFolder() : options.dataFolder;
    const std::string ini =
        options.iniFolder.empty() ? platform::folders::IniFolder() : options.iniFolder;
    // The engine and the properties library read the station's
    // configuration from the same folders.
    setenv("VARNO_DATA_DIR", data.c_str(), 1);
    setenv("VARNO_INI_DIR", ini.c_str(), 1);
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    std::filesystem::create_directories(data + "/Log", ec);
    std::filesystem::create_directories(ini, ec);

    CInstanceLock lock;
    if (!lock.Acquire(data + "/VarnoJQ.lock")) {
        std::fprintf(stderr, "VarnoJQ: %s (%s)\n", lock.Error().c_str(), data.c_str());
        return 3;
    }
    // Layers must reach the printer in time whatever else the PC does: the
    // server runs above the desktop's programs. Raised before any thread
    // starts, so every thread of the server (the engine's too) inherits it.
    const std::string priorityError = RaisePriority();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The engine reports to the receiver before the dispatcher exists: its
    // events wait in the receiver until the main loop runs.
    CJobDispatcher* handler = nullptr;
    auto receiver =
        platform::events::Receiver::Create([&handler](const platform::events::Event& e) {
            return handler ? handler->Handle(e) : int64_t(0);
        });
    ServerServices services = NeutralServices();
    services.log = FileLog(data + "/Log/VarnoJQ.log");
    services.scene = LightSceneFiles();
    services.alerts = StationAlerts();
    services.materials = StationMaterials();
    auto prompts = std::make_shared<CWindowPrompts>(services.log, receiver);
    services.prompts = prompts;
#ifdef VARNOJQ_HAS_ENGINE
    // The server builds the trays it queued: the slicer reads their models
    // through the light scene graph, and the engine's server-only ways (the
    // material a printing job still needs, told beside its status) are on.
    SetBuildMode(1);
    // Jobs carry their own report settings from here on.
    RegisterReportInfoCalls();
    services.engine = LayerSectionEngine(platform::events::Target(receiver));
    services.engine->SetPrompts(prompts);
    services.preview = JobGlancePreview();
#endif
#ifdef VARNOJQ_HAS_BUS
    // The layers and windows of the operator's desktop go out on the bus
    // while it is up.
    struct PreviewSink {
        std::mutex mutex;
        CJobRosterBus* bus = nullptr;
        // The 3D progress told last (an empty tray: none shown).
        std::tuple<std::string, std::string, double> progress{"", "", -1.0};
    };
    auto previewSink = std::make_shared<PreviewSink>();
    // The 3D progress shows in the operator's preview window as well.
    services.preview = ProgressWindowPreview(
        services.preview,
        [previewSink](const std::string& tray, const std::string& title, double readyMm) {
            std::lock_guard<std::mutex> lock(previewSink->mutex);
            previewSink->progress = {tray, title, readyMm};
            if (previewSink->bus)
                previewSink->bus->SendProgressWindow(tray, title, readyMm);
        });
#endif
    // The station takes the printer model it is set up for: a type chosen
    // for it ("Set Printer...") or the type its printer reported, unless the
    // server was started only to show the job that completed. A server that
    // starts itself again after a job checks it as every start does: the
    // printer may have been changed while the job was printed.
    if (!options.showCompleted || options.restarted)
        CheckMashineVersion(0);
    ServerSettings settings = ServerSettings::Read(data, ini);
    if (options.linkPort >= 0)
        settings.linkPort = options.linkPort;
    settings.showCompleted = options.showCompleted;
    CTestApp app(settings, services);
    CJobDispatcher dispatcher(app);
    auto box = std::make_shared<CReplyBox>();
    dispatcher.SetReplyBox(box);
    handler = &dispatcher;
    prompts->SetStopping([&dispatcher] { return dispatcher.QuitRequested(); });

    services.log->WriteLogStr(std::string("Zuz Erevevu ver. ") + kServerVersion + " is launched",
                              0);
    if (!priorityError.empty())
        services.log->WriteLogStr(priorityError, 0);
    // The engine's questions and messages ([Optional] No Show Message of the
    // machine ini, 0 unless set): on, they go to the server's window; with
    // none attached the engine takes the answer that loses nothing.
    services.engine->SetNoShowMessages(NoShowMessages(settings.MachineIni()));
    std::string error;
    if (!app.Start(&error)) {
        std::fprintf(stderr, "VarnoJQ: %s\n", error.c_str());
        return 1;
    }
    // The update files clients fetch.
    app.WriteSetupList();
    // The job queue link, in full mode only.
    CLinkBridge bridge{platform::events::Target(receiver), box};
    std::unique_ptr<jq::CLinkServer> link;
    if (!settings.restricted) {
        jq::LinkServerSettings ls;
        ls.bindAddress = settings.linkAddress;
        ls.port = settings.linkPort;
        ls.allow = settings.linkAllow;
        ls.version = kServerVersion;
        ls.incomingFolder = settings.JobFolder();
        // The update list, written at start-up, and the files it names.
        ls.updateFolder = data + "/Setup";
        link = std::make_unique<jq::CLinkServer>(ls, bridge, [&services](const std::string& line) {
            services.log->WriteLogStr(line, 1);
        });
        if (link->Start()) {
            link->SetSrvrError(app.ServerError(), int32_t(app.Now()));
            app.SetServerErrorSink([&link, &app](const std::string& text) {
                link->SetSrvrError(text, int32_t(app.Now()));
            });
            app.SetServerStatusSink(
                [&link](const std::string& text) { link->SetSrvrStatus(text); });
            std::printf("link port %d\n", link->Port());
        } else {
            // The queue and the printer do not need the link: the server runs on
            // without it, and the log says why.
            services.log->WriteLogStr("No job queue link: " + link->Error(), 0);
            link.reset();
        }
    }
#ifdef VARNOJQ_HAS_BUS
    // The automation object: on the session bus when a user runs the daemon
    // in the foreground, on the system bus as the system service.
    JobRosterBusOptions busOptions;
    busOptions.systemBus = !options.foreground;
    busOptions.restricted = settings.restricted;
    CJobRosterBus rosterBus(platform::events::Target(receiver), box, busOptions);
    const bool busUp = rosterBus.Start();
    if (busUp) {
        std::printf("bus %s\n", busOptions.systemBus ? "system" : "session");
        prompts->SetBus(&rosterBus);
        app.SetLiveClients([&rosterBus] { return rosterBus.LiveClients(); });
        // Previewed layers go to the server's windows while the bus is up; a
        // preview run keeps the player it started with, so it is cut off here.
        previewSink->bus = &rosterBus;
        // A window that comes while a job is followed in 3D is told of it
        // at once, not only at the build's next step.
        rosterBus.SetWindowAttached([previewSink] {
            std::lock_guard<std::mutex> lock(previewSink->mutex);
            const auto& [tray, title, readyMm] = previewSink->progress;
            if (previewSink->bus && !tray.empty())
                previewSink->bus->SendProgressWindow(tray, title, readyMm);
        });
        services.engine->SetPreviewPlayer([previewSink](const PreviewPicture& picture) {
            std::lock_guard<std::mutex> lock(previewSink->mutex);
            if (previewSink->bus)
                previewSink->bus->SendPreviewLayer(picture);
        });
        // So are the layers print jobs send, while the operator looks.
        services.engine->SetOutgoingPlayer([previewSink](const PreviewPicture& picture) {
            std::lock_guard<std::mutex> lock(previewSink->mutex);
            if (previewSink->bus)
                previewSink->bus->SendOutgoingLayer(picture);
        });
        // The engine's material window shows in the operator's window
        // program, which answers over the bus.
        services.engine->SetEstimateDialogSink(
            [previewSink](uint32_t id, int64_t w, int64_t l, const CEstimateFigures& figures) {
                std::lock_guard<std::mutex> lock(previewSink->mutex);
                if (previewSink->bus)
                    previewSink->bus->SendEstimateDialog(id, w, l, figures);
            });
        rosterBus.SetEstimateAnswers(
            [engine = services.engine](int kind, int64_t a, double b, const std::string& text) {
                engine->EstimateDialogAnswer(kind, a, b, text);
            });
    } else
        services.log->WriteLogStr("No automation object: " + rosterBus.Error(), 0);
#endif
    std::thread watcher(WatchSignals, platform::events::Target(receiver), signals);
    std::printf("ready\n");
    std::fflush(stdout);
    // Jobs left waiting from before start now.
    dispatcher.Handle({jqmsg::kTick, -1, -1, {}});

    auto nextTick = std::chrono::steady_clock::now() + Ms(1000);
    while (!dispatcher.QuitRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            dispatcher.Handle({jqmsg::kTick, -1, -1, {}});
            nextTick = now + Ms(1000);
            continue;
        }
        receiver->WaitAndPump(std::chrono::duration_cast<Ms>(nextTick - now));
    }
    services.log->WriteLogStr("Exit Zuz Erevevu", 0);
#ifdef VARNOJQ_HAS_BUS
    // An engine waiting for the operator's answer is not left waiting by a
    // stop.
    rosterBus.EndQuestions();
#endif
    app.SetClosing(true);
    // Stopped without a question; the job keeps the slice it reached.
    app.StopForExit();
    if (link) {
        // Connections may wait on the main thread while they end: it keeps
        // handling their messages until the last one has gone.
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            link->Stop();
            stopped = true;
        });
        while (!stopped)
            receiver->WaitAndPump(Ms(20));
        stopper.join();
        receiver->Pump();
    }
#ifdef VARNOJQ_HAS_BUS
    // Calls in progress may wait on the main thread while the bus stops.
    {
        services.engine->SetPreviewPlayer({});
        services.engine->SetOutgoingPlayer({});
        services.engine->SetEstimateDialogSink({});
        rosterBus.SetEstimateAnswers({});
        prompts->SetBus(nullptr);
        {
            std::lock_guard<std::mutex> lock(previewSink->mutex);
            previewSink->bus = nullptr;
        }
        rosterBus.SetWindowAttached({});
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            rosterBus.Stop();
            stopped = true;
        });
        while (!stopped)
            receiver->WaitAndPump(Ms(20));
        stopper.join();
        receiver->Pump();
    }
#endif
    app.SaveState();
    app.SetServerErrorSink({});
    app.SetServerStatusSink({});
    receiver->Close();
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    if (app.RestartOnExit() && !g_bStopSignal) {
        services.log->WriteLogStr("Zuz Erevevu restarts", 0);
        return kRestartCode;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const ServerOptions options =
        ServerOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
    const int code = RunServer(options);
    if (code == kRestartCode && options.foreground && !options.service) {
        // Every object of the run is gone (the instance lock with it): the
        // program starts again in this process.
        std::fflush(nullptr);
        // Started again after a job: the completed job stays in view.
        std::vector<char*> again(argv, argv + argc);
        static char kRestarted[] = "--restarted";
        if (!options.restarted)
            again.push_back(kRestarted);
        again.push_back(nullptr);
        execv("/proc/self/exe", again.data());
        std::fprintf(stderr, "VarnoJQ: cannot start again: %s\n", std::strerror(errno));
        return 1;
    }
    return code;
}
