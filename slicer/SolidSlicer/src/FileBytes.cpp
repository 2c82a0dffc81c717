/*
 * Reads regular files through a descriptor, piece by piece or whole. FileBytes::Read opens a
 * FileReader, takes the size found at opening and fetches that many bytes with one ReadAt; a
 * failure returns false and leaves its text in m_sError.
 */
#include "FileBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

FileReader::~FileReader() {
    if (m_Fd >= 0)
        ::close(m_Fd);
}

bool FileReader::Open(const char* path) {
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    m_nSize = 0;
    m_sError.clear();
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        m_sError = path ? std::strerror(errno) : "no path";
        return false;
    }
    // Asked of the open descriptor, not of the path, so type and size belong to the very file that
    // will be read.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_sError = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    m_nSize = std::size_t(st.st_size);
    return true;
}

bool FileReader::ReadAt(std::size_t offset, void* to, std::size_t n) {
    auto* out = static_cast<unsigned char*>(to);
    while (n > 0) {
        // pread may deliver fewer bytes than asked, so the loop goes on from where it stopped; 0
        // means the file ends before the range does.
        const ssize_t got = ::pread(m_Fd, out, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            m_sError = got < 0 ? std::string(std::strerror(errno))
                               : std::string("the file became shorter while it was read");
            return false;
        }
        out += got;
        offset += std::size_t(got);
        n -= std::size_t(got);
    }
    return true;
}

bool FileBytes::Read(const char* path) {
    m_pData.reset();
    m_nSize = 0;
    m_sError.clear();
    FileReader file;
    if (!file.Open(path)) {
        m_sError = file.Error();
        return false;
    }
    const std::size_t size = file.Size();
    if (size == 0)
        return true;
    if (size > kMaxBytes) {
        m_sError = "the file is larger than the 16 GiB a model file may have";
        return false;
    }
    // The nothrow form turns a lack of memory into an error text instead of an exception.
    m_pData.reset(new (std::nothrow) unsigned char[size]);
    if (!m_pData) {
        m_sError = "the file is too large to be held in memory";
        return false;
    }
    if (!file.ReadAt(0, m_pData.get(), size)) {
        m_sError = file.Error();
        m_pData.reset();
        return false;
    }
    // Set last, so a failed read leaves Size() at 0.
    m_nSize = size;
    return true;
}
