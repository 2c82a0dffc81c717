// Any bytes as the machine ini: the library starts, reads every key with its
// rules (modes, tables, coating keys, write-backs) and never crashes or hangs.
#include "FuzzInput.h"
#include "VxBuildProperiesApp.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path data_dir = varno_fuzz::ProcessFolder() / "data";
    std::filesystem::remove_all(data_dir);
    std::filesystem::create_directories(data_dir / "Config");
    {
        std::ofstream out(data_dir / "Config/varno.ini", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    setenv("VARNO_DATA_DIR", data_dir.c_str(), 1);
    setenv("VARNO_INI_DIR", (varno_fuzz::ProcessFolder() / "ini").c_str(), 1);
    CVxBuildProperiesApp::ResetForTests();
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    if (app.CurrentFrame().iCoating < 0 || app.CurrentFrame().iCoating > kMaxCoatings)
        __builtin_trap();
    CVxBuildProperiesApp::ResetForTests();
    return 0;
}
