#pragma once
// Helpers for fuzz harnesses and seed writers: readers that take a path get
// the input as a real file, and runs that write files get a fresh folder of
// their own, removed afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace varno_fuzz {

// One private folder per process, under TMPDIR, else in memory (/dev/shm),
// else /tmp; removed at exit. Every input writes, and for most readers
// removes, files there: on a disk file system that frees blocks with
// synchronous discards each input waited for the device, which held a
// reader that writes its parts to a few dozen inputs a second.
inline const std::filesystem::path& ProcessFolder() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string root = base && *base ? base : "";
        if (root.empty())
            root = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = root + "/varno-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("fuzz: cannot make a temporary folder");
            std::abort();
        }
        static struct Remover {
            std::filesystem::path path;
            ~Remover() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } remover{pattern};
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// The input written to ProcessFolder()/input<suffix>; the same name on every
// run, so the file is simply replaced.
inline std::string WriteInput(const uint8_t* data, std::size_t size, const char* suffix) {
    const std::string path = (ProcessFolder() / (std::string("input") + suffix)).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror("fuzz: cannot write the input file");
        std::abort();
    }
    return path;
}

// A fresh, empty folder ProcessFolder()/<name> (whatever an earlier run left
// there is removed first).
inline std::filesystem::path FreshFolder(const char* name) {
    const std::filesystem::path path = ProcessFolder() / name;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(path);
    return path;
}

// For seed writers: OUTDIR/<name> receives bytes.
inline void WriteSeed(const std::filesystem::path& outDir, const std::string& name,
                      const void* data, std::size_t size) {
    std::ofstream out(outDir / name, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

} // namespace varno_fuzz
