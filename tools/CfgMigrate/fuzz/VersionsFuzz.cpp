// The printer software version an operator types and the version texts of
// the installation, read and compared.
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
    // No configuration folder: every path through the checks ends at the
    // table look-ups or the missing file.
    cfgmigrate::CheckPrinterVersion(a, int(size), "/nonexistent");
    return 0;
}
