// Any bytes as the station's "trays.cfg": the tray templates or a reason,
// never a crash, an overrun or a cost out of proportion to the file. What is
// read is stored back to the same map.
#include "TrayTemplates.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TrayTemplateMap map;
    std::string error;
    if (!LoadTrayTemplates({data, size}, map, error)) {
        if (error.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    TrayTemplateMap again;
    if (!LoadTrayTemplates(StoreTrayTemplates(&map), again, error) || again.size() != map.size())
        __builtin_trap();
    return 0;
}
