// LocalJQUi: the job queue client's window in the user's desktop session.
// It shows and drives the queue of the client daemon (LocalJQ) on the
// session bus; it starts hidden unless --show is given (the daemon, the
// tray icon and the menu bring it up). It owns "org.varno.LocalJQUi" on the
// bus, so that the bus starts it when the daemon asks for a window and
// only one runs.
//   LocalJQUi [--show] [--screenshot FILE]
#include "LocalJQUi/ClientFrame.h"
#include "VarnoJQUi/JqPrompts.h"
#include "VxBuildProperies/PrinterExports.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {
constexpr const char* kVersion = "9.2.11.6825";
constexpr const char* kBusName = "org.varno.LocalJQUi";

// A window needs a display: an X or Wayland session, or a Qt platform named
// by the caller (offscreen in tests).
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}
} // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: LocalJQUi [--show] [--screenshot FILE]\n";
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    bool show = false;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show") == 0) {
            show = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            return platform::cmdline::ShowUsage(kUsage);
        }
    }
    if (!HasDisplay()) {
        std::fprintf(stderr, "LocalJQUi: no display: the window needs the user's desktop "
                             "session (DISPLAY or WAYLAND_DISPLAY)\n");
        return 1;
    }
    QApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    // Closing the window hides it; the program ends with the client.
    app.setQuitOnLastWindowClosed(false);
    const std::string ini = platform::folders::IniFolder() + "/VxStudio.ini";
    ClientFrameOptions options;
    const passwd* pw = getpwuid(getuid());
    options.userName = pw ? pw->pw_name : "";
    options.showAll = platform::profile::GetInt(ini, "JobManager", "Show All", 0) != 0;
    options.hideGui = platform::profile::GetInt(ini, "JobManager", "Hide GUI", 1) != 0;
    const int code = GetLastPrinterType();
    options.materials = GetNumofMaterialsSupported(code);
    options.showModes = !IsSorel(code) || code == 2010;
    char model[256] = {};
    GetMashineType(model, -1, true, true);
    options.model = model;
    options.version = kVersion;
    CClientBus bus(QDBusConnection::sessionBus());
    auto prompts = DialogPrompts(nullptr);
    CClientFrame frame(bus, *prompts, options);
    // The name is taken once the frame follows the daemon's signals: a
    // caller that had the bus start the window signals it right after.
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected() && !session.registerService(kBusName)) {
        std::fprintf(stderr, "LocalJQUi: another window of the job queue client runs\n");
        return 3;
    }
    if (!frame.Sync())
        std::fprintf(stderr, "LocalJQUi: %s\n", bus.Error().c_str());
    if (show || !screenshot.isEmpty())
        frame.show();
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(500, &frame, [&] {
            frame.grab().save(screenshot);
            app.quit();
        });
    }
    return app.exec();
}
