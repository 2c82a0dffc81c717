// VarnoJQ: the job queue server daemon. Runs in the foreground (tests, the
// systemd unit), prints "ready" once the queue is loaded, and stops cleanly on
// SIGTERM or SIGINT, saving the queue.
#include "InstanceLock.h"
#include "JobDispatcher.h"
#include "LinkBridge.h"
#include "ServerOptions.h"
#include "ServerServices.h"
#include "TestApp.h"

#ifdef VARNOJQ_HAS_BUS
#include "JobRosterBus.h"
#endif
#include "platform/Events.h"
#include "platform/Folders.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <thread>

namespace {

using Ms = std::chrono::milliseconds;

// The server's version: logged at start-up and sent by the link's version exchange.
constexpr const char* kServerVersion = "9.2.11.6825";

// Waits for SIGTERM or SIGINT on a thread of its own (the signals are blocked
// everywhere else) and asks the main loop to stop.
void WatchSignals(platform::events::Target target, sigset_t set) {
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
        if (signal == SIGTERM || signal == SIGINT) {
            target.Post({jqmsg::kQuit, 0, 0, {}});
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const ServerOptions options =
        ServerOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::fprintf(stderr, "VarnoJQ: %s\n", options.error.c_str());
        return 2;
    }
    if (options.registration) {
        std::printf("VarnoJQ: nothing to register; the systemd unit runs the server\n");
        return 0;
    }
    const std::string data =
        options.dataFolder.empty() ? platform::folders::DataFolder() : options.dataFolder;
    const std::string ini =
        options.iniFolder.empty() ? platform::folders::IniFolder() : options.iniFolder;
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    std::filesystem::create_directories(data + "/Log", ec);

    CInstanceLock lock;
    if (!lock.Acquire(data + "/VarnoJQ.lock")) {
        std::fprintf(stderr, "VarnoJQ: %s (%s)\n", lock.Error().c_str(), data.c_str());
        return 3;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ServerServices services = NeutralServices();
    services.log = FileLog(data + "/Log/VarnoJQ.log");
    services.scene = LightSceneFiles();
    ServerSettings settings = ServerSettings::Read(data, ini);
    if (options.linkPort >= 0)
        settings.linkPort = options.linkPort;
    CTestApp app(settings, services);
    CJobDispatcher dispatcher(app);
    auto box = std::make_shared<CReplyBox>();
    dispatcher.SetReplyBox(box);
    auto receiver = platform::events::Receiver::Create(
        [&dispatcher](const platform::events::Event& e) { return dispatcher.Handle(e); });

    services.log->WriteLogStr(std::string("Zuz Erevevu ver. ") + kServerVersion + " is launched",
                              0);
    std::string error;
    if (!app.Start(&error)) {
        std::fprintf(stderr, "VarnoJQ: %s\n", error.c_str());
        return 1;
    }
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
        link = std::make_unique<jq::CLinkServer>(ls, bridge, [&services](const std::string& line) {
            services.log->WriteLogStr(line, 1);
        });
        if (link->Start()) {
            link->SetSrvrError(app.ServerError(), int32_t(app.Now()));
            std::printf("link port %d\n", link->Port());
        } else {
            // As the design: the server runs on without the link.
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
    if (busUp)
        std::printf("bus %s\n", busOptions.systemBus ? "system" : "session");
    else
        services.log->WriteLogStr("No automation object: " + rosterBus.Error(), 0);
#endif
    std::thread watcher(WatchSignals, platform::events::Target(receiver), signals);
    std::printf("ready\n");
    std::fflush(stdout);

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
    app.SetClosing(true);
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
    receiver->Close();
    // A stop asked for over the bus leaves the signal watcher waiting: wake it
    // (a watcher that has already returned ignores this).
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    return 0;
}
