#include "StopServices.h"

#include "platform/Process.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <cstdio>
#include <thread>

namespace cfgmigrate {
namespace {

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

} // namespace

int StopServices(const StopOptions& options) {
    if (!options.force) {
        if (const auto running = platform::process::FindRunning({"VxStudio"})) {
            std::printf("running %s\n", running->c_str());
            return 4;
        }
    }
    {
        int argc = 1;
        char name[] = "CfgMigrate";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QDBusConnection bus =
            options.session ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
        AskToExit(bus, "org.varno.VarnoJQ", "/JobRoster", "org.varno.IJobRoster");
        AskToExit(bus, "org.varno.LocalJQ", "/LoclJQn", "org.varno.ILoclJQn");
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSec);
    for (;;) {
        const auto running = platform::process::FindRunning({"VarnoJQ", "LocalJQ"});
        if (!running) {
            std::printf("stopped\n");
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::printf("still running %s\n", running->c_str());
            return 4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace cfgmigrate
