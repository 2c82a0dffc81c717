// StationName [--print] [--copy] [--screenshot FILE]
//
// Shows the name this computer is known by on the network. --print prints it
// and ends without a window; --copy presses "Copy to clipboard" at start;
// --screenshot saves the dialog as a PNG picture and ends. Exit code 0; 1
// when the name cannot be read (--print) or the picture cannot be saved; 2
// for an unknown argument.
#include "StationNameDlg.h"
#include "platform/CommandLine.h"

#include <QApplication>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: StationName [--print] [--copy] [--screenshot FILE]\n";
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    bool print = false, copy = false;
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print") == 0)
            print = true;
        else if (std::strcmp(argv[i], "--copy") == 0)
            copy = true;
        else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = argv[++i];
        else {
            return platform::cmdline::ShowUsage(kUsage);
        }
    }
    const std::optional<QString> name = stationname::HostName();
    if (print) {
        if (!name) {
            std::fprintf(stderr, "%s\n", stationname::kNoNameText);
            return 1;
        }
        std::printf("%s\n", name->toLocal8Bit().constData());
        return 0;
    }

    QApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    if (!screenshot) {
        stationname::RunStationNameDialog(name, copy);
        return 0;
    }
    // The picture is of the dialog alone, whatever the name.
    stationname::StationNameDlg dialog(name);
    if (copy)
        dialog.OnCopy();
    dialog.show();
    int code = 1;
    QTimer::singleShot(0, &dialog, [&] {
        code = dialog.grab().save(QString::fromLocal8Bit(screenshot), "PNG") ? 0 : 1;
        if (code != 0)
            std::fprintf(stderr, "StationName: %s cannot be written\n", screenshot);
        dialog.done(0);
    });
    app.exec();
    return code;
}
