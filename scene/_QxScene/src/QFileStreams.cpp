// The two streams of the tray reader and writer: a C file and a memory block.
#include "_QxScene/QFileBase.h"
#include "_QxScene/QFileMem.h"
#include "_QxScene/QFileStream.h"

#include <algorithm>
#include <cstring>

QFileBase::~QFileBase() = default;

// A failed open is not reported here. The file pointer stays null, and the other methods then
// answer 0, false or -1.
QFileStream::QFileStream(const char* path, const char* mode)
    : m_pFile(path && mode ? std::fopen(path, mode) : nullptr) {}

QFileStream::~QFileStream() {
    if (m_pFile)
        std::fclose(m_pFile);
}

int64_t QFileStream::Read(void* buffer, std::size_t elementSize, std::size_t count) {
    return m_pFile ? int64_t(std::fread(buffer, elementSize, count, m_pFile)) : 0;
}

int64_t QFileStream::Write(const void* buffer, std::size_t elementSize, std::size_t count) {
    return m_pFile ? int64_t(std::fwrite(buffer, elementSize, count, m_pFile)) : 0;
}

bool QFileStream::ReadLine(char* buffer, std::size_t capacity) {
    if (!m_pFile || capacity == 0)
        return false;
    std::size_t n = 0;
    int c = std::fgetc(m_pFile);
    if (c == EOF)
        return false;
    // The newline is kept in the buffer. A line longer than the buffer is cut but consumed to its
    // end, so the next call starts on a new line.
    for (; c != EOF; c = std::fgetc(m_pFile)) {
        if (n + 1 < capacity)
            buffer[n++] = char(c);
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return true;
}

bool QFileStream::WriteText(const char* text) {
    return m_pFile && std::fputs(text, m_pFile) >= 0;
}

int64_t QFileStream::Tell() {
    return m_pFile ? int64_t(std::ftell(m_pFile)) : -1;
}

int QFileStream::Seek(int64_t offset, int origin) {
    return m_pFile ? std::fseek(m_pFile, long(offset), origin) : -1;
}

// A block size of 0 becomes 1 because Write divides by it.
QFileMem::QFileMem(std::size_t blockSize) : m_nBlockSize(blockSize ? blockSize : 1) {}

// Copies the bytes. m_nSize is kept apart from the block's size because Write pads the block.
QFileMem::QFileMem(const void* bytes, std::size_t size)
    : m_nBlockSize(4096), m_Block(static_cast<const unsigned char*>(bytes),
                                  static_cast<const unsigned char*>(bytes) + size),
      m_nSize(size) {}

// m_nSize is taken from m_Block after the move, so m_Block must be declared before it in the
// class.
QFileMem::QFileMem(std::vector<unsigned char>&& bytes)
    : m_nBlockSize(4096), m_Block(std::move(bytes)), m_nSize(m_Block.size()) {}

int64_t QFileMem::Read(void* buffer, std::size_t elementSize, std::size_t count) {
    if (elementSize == 0 || m_nPosition >= m_nSize)
        return -1;
    // Only whole elements are read: with 10 bytes left, 5 elements of 4 bytes give 2, and the last
    // 2 bytes stay unread. At the end the answer is -1, where QFileStream gives 0.
    const std::size_t whole = std::min(count, (m_nSize - m_nPosition) / elementSize);
    std::memcpy(buffer, m_Block.data() + m_nPosition, whole * elementSize);
    m_nPosition += whole * elementSize;
    return int64_t(whole);
}

int64_t QFileMem::Write(const void* buffer, std::size_t elementSize, std::size_t count) {
    const std::size_t bytes = elementSize * count;
    const std::size_t end = m_nPosition + bytes;
    if (end > m_Block.size())
        m_Block.resize((end + m_nBlockSize - 1) / m_nBlockSize * m_nBlockSize);
    std::memcpy(m_Block.data() + m_nPosition, buffer, bytes);
    m_nPosition = end;
    // Overwriting in the middle does not shorten the content.
    m_nSize = std::max(m_nSize, end);
    return int64_t(count);
}

bool QFileMem::ReadLine(char* buffer, std::size_t capacity) {
    if (capacity == 0 || m_nPosition >= m_nSize)
        return false;
    std::size_t n = 0;
    while (m_nPosition < m_nSize) {
        const char c = char(m_Block[m_nPosition++]);
        if (n + 1 < capacity)
            buffer[n++] = c;
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    return true;
}

bool QFileMem::WriteText(const char* text) {
    // The terminating zero is not written.
    const std::size_t n = std::strlen(text);
    return Write(text, 1, n) == int64_t(n);
}

int QFileMem::Seek(int64_t offset, int origin) {
    int64_t target;
    switch (origin) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = int64_t(m_nPosition) + offset;
        break;
    case SEEK_END:
        target = int64_t(m_nSize) - offset;
        break;
    default:
        return -1;
    }
    // The position is held between 0 and the content size, so a later Write cannot leave a gap. An
    // unknown origin returned above without moving.
    m_nPosition = std::size_t(std::clamp<int64_t>(target, 0, int64_t(m_nSize)));
    return 0;
}
