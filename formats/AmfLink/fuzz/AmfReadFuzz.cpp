// Any bytes as an AMF file, plain or zipped, through the loader as the
// bridge runs it: a clear failure or parts whose count matches the volumes,
// never a crash, and nothing staged left behind.
#include "AmfLink/AMFLoader.h"
#include "FuzzInput.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".amf");
    const std::filesystem::path out = varno_fuzz::FreshFolder("out");
    AssemblyArray assemblies;
    {
        AMFLoader loader;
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
