#pragma once
// The part files of one import, written under temporary names in their final
// folder and renamed into place only when the whole import succeeded; files
// never committed are removed when the set goes. Thread rule: one thread.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class CPartFiles {
public:
    CPartFiles() = default;
    CPartFiles(const CPartFiles&) = delete;
    CPartFiles& operator=(const CPartFiles&) = delete;
    ~CPartFiles();

    // Writes a part through `body` (false from it fails the write) to a
    // temporary file beside `finalPath`; false with `error` when the file
    // cannot be made, written or closed whole.
    bool Write(const std::string& finalPath, const std::function<bool(std::FILE*)>& body,
               std::string& error);
    // Takes over a file already written (by a plug-in) to land at `finalPath`.
    void Adopt(const std::string& writtenPath, const std::string& finalPath);
    // Renames every file into place; on failure removes the ones not yet
    // renamed.
    bool Commit(std::string& error);
    void Discard();

private:
    struct Staged {
        std::string tempPath;
        std::string finalPath;
    };
    std::vector<Staged> m_Files;
};
