// zmu_tool read FILE [--sign TEXT]
//   Prints a unit's sections as key=value lines and its cell counts per value.
// zmu_tool list [--root DIR] MODE MATERIALS...
//   Prints a list of mixes as the database server returns it, one entry a
//   line, the line breaks inside an entry written as "\n". MODE is the list
//   form: 4 names, 5 described, 3 extended, 7 extended with substitutes.
// A bad file or list: one line naming it and the reason, exit 2.
#include "UnitDescription.h"
#include "ZMManager/IZMManager.h"
#include "ZMManager/ZMUnitFile.h"
#include "platform/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage("usage: zmu_tool read FILE [--sign TEXT]\n"
                                        "       zmu_tool list [--root DIR] MODE MATERIALS...\n",
                                        asked);
}

int Read(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--sign") == 0))
        return Usage();
    const std::string path = argv[2];
    ZMUnitReadOptions options;
    if (argc == 5)
        options.signingText = argv[4];
    ZMUnitRecord unit;
    std::vector<uint8_t> cells;
    ZMUnitReadInfo info;
    if (!ReadUnitFile(path, unit, &cells, options, &info)) {
        std::fprintf(stderr, "zmu_tool: %s: %s\n", path.c_str(), info.error.c_str());
        return 2;
    }
    const std::string title = std::filesystem::path(path).filename().string();
    std::fputs(zm::DescribeUnit(title, unit, &cells, info, argc == 5).c_str(), stdout);
    return 0;
}

int List(int argc, char** argv) {
    int at = 2;
    std::string root;
    if (argc > at + 1 && std::strcmp(argv[at], "--root") == 0) {
        root = argv[at + 1];
        at += 2;
    }
    if (argc < at + 2)
        return Usage();
    int mode = 0;
    if (!platform::cmdline::ParseInt(argv[at], 0, 7, mode))
        return Usage();
    std::vector<std::string> names(argv + at + 1, argv + argc);
    std::unique_ptr<IZMManager> zm(root.empty() ? CreateZMManager() : CreateZMManagerAt(root));
    std::vector<std::string> list;
    ZMResult r = kZMInvalidArg;
    const bool pair = names.size() == 2;
    switch (mode) {
    case 4:
        r = pair ? zm->GetZentileMaterials(names[0], names[1], list)
                 : zm->GetZentileMaterials3(names, list);
        break;
    case 5:
        r = pair ? zm->GetZentileMaterialsEx(names[0], names[1], list)
                 : zm->GetZentileMaterialsEx3(names, list);
        break;
    case 3:
    case 7:
        r = pair ? zm->GetZentileMaterialsApp(names[0], names[1], list, mode == 7)
                 : zm->GetZentileMaterialsAppEx(names, list, mode == 7);
        break;
    default:
        return Usage();
    }
    if (r != kZMOk) {
        std::fprintf(stderr, "zmu_tool: %s: no list (result %d)\n",
                     root.empty() ? "database" : root.c_str(), r);
        return 2;
    }
    for (std::string entry : list) {
        for (std::size_t p = 0; (p = entry.find('\n', p)) != std::string::npos; p += 2)
            entry.replace(p, 1, "\\n");
        std::printf("%s\n", entry.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    if (argc >= 2 && std::strcmp(argv[1], "read") == 0)
        return Read(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0)
        return List(argc, argv);
    return Usage();
}
