// varno-fileinfo: what a file manager tells of a model assembly package.
//
//   varno-fileinfo FILE
//
// Prints four lines: "Type: Varno Studio Files", "Parent Materials: TEXT",
// "Date Modified: DATE" (the user's locale) and "Size N.N KB". Exit codes:
// 0 printed; 1 the file cannot be read or is no package (one line on
// stderr); 2 bad arguments.
#include "ShVarnExt/VarnInfoShlExt.h"
#include "platform/CommandLine.h"

#include <clocale>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: varno-fileinfo FILE\n";
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0'))
        return platform::cmdline::ShowUsage(kUsage);
    // Dates as the user reads them; every other category stays "C".
    std::setlocale(LC_TIME, "");
    CVarnInfoShlExt info;
    info.Load(argv[1]);
    std::string tip, error;
    if (!info.GetInfoTip(tip, error)) {
        std::fprintf(stderr, "varno-fileinfo: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::printf("%s\n", tip.c_str());
    return 0;
}
