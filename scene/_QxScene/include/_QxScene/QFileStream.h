#pragma once
// A stream over an open C file, which it closes.
#include "_QxScene/QFileBase.h"

#include <cstdio>

class QXSCENE_API QFileStream : public QFileBase {
public:
    // Opens `path` with the fopen `mode`; IsOpen tells whether it worked.
    QFileStream(const char* path, const char* mode);
    ~QFileStream() override;
    QFileStream(const QFileStream&) = delete;
    QFileStream& operator=(const QFileStream&) = delete;

    bool IsOpen() const { return m_pFile != nullptr; }
    int64_t Read(void* buffer, std::size_t elementSize, std::size_t count) override;
    int64_t Write(const void* buffer, std::size_t elementSize, std::size_t count) override;
    bool ReadLine(char* buffer, std::size_t capacity) override;
    bool WriteText(const char* text) override;
    int64_t Tell() override;
    int Seek(int64_t offset, int origin) override;

private:
    std::FILE* m_pFile;
};
