/*
 * Takes a non-blocking exclusive flock on a file, created if absent, and keeps its descriptor open
 * until destruction.
 */
#include "InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

CInstanceLock::~CInstanceLock() {
    if (m_nFd >= 0)
        ::close(m_nFd);
}

bool CInstanceLock::Acquire(const std::string& path) {
    // Without O_CLOEXEC, a program this process execs would inherit the descriptor and could keep
    // the lock held after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_sError = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read errno before close, which may overwrite it.
        m_sError = errno == EWOULDBLOCK
                       ? "another server is running with this data folder"
                       : std::string("cannot lock ") + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_nFd = fd;
    return true;
}
