// Any bytes as a pack file, unpacked into a fresh folder: refused or
// unpacked, and nothing is ever written outside that folder.
#include "FuzzInput.h"
#include "_QxScene/QxScene_.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = varno_fuzz::WriteInput(data, size, ".vzf");
    const auto target = varno_fuzz::FreshFolder("unpacked");
    QxScene_ scene;
    scene.UnPackModel(path.c_str(), target.c_str());
    scene.CloseModelFile();
    // The process folder holds the input and the target, nothing else.
    for (const auto& entry : std::filesystem::directory_iterator(varno_fuzz::ProcessFolder())) {
        const auto name = entry.path().filename().string();
        if (name != "input.vzf" && name != "unpacked" && name != "roundtrip")
            __builtin_trap();
    }
    return 0;
}
