// The printer's reply bytes as the version query reads them.
#include "PrinterQuery.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool bad = false;
    const auto reply = cfgmigrate::ReadVersionReply(data, size, bad);
    if (reply && reply->software.size() > size)
        __builtin_trap();
    return 0;
}
