// VarnoJQUi: the job queue server's window in the operator's desktop session.
// It shows and drives the queue of the server (VarnoJQ) over its automation
// object: the session bus's server by default, the system service's with
// --system.
// --updates offers the installed updates in the about box.
//   VarnoJQUi [--system] [--updates] [--screenshot FILE]
#include "VarnoJQUi/BusQueueSource.h"
#include "VarnoJQUi/JLFrame.h"
#include "VarnoJQUi/LoadDlg.h"

#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kVersion = "9.2.11.6825";
}

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: VarnoJQUi [--system] [--updates] [--screenshot FILE]\n";
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    bool systemBus = false;
    bool updates = false;
    QString screenshot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--system") == 0) {
            systemBus = true;
        } else if (std::strcmp(argv[i], "--updates") == 0) {
            updates = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            return platform::cmdline::ShowUsage(kUsage);
        }
    }
    QApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    // The station is the server's, whoever runs the window: its folders are
    // taken before the start-up picture reads the station's printer.
    CBusQueueSource source(systemBus);
    if (!source.AdoptServerStation())
        std::fprintf(stderr, "VarnoJQUi: the server does not name its station; the printer "
                             "dialogs show this user's own\n");
    // The start-up picture while the server's queue is read.
    CLoadDlg load(CLoadDlg::StationFamily(), CLoadDlg::StationModel(), kVersion);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
    JLFrameOptions options;
    options.iniFile = platform::folders::IniFolder() + "/VxStudio.ini";
    options.version = kVersion;
    options.showUpdates = updates;
    // The consumption columns show one figure for each model material the
    // station's printer takes.
    options.materials = GetNumofMaterialsSupported(GetMashineVer());
    CJLFrame frame(source, source.IsRestricted(), options);
    if (!frame.Sync())
        std::fprintf(stderr, "VarnoJQUi: %s\n", source.Error().c_str());
    // With an icon in the notification area, closing the window only hides it.
    app.setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());
    frame.resize(900, 700);
    frame.show();
    load.close();
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(500, &frame, [&] {
            frame.grab().save(screenshot);
            app.quit();
        });
    }
    return app.exec();
}
