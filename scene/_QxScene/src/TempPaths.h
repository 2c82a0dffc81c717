#pragma once
// Temporary files and folders with unique names (mkstemp, mkdtemp), removed
// unless kept, so concurrent jobs never meet in a fixed name and nothing is
// left behind after a failure.
// Thread rule: one thread per object.
#include <cstddef>
#include <string>

// A new file of unique name in a folder, open for writing. CommitAs flushes it
// to disk and renames it over its target; otherwise the destructor removes it.
class UniqueFile {
public:
    explicit UniqueFile(const std::string& folder);
    ~UniqueFile();
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const void* data, std::size_t size);
    bool CommitAs(const std::string& target);
    const std::string& Path() const { return m_sPath; }
    // The system's error number of the first step that failed (making,
    // writing, flushing or renaming the file); 0 while none did.
    int Error() const { return m_nError; }

private:
    // Keeps the first failure's error number; later steps fail because of it.
    void Failed(int error);

    std::string m_sPath;
    int m_fd = -1;
    bool m_bFailed = false;
    int m_nError = 0;
};

// A new private folder of unique name, removed with everything in it when the
// object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool IsMade() const { return !m_sPath.empty(); }
    const std::string& Path() const { return m_sPath; }

private:
    std::string m_sPath;
};
