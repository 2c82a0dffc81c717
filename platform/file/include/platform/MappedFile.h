#pragma once
// A whole file mapped read-only into memory. Thread rule: one thread at a time;
// the mapped bytes may be read from any thread while the object lives.
#include <cstddef>
#include <string>

namespace platform::file {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the file; false with Error() set when it cannot be opened, is not a
    // regular file (a pipe is refused without waiting for a writer) or cannot
    // be mapped. An empty file opens with Size() 0.
    bool Open(const std::string& path);
    void Close();

    const unsigned char* Data() const { return m_pData; }
    std::size_t Size() const { return m_nSize; }
    const std::string& Error() const { return m_sError; }

private:
    const unsigned char* m_pData = nullptr;
    std::size_t m_nSize = 0;
    std::string m_sError;
};

} // namespace platform::file
