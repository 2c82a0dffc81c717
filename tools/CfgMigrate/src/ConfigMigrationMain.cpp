// cfgmigrate: the configuration migration program of an installation. Started
// by CfgMigrate migrate with "INSTALLDIR,MEAN,TYPE" (its default
// configuration is INSTALLDIR/share/varno/Config), or by the build engine
// with "/UpgradeParams TYPE" when the printer reports another machine type
// (the default configuration of the installation this program belongs to).
// The station is the data folder (VARNO_DATA_DIR): its "Config" folder gets
// what the default configuration has and it lacks. Exit 0 done, 2 usage, 4
// failed.
#include "ConfigMerge.h"

#include "platform/CommandLine.h"
#include "platform/Folders.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

int Usage(bool asked = false) {
    return platform::cmdline::ShowUsage("usage: cfgmigrate INSTALLDIR,MEAN,TYPE\n"
                                        "       cfgmigrate /UpgradeParams TYPE\n",
                                        asked);
}

} // namespace

int main(int argc, char** argv) {
    if (platform::cmdline::AsksForHelp(argc, argv))
        return Usage(true);
    fs::path install;
    if (argc == 2) {
        const std::string arg = argv[1];
        const std::size_t comma = arg.find(',');
        if (comma == std::string::npos || comma == 0)
            return Usage();
        install = arg.substr(0, comma);
    } else if (argc == 3 && std::string(argv[1]) == "/UpgradeParams") {
        std::error_code ec;
        install = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
    } else {
        return Usage();
    }
    const fs::path defaults = install / "share/varno/Config";
    const fs::path config = fs::path(platform::folders::DataFolder()) / "Config";
    const auto failed = cfgmigrate::MergeConfiguration(defaults.string(), config.string(),
                                                       [](const std::string& line) {
                                                           std::printf("%s\n", line.c_str());
                                                           std::fflush(stdout);
                                                       });
    if (failed) {
        std::fprintf(stderr, "cfgmigrate: %s: %s\n", failed->file.c_str(), failed->reason.c_str());
        return 4;
    }
    return 0;
}
