// VxStudio [--data DIR] [--ini DIR] [--session|--system] [FILE] [-edit FILE -jobID N]
//          [-slc FILE] [-Automation]
//
// The tray application. The job queue server is reached on the system bus
// unless --session; the program serves its automation object on the session
// bus; started with -Automation (or -Embedding), as the session bus starts
// it for a caller of that object, it serves it without a window. Exit codes: 0 after a normal exit,
// 1 for a wrong command line or a start-up that failed.
#include "StudioApp.h"
#include "platform/CommandLine.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <strings.h>

namespace vxstudio_main {

constexpr const char* kUsage =
    "usage: VxStudio [--data DIR] [--ini DIR] [--session|--system] [FILE] "
    "[-edit FILE -jobID N] [-slc FILE] [-Automation]\n";

bool Parse(int argc, char** argv, StudioOptions& o) {
    for (int i = 0; i < argc; ++i)
        o.args.push_back(argv[i]);
    for (int i = 1; i < argc; ++i) {
        const std::string w = argv[i];
        if (w == "--data" || w == "--ini") {
            if (i + 1 >= argc)
                return false;
            setenv(w == "--data" ? "VARNO_DATA_DIR" : "VARNO_INI_DIR", argv[++i], 1);
        } else if (w == "--session") {
            o.sessionBus = true;
        } else if (w == "--system") {
            o.sessionBus = false;
        } else if (w.rfind("--", 0) == 0) {
            return false;
        } else if (w.size() > 1 && w[0] == '-' &&
                   (strcasecmp(w.c_str() + 1, "Embedding") == 0 ||
                    strcasecmp(w.c_str() + 1, "Automation") == 0)) {
            // Started for a caller of its automation object (the session
            // bus starts it so): no window, no tray.
            o.automation = true;
            o.showWindow = false;
        } else {
            const bool flag = w.size() > 1 && w[0] == '-';
            o.command.ParseParam(flag ? argv[i] + 1 : argv[i], flag, i + 1 == argc);
        }
    }
    return !o.command.m_bInvalid;
}

} // namespace vxstudio_main

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(vxstudio_main::kUsage, true);
    // No registry and no document server: registering or unregistering ends
    // at once (the tree installs the bus activation file).
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && (strcasecmp(argv[i] + 1, "UnregServer") == 0 ||
                                  strncasecmp(argv[i] + 1, "RegServer", 9) == 0))
            return 0;
    StudioOptions options;
    // A wrong command line exits 1, as the callers of the tray application know it.
    if (!vxstudio_main::Parse(argc, argv, options))
        return platform::cmdline::ShowUsage(vxstudio_main::kUsage, false, 1);
    // Memory goes back to the system when a tray is closed. Large blocks (a
    // model's mesh, its preparation, a view's lists) come straight from it
    // and return when freed; the rest shares one heap, which the close
    // trims. With the C library's own choices the work of the threads
    // (reading, preparing, drawing a model on every core) leaves a heap a
    // thread whose free top is never given back.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_ARENA_MAX, 1);
    QApplication qapp(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("VxStudio");
    CVarnoStudioApp app(std::move(options));
    if (!app.InitInstance()) {
        app.ExitInstance();
        return 1;
    }
    const int code = QApplication::exec();
    app.ExitInstance();
    return code;
}
