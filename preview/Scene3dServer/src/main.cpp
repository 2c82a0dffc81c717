// Scene3dServer: the job preview as a session service, for programs that
// have no 3D toolkit of their own. Bus name "org.varno.Scene3dServer",
// object "/TrdViewCom", interface "org.varno.ITrdViewCom".
//
//   Scene3dServer [--foreground] [-RegServer | -UnregServer]
//
// Where the session has a display (and the window library is built) the
// preview's window is shown by ShowTray; elsewhere the preview draws into
// picture files only.
// --foreground prints "ready" once the name is owned (D-Bus activation and
// the systemd user unit start it without). "RegServer" and "UnregServer"
// (after '-' or '/', any letter case) are accepted and end: the service and
// unit files are installed with the program; any other argument is refused
// with the usage (exit 2). The server ends 5 s after its
// last caller left the bus, or at Exit. Exit codes: 0 ended, 1 the bus or
// the name cannot be had.
#include "TrdViewCom.h"

#include "JobGlance/JobGlance.h"
#include "JobGlance/JobGlanceWindows.h"
#include "platform/CommandLine.h"

#ifdef SCENE3D_WINDOWS
#include "JobGlanceUi/JobGlanceUi.h"
#ifdef SCENE3D_DIALOGS
#include "OutsideDialogs.h"
#endif

#include <QApplication>
#endif
#ifdef SCENE3D_XCB
#include <xcb/xcb.h>
#endif
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace scene3d_server {

constexpr const char* kService = "org.varno.Scene3dServer";
constexpr const char* kPath = "/TrdViewCom";
constexpr int kQuietMs = 5000;

bool IsSwitch(const char* arg, const char* name) {
    return (arg[0] == '-' || arg[0] == '/') && strcasecmp(arg + 1, name) == 0;
}

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// An X display named by DISPLAY that refuses us (gone, or not ours) would
// end the process inside the window toolkit's start: it is tried first.
bool CanReachX11Display() {
#ifdef SCENE3D_XCB
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reached = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return reached;
#else
    return true;
#endif
}

// Whether the preview window can be shown; a named display that cannot be
// reached is told on stderr, and the service goes on without the window.
bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool x11 = IsSet("QT_QPA_PLATFORM") ? std::strncmp(platform, "xcb", 3) == 0
                                              : !IsSet("WAYLAND_DISPLAY");
    if (!x11)
        return true;
    if (!IsSet("DISPLAY"))
        return false;
    if (CanReachX11Display())
        return true;
    std::fprintf(stderr,
                 "Scene3dServer: the display %s cannot be reached; the preview window is not "
                 "shown\n",
                 std::getenv("DISPLAY"));
    return false;
}

int Serve(bool foreground) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "Scene3dServer: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    CTrdViewCom object(bus, kQuietMs);
    QObject::connect(&object, &CTrdViewCom::Finished, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    // A server whose bus went away can never be called again.
    bus.connect(QString(), "/org/freedesktop/DBus/Local", "org.freedesktop.DBus.Local",
                "Disconnected", &object, SIGNAL(Finished()));
    if (!bus.registerObject(kPath, &object,
                            QDBusConnection::ExportAllSlots |
                                QDBusConnection::ExportScriptableSignals)) {
        std::fprintf(stderr, "Scene3dServer: the object cannot be served\n");
        return 1;
    }
    if (!bus.registerService(kService)) {
        std::fprintf(stderr, "Scene3dServer: the name %s cannot be had: %s\n", kService,
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    if (foreground) {
        std::printf("ready\n");
        std::fflush(stdout);
    }
    const int code = QCoreApplication::exec();
    bus.unregisterService(kService);
    // The preview's windows go while the application they belong to lives.
    if (jobglance::GetWindows())
        jobglance::Exit();
    return code;
}

} // namespace scene3d_server

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: Scene3dServer [--foreground] [-RegServer | -UnregServer]\n";
    // Asking for the usage never starts the service.
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    bool foreground = false;
    for (int i = 1; i < argc; ++i) {
        if (scene3d_server::IsSwitch(argv[i], "RegServer") ||
            scene3d_server::IsSwitch(argv[i], "UnregServer"))
            return 0;
        if (std::strcmp(argv[i], "--foreground") == 0)
            foreground = true;
        else
            return platform::cmdline::ShowUsage(kUsage);
    }
#ifdef SCENE3D_WINDOWS
    // The preview window needs a display; a session without one (a service
    // started on a headless station) serves the preview's pictures only.
    if (scene3d_server::HasDisplay()) {
        QApplication app(argc, argv);
        // Qt took the user's locale: numbers keep their point in every text.
        std::setlocale(LC_NUMERIC, "C");
        jobglanceui::RegisterWindows();
#ifdef SCENE3D_DIALOGS
        scene3d_server::RegisterOutsideDialogs();
#endif
        return scene3d_server::Serve(foreground);
    }
#endif
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    return scene3d_server::Serve(foreground);
}
