#pragma once
// The properties library starts once per process, in the folders the
// environment names then: the tests of a program that reach it work in one
// station folder, a copy of the source tree's configuration under "data"
// with an empty "ini" beside it, removed at exit.
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>

namespace station_copy {

inline const std::filesystem::path& StationCopy() {
    namespace fs = std::filesystem;
    static const fs::path folder = [] {
        char dir[] = "/tmp/vxstationXXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        const fs::path root = dir;
        fs::create_directories(root / "ini");
        fs::copy(fs::path(VARNO_SOURCE_DIR) / "testdata/config", root / "data",
                 fs::copy_options::recursive);
        static struct Remover {
            fs::path path;
            ~Remover() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } remover{root};
        return root;
    }();
    return folder;
}

} // namespace station_copy
