// Any bytes as a model assembly package's comment: its materials or "not a
// list", never a crash or an overrun; at most three model materials, none
// empty.
#include "PackageMaterials.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PackageMaterials materials;
    if (!ReadPackageMaterials(std::string(reinterpret_cast<const char*>(data), size), materials))
        return 0;
    if (materials.parents.size() > 3)
        __builtin_trap();
    for (const std::string& name : materials.parents)
        if (name.empty())
            __builtin_trap();
    return 0;
}
