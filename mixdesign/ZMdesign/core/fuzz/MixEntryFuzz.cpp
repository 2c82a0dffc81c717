// Any text as an entry of the mix database's unit list, as the open dialog
// splits it: a refusal, or a named unit with one to three materials.
#include "ZMdesign/DesignerDatabase.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string entry(reinterpret_cast<const char*>(data), size);
    for (int models = 0; models <= 3; ++models) {
        zmd::MixEntry parsed;
        if (!zmd::ParseMixEntry(entry, models, parsed))
            continue;
        if (parsed.name.empty() || parsed.materials.empty() || parsed.materials.size() > 3 ||
            parsed.name.size() > size)
            __builtin_trap();
    }
    return 0;
}
