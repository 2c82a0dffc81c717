#include "StopServices.h"

#include "platform/Process.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace cfgmigrate {
namespace {

// The running programs of `names` that belong to the installation: every
// one for the machine's own, only those started from below `root` for an
// installation into another root (a program of another user, whose file
// cannot be read, is not known to be the root's).
std::vector<platform::process::Running> RunningOf(const std::vector<std::string>& names,
                                                  const std::string& root) {
    auto running = platform::process::FindAllRunning(names);
    if (root.empty())
        return running;
    const std::string below = root.back() == '/' ? root : root + "/";
    std::erase_if(running, [&](const platform::process::Running& r) {
        std::error_code ec;
        const auto exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(r.pid) + "/exe", ec);
        return ec || exe.string().rfind(below, 0) != 0;
    });
    return running;
}

// Asks one server's automation object to exit. A server that is not on the
// bus is no failure: its process, if any, is what is waited for.
void AskToExit(QDBusConnection& bus, const char* service, const char* path, const char* iface) {
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, "Exit");
    // The bus would start a server that does not run (its activation file)
    // only to stop it again.
    call.setAutoStartService(false);
    bus.call(call, QDBus::Block, 5000);
}

// Waits until no user of the station runs the tray application, naming each
// user and program once as it is found; false when one still runs at the
// deadline.
bool WaitForUsersPrograms(std::chrono::steady_clock::time_point deadline, const std::string& root) {
    std::set<std::pair<std::string, std::string>> named;
    for (;;) {
        const auto running = RunningOf({"VxStudio"}, root);
        if (running.empty())
            return true;
        for (const auto& r : running) {
            if (named.insert({r.user, r.name}).second) {
                std::printf("waiting for %s to close %s\n", r.user.c_str(), r.name.c_str());
                std::fflush(stdout);
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::printf("%s has not closed %s\n", running.front().user.c_str(),
                        running.front().name.c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

int StopServices(const StopOptions& options) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSec);
    // A tray document open while its libraries are replaced would be lost:
    // its user is given the time to save and close it.
    if (!options.force && !WaitForUsersPrograms(deadline, options.root))
        return 4;
    if (options.root.empty()) {
        int argc = 1;
        char name[] = "CfgMigrate";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        // Qt took the user's locale: numbers keep their point in every text.
        std::setlocale(LC_NUMERIC, "C");
        QDBusConnection bus =
            options.session ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
        AskToExit(bus, "org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRoster");
        AskToExit(bus, "org.varno.LocalJQ", "/LoclJQn", "org.varno.ILoclJQn");
    }
    // A server the bus did not reach (one on another user's session bus)
    // is asked to end by its signal, on which it saves its jobs and exits,
    // once the servers that were reached had a moment to end by themselves.
    const auto now = std::chrono::steady_clock::now();
    const auto signalAt = now + std::min<std::chrono::steady_clock::duration>(
                                    std::chrono::seconds(5), (deadline - now) / 2);
    bool signalled = false;
    for (;;) {
        const auto running = RunningOf({"VarnoJQ", "LocalJQ"}, options.root);
        if (running.empty()) {
            std::printf("stopped\n");
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::printf("still running %s\n", running.front().name.c_str());
            return 4;
        }
        if (!signalled && std::chrono::steady_clock::now() >= signalAt) {
            signalled = true;
            for (const auto& r : running) {
                std::printf("ending %s of %s\n", r.name.c_str(), r.user.c_str());
                std::fflush(stdout);
                kill(r.pid, SIGTERM);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace cfgmigrate
