#pragma once
// One fuzz input through a format loader as the bridge runs it: a clear
// failure, or exactly one file in the output folder per listed part, and
// nothing staged left behind.
#include "AmfLink/BaseLoader.h"
#include "FuzzInput.h"

#include <cstdint>

template <class Loader> void RunLoaderOnce(const uint8_t* data, size_t size, const char* suffix) {
    const std::string path = varno_fuzz::WriteInput(data, size, suffix);
    const std::filesystem::path out = varno_fuzz::FreshFolder("out");
    AssemblyArray assemblies;
    {
        Loader loader;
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
}
