#pragma once
// A stream over a growing block of memory.
#include "_QxScene/QFileBase.h"

#include <vector>

class QXSCENE_API QFileMem : public QFileBase {
public:
    // Writing grows the block in whole multiples of `blockSize`.
    explicit QFileMem(std::size_t blockSize = 4096);
    // A stream positioned at 0 over a copy of `bytes`.
    QFileMem(const void* bytes, std::size_t size);
    // A stream positioned at 0 over `bytes`, taken over without a copy.
    explicit QFileMem(std::vector<unsigned char>&& bytes);

    // Reading answers at most the whole elements that remain, -1 when nothing
    // remains.
    int64_t Read(void* buffer, std::size_t elementSize, std::size_t count) override;
    // Writing sets the size to the end of the written bytes.
    int64_t Write(const void* buffer, std::size_t elementSize, std::size_t count) override;
    bool ReadLine(char* buffer, std::size_t capacity) override;
    bool WriteText(const char* text) override;
    int64_t Tell() override { return int64_t(m_nPosition); }
    // Clamped to 0 .. size; SEEK_END counts back from the end of the data.
    int Seek(int64_t offset, int origin) override;

    std::size_t Size() const { return m_nSize; }
    const unsigned char* Bytes() const { return m_Block.data(); }

private:
    std::size_t m_nBlockSize;
    std::vector<unsigned char> m_Block; // its size is the capacity
    std::size_t m_nSize = 0;
    std::size_t m_nPosition = 0;
};
