// Any bytes as a VRML97 scene (gzip-compressed or not) through the loader:
// a clear failure or one part file per listed part, never a crash, a hang
// or memory out of proportion.
#include "AmfLink/VrmlLoader.h"
#include "FuzzInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".wrl");
    const std::filesystem::path out = varno_fuzz::FreshFolder("out");
    AssemblyArray assemblies;
    {
        CVrmlLoader loader;
        if (loader.Load(path, out.string() + "/", &assemblies) && !loader.CommitParts())
            __builtin_trap();
    }
    std::size_t parts = 0;
    for (const auto& assembly : assemblies)
        parts += assembly->GetAssembly()->size();
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out))
        ++files;
    if (files != parts)
        __builtin_trap();
    return 0;
}
