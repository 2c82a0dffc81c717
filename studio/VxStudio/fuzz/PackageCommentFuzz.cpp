// Any bytes as a model assembly package's comment: its materials or "not a
// list", never a crash or an overrun; at most three model materials, none
// empty; the insert dialog's list holds no byte past ASCII.
#include "PackageMaterials.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string comment(reinterpret_cast<const char*>(data), size);
    // The insert dialog's list: three names at most, none empty, none with
    // a byte past ASCII.
    const PackageCommentList list = ReadPackageCommentList(comment);
    if (list.materials.size() > 3)
        __builtin_trap();
    auto ascii = [](const std::string& text) {
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 128)
                return false;
        return true;
    };
    for (const std::string& name : list.materials)
        if (name.empty() || !ascii(name))
            __builtin_trap();
    if (!ascii(list.mixPart))
        __builtin_trap();
    PackageMaterials materials;
    if (!ReadPackageMaterials(comment, materials))
        return 0;
    if (materials.parents.size() > 3)
        __builtin_trap();
    for (const std::string& name : materials.parents)
        if (name.empty())
            __builtin_trap();
    return 0;
}
