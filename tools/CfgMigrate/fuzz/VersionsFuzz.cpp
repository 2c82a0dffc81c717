// What CfgMigrate reads from outside: the printer software version an
// operator types and the version texts of the installation, read and
// compared; the backup's machine ini and a model's configuration file, read
// as the station holds them.
#include "FuzzInput.h"
#include "Migration.h"
#include "PrinterCheck.h"
#include "Versions.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string a = input.substr(0, split);
    const std::string b = split == std::string::npos ? std::string() : input.substr(split + 1);
    const int ab = cfgmigrate::CompareVersions(a, b);
    const int ba = cfgmigrate::CompareVersions(b, a);
    if (ab != -ba)
        __builtin_trap();

    // The whole input as the backup's machine ini and as the configuration
    // file of machine type 2063; the first part as the printer's version.
    static const std::string station = varno_fuzz::FreshFolder("station").string();
    static const std::string config = varno_fuzz::FreshFolder("config").string();
    std::filesystem::create_directories(station + "/Config/Backup");
    std::filesystem::create_directories(config + "/config");
    {
        std::ofstream(station + "/Config/Backup/varno.ini", std::ios::binary) << input;
        std::ofstream(config + "/config/Varno Varno500 Mixora3.default", std::ios::binary) << input;
    }
    cfgmigrate::BackupMachineType(station);
    cfgmigrate::CheckPrinterVersion(a, 2063, config);
    cfgmigrate::CheckPrinterVersion("58.2." + b, 2063, config);
    return 0;
}
