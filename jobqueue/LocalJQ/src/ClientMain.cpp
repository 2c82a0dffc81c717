// LocalJQ: the job queue client daemon of a workstation without a printer.
// It keeps the link to the printer PC's job queue server, serves the
// automation object ILoclJQn on the session bus, prints "ready" once it owns
// its bus name and has loaded the jobs held from before, then one line an
// event, and stops cleanly on SIGTERM or SIGINT.
#include "ClientCore.h"
#include "ClientOptions.h"
#include "ClientSettings.h"
#include "LoclJQnBus.h"
#include "StationRecords.h"
#include "TaskQueue.h"
#include "platform/CommandLine.h"

#include "InstanceLock.h"
#include "JobGlance/JobGlance.h"
#include "VxBuildProperies/DialogProvider.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/ReportInfo.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/Folders.h"
#include "platform/Notify.h"
#include "platform/Profile.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <pthread.h>
#include <thread>
#include <vector>

namespace client_main {

// The client's version, sent by the link's version exchange.
constexpr const char* kClientVersion = "9.2.11.6825";
// How often the client reads the server's queue.
constexpr std::chrono::milliseconds kPollPeriod{4000};

void PrintLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The client's log: dated lines in the station's Log folder, as the
// server's daemon keeps its own, and on standard error.
void WriteLog(const std::string& path, const std::string& line) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &tm);
    const std::string text = std::string(stamp) + " " + line;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", text.c_str());
        std::fclose(f);
    }
}

// Waits for SIGTERM or SIGINT on a thread of its own (the signals are
// blocked everywhere else); SIGUSR1 ends the watch.
void WatchSignals(CTaskQueue* tasks, sigset_t set) {
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
        if (signal == SIGUSR1)
            return;
        if (signal == SIGTERM || signal == SIGINT)
            tasks->Quit();
    }
}

// A tray and its models packed by the job preview library.
bool PackTray(const std::string& tray, const std::string& pack, std::string& error) {
    const bool ok = jobglance::OpenDocumentFile(tray.c_str(), nullptr) &&
                    jobglance::PackModel(pack.c_str()) == 1;
    jobglance::CloseAllDocuments();
    if (!ok)
        error = "can't pack";
    return ok;
}

// A packed job unpacked by the job preview library for editing.
bool UnpackTray(const std::string& pack, const std::string& folder, std::string& tray) {
    char path[4096] = {};
    if (jobglance::UnPackModel(pack.c_str(), folder.c_str(), path) != 1)
        return false;
    tray = path;
    return !tray.empty();
}

// The station's printer is none: the properties library and the tray
// application see the no-printer mode too.
void WriteNoPrinter() {
    std::error_code ec;
    std::filesystem::create_directories(platform::folders::DataFolder() + "/Config", ec);
    std::string machineIni;
    platform::profile::WriteString(VarnoIniFileName(machineIni), "Port", "IP_ADDRESS", "UNKNOWN");
}

// The printer's current materials become the station's: the tray
// application compares them before and after it reads the build options.
void TakeCurrentMaterials(const std::string& resin, const std::string& support) {
    if (!resin.empty()) {
        char current[101] = {};
        GetCurrentResin(current, int(sizeof current));
        if (resin != current)
            WriteCurrentResin(resin.c_str());
    }
    if (!support.empty())
        WriteCurrentSupport(support.c_str());
}

