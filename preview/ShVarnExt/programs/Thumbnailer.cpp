// varno-thumbnailer: a model assembly package's picture for file managers.
//
//   varno-thumbnailer -s SIZE IN OUT.png
//
// Writes the package's "preview.bmp" scaled so its longer side is SIZE
// (never enlarged) as a PNG. Exit codes: 0 written (silently); 1 SIZE below
// 32 (the package is not opened, the file manager shows its own icon), or no
// package, no readable preview or an archive refused by its checks (one line
// on stderr, OUT not written); 2 bad arguments.
#include "ShVarnExt/VarnIconHandler.h"
#include "platform/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv) {
    constexpr const char* kUsage = "usage: varno-thumbnailer -s SIZE IN OUT.png\n";
    if (platform::cmdline::AsksForHelp(argc, argv))
        return platform::cmdline::ShowUsage(kUsage, true);
    if (argc != 5 || std::strcmp(argv[1], "-s") != 0)
        return platform::cmdline::ShowUsage(kUsage);
    int size = 0;
    if (!platform::cmdline::ParseInt(argv[2], 1, 65500, size)) {
        std::fprintf(stderr, "varno-thumbnailer: bad size %s\n", argv[2]);
        return platform::cmdline::ShowUsage(kUsage);
    }
    if (size < CVarnIconHandler::kMinIconSize)
        return 1;
    // A file that is not there (or cannot be looked at) is told as such,
    // not as a damaged package.
    struct stat st {};
    if (::stat(argv[3], &st) != 0) {
        std::fprintf(stderr, "varno-thumbnailer: %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    CVarnIconHandler handler;
    handler.Load(argv[3]);
    std::string error;
    if (!handler.Extract(int(size), argv[4], error)) {
        std::fprintf(stderr, "varno-thumbnailer: %s: %s\n", argv[3], error.c_str());
        return 1;
    }
    return 0;
}
