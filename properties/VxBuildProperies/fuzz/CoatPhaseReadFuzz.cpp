// Any bytes as a coating file: read into a record or refused with a reason;
// ranges and names always stay inside their fields.
#include "CoatPhaseFile.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MainFrame_Var frame;
    std::string reason;
    const bool ok =
        ReadCoatPhaseText(std::string(reinterpret_cast<const char*>(data), size), frame, &reason);
    if (!ok && reason.empty())
        __builtin_trap();
    if (frame.iCoating < 0 || frame.iCoating > kMaxCoatings)
        __builtin_trap();
    for (const ShellSection& section : frame.shell_section) {
        int32_t count;
        std::memcpy(&count, &section.range_num, sizeof(count));
        if (count < 0 || count > kMaxWallRanges)
            __builtin_trap();
    }
    for (const auto& name : frame.coatMaterials)
        if (strnlen(name, sizeof(name)) == sizeof(name))
            __builtin_trap(); // every name is terminated
    return 0;
}
