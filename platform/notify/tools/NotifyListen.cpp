// A second program for the notice tests: prints "ready" once it listens, then
// "PrinterChanged <type> <second>" for each notice, and exits after `count`
// notices or after `seconds`.
#include "platform/Notify.h"

#include <QCoreApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt took the user's locale: numbers keep their point in every text.
    std::setlocale(LC_NUMERIC, "C");
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    int seen = 0;
    platform::notify::PrinterChangedListener listener;
    std::string error;
    if (!listener.Start(
            [&](int type, int second) {
                std::printf("PrinterChanged %d %d\n", type, second);
                std::fflush(stdout);
                if (++seen >= count)
                    app.exit(0);
            },
            &error)) {
        std::fprintf(stderr, "notify_listen: %s\n", error.c_str());
        return 2;
    }
    QTimer::singleShot(seconds * 1000, &app, [&] { app.exit(1); });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
