#pragma once
// Model files read with read(), never mapped: a file that another program
// shortens while it is read then gives an error instead of a bus fault on the
// page that went away.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// An open model file read piece by piece at any offset.
class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // False with Error() set when the file cannot be opened or is not a
    // regular file.
    bool Open(const char* path);
    // The size when the file was opened.
    std::size_t Size() const { return m_nSize; }
    // Reads n bytes at offset; false when the file now ends before them.
    bool ReadAt(std::size_t offset, void* to, std::size_t n);
    const std::string& Error() const { return m_sError; }

private:
    int m_Fd = -1;
    std::size_t m_nSize = 0;
    std::string m_sError;
};

// The whole file in memory, for readers that need all of it at once.

class FileBytes {
public:
    // False with Error() set when the file cannot be opened, is not a regular
    // file, cannot be held in memory, or ends before the size it had when it
    // was opened. An empty file reads with Size() 0. Files beyond kMaxBytes
    // are refused: no model needs them, and the copy would take that much
    // memory.
    static constexpr std::size_t kMaxBytes = std::size_t(16) << 30;
    bool Read(const char* path);

    const unsigned char* Data() const { return m_pData ? m_pData.get() : &m_Empty; }
    std::size_t Size() const { return m_nSize; }
    const std::string& Error() const { return m_sError; }

private:
    std::unique_ptr<unsigned char[]> m_pData;
    std::size_t m_nSize = 0;
    std::string m_sError;
    unsigned char m_Empty = 0;
};