int RunClient(const ClientOptions& options) {
    // Asking for the usage never starts the client.
    if (options.help)
        return platform::cmdline::ShowUsage(kClientUsage, true);
    if (!options.error.empty()) {
        std::fprintf(stderr, "LocalJQ: %s\n", options.error.c_str());
        return platform::cmdline::ShowUsage(kClientUsage);
    }
    // A wrong server is refused before anything is made on disk.
    if (ClientSettings probe; !options.server.empty() && !probe.TakeServer(options.server)) {
        std::fprintf(stderr, "LocalJQ: --server needs HOST or HOST:PORT\n");
        return platform::cmdline::ShowUsage(kClientUsage);
    }
    if (options.registration) {
        std::printf("LocalJQ: nothing to register; the user unit and the bus start the client\n");
        return 0;
    }
    const std::string data =
        options.dataFolder.empty() ? platform::folders::DataFolder() : options.dataFolder;
    const std::string ini =
        options.iniFolder.empty() ? platform::folders::IniFolder() : options.iniFolder;
    // The properties library and the preview read the same folders.
    setenv("VARNO_DATA_DIR", data.c_str(), 1);
    setenv("VARNO_INI_DIR", ini.c_str(), 1);
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    ClientSettings settings = ClientSettings::Read(data, ini);
    if (!options.server.empty() && !settings.TakeServer(options.server)) {
        std::fprintf(stderr, "LocalJQ: --server needs HOST or HOST:PORT\n");
        return platform::cmdline::ShowUsage(kClientUsage);
    }
    if (settings.IsDemoOnly())
        WriteNoPrinter();
    CInstanceLock lock;
    if (!lock.Acquire(data + "/LocalJQ.lock")) {
        std::fprintf(stderr, "LocalJQ: another client runs for this user (%s)\n", data.c_str());
        return 3;
    }
    // A machine type chosen for the station is applied before the printer
    // is asked for its record.
    station_records::FollowPrinter(true);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CTaskQueue tasks;
    // The window program hears of events through the bus's signals, the
    // desktop through the station's alerts and sounds.
    CLoclJQnBus* window = nullptr;
    ClientHooks hooks;
    hooks.print = PrintLine;
    hooks.pack = PackTray;
    hooks.unpack = UnpackTray;
    hooks.sound = [](const std::string& wave) { PlaySounfFile(wave.c_str()); };
    // The window program shows the alerts on the user's desktop; without
    // it the station's own road does (the desktop's notifications). An
    // alert that stays until its cause is over is kept to be taken away.
    // Both run on the bus thread, which owns the process's bus connections.
    auto lasting = std::make_shared<std::map<std::string, void*>>();
    hooks.alert = [&window, lasting](const std::string& text, int ms) {
        if (!window)
            return;
        CLoclJQnBus* bus = window;
        window->Post([bus, lasting, text, ms] {
            if (bus->WindowOnBus())
                return bus->SignalAlert(text, ms);
            void* shown =
                SetDesktopAlert(nullptr, text.c_str(), "", ms < 0 ? "dialog-error" : nullptr, ms);
            if (shown && ms < 0)
                (*lasting)[text] = shown;
        });
    };
    hooks.alertGone = [&window, lasting](const std::string& text) {
        if (!window)
            return;
        CLoclJQnBus* bus = window;
        window->Post([bus, lasting, text] {
            if (const auto it = lasting->find(text); it != lasting->end()) {
                platform::notify::CloseDesktopNotification(uint32_t(uintptr_t(it->second)));
                lasting->erase(it);
            }
            bus->SignalWindow("AlertGone", &text);
        });
    };
    hooks.log = [log = data + "/Log/LocalJQ.log"](const std::string& line) { WriteLog(log, line); };
    // A text the user is to see is logged too: without the window program
    // on the desktop the log is where it stays.
    hooks.showError = [&window](const std::string& text) {
        PrintLine("message " + text);
        if (window)
            window->SignalWindow("ShowError", &text);
    };
    hooks.listsChanged = [&window] {
        if (window)
            window->SignalWindow("QueueChanged");
    };
    hooks.transfer = [&window](const std::string& title, double done) {
        if (window)
            window->SignalTransfer(title, done);
    };
    hooks.noPrinter = WriteNoPrinter;
    hooks.currentMaterials = TakeCurrentMaterials;
    hooks.stationContainers = [](int& count, uint32_t& cartridge, uint32_t& waste) {
        Machine_Var machine{};
        GetMainFrameVar(nullptr, &machine);
        count = IsZMMachine(machine.PrinterType, false) ? 4 : 3;
        if (machine.fCartridgeFullWeight >= 1)
            cartridge = uint32_t(machine.fCartridgeFullWeight);
        if (machine.fWasteFullWeight >= 1)
            waste = uint32_t(machine.fWasteFullWeight);
    };
    hooks.choosePrinter = [&window] {
        if (window)
            window->OfferPrinterChoice();
    };
    CClientCore core(settings, kClientVersion, hooks);
    core.Load();
    CLoclJQnBus bus(core, tasks, settings.hideGui);
    if (!bus.Start()) {
        std::fprintf(stderr, "LocalJQ: %s\n", bus.Error().c_str());
        return 1;
    }
    window = &bus;
    std::thread watcher(WatchSignals, &tasks, signals);
    PrintLine("ready");
    // The quiet connect of the start-up (held jobs go out with it), then
    // the printer's machine record and materials.
    core.StartUp();
    // A station without a link is asked for its printer.
    if (!core.Snap()->connected)
        core.OfferPrinterChoice();
    auto nextPoll = std::chrono::steady_clock::now() + kPollPeriod;
    // The broken-link alert is due at its own time, between two polls.
    auto wake = [&] {
        const auto due = core.BrokenAlertDue();
        return due ? std::min(nextPoll, *due) : nextPoll;
    };
    while (tasks.RunUntil(core, wake())) {
        if (std::chrono::steady_clock::now() >= nextPoll) {
            core.Poll();
            nextPoll = std::chrono::steady_clock::now() + kPollPeriod;
        }
        core.CheckBroken();
    }
    // Callers waiting for an answer get one before the bus goes.
    tasks.Drain(core);
    window = nullptr;
    bus.Stop();
    tasks.Drain(core);
    core.Stop();
    pthread_kill(watcher.native_handle(), SIGUSR1);
    watcher.join();
    return 0;
}

} // namespace client_main

int main(int argc, char** argv) {
    return client_main::RunClient(
        ClientOptions::Parse(std::vector<std::string>(argv + 1, argv + argc)));
}
