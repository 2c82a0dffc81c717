// Seeds for the update list reader: lists as the server writes them, of an
// empty update folder and of one with files in it and in its "DiretX"
// sub-folder.
#include "FuzzInput.h"

#include "jq/LinkRequests.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

void SaveList(const char* dir, const char* name, const std::filesystem::path& folder) {
    std::string error;
    if (!jq::WriteSetupList(folder.string(), error))
        return;
    std::ifstream in(folder / "Setup.lst", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    varno_fuzz::WriteSeed(dir, name, bytes.data(), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("setuplist_seeds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "DiretX");
    SaveList(argv[1], "empty", folder);
    for (const char* file :
         {"setup.exe", "Setup.exe", "readme.txt", "DiretX/dxsetup.dll", "DiretX/data.cab"})
        std::ofstream(folder / file) << "x";
    SaveList(argv[1], "files", folder);
    std::filesystem::remove_all(folder);
    return 0;
}
