#include "platform/MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::file {

MappedFile::~MappedFile() {
    Close();
}

void MappedFile::Close() {
    if (m_pData && m_nSize > 0)
        munmap(const_cast<unsigned char*>(m_pData), m_nSize);
    m_pData = nullptr;
    m_nSize = 0;
}

bool MappedFile::Open(const std::string& path) {
    Close();
    m_sError.clear();
    // Without O_NONBLOCK, opening a pipe waits for a writer that may never
    // come; with it the open returns at once and the type test refuses it.
    // A regular file reads the same either way.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_sError = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_sError = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
        ::close(fd);
        return false;
    }
    m_nSize = static_cast<std::size_t>(st.st_size);
    if (m_nSize == 0) {
        ::close(fd);
        static const unsigned char empty = 0;
        m_pData = &empty;
        return true;
    }
    void* p = mmap(nullptr, m_nSize, PROT_READ, MAP_PRIVATE, fd, 0);
    int mapError = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        m_sError = std::strerror(mapError);
        m_nSize = 0;
        return false;
    }
    madvise(p, m_nSize, MADV_SEQUENTIAL);
    m_pData = static_cast<const unsigned char*>(p);
    return true;
}

} // namespace platform::file
