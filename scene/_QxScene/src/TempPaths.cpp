#include "TempPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Pattern(const std::string& folder, const char* stem) {
    std::string f = folder.empty() ? "." : folder;
    if (f.back() != '/')
        f += '/';
    return f + stem + "XXXXXX";
}

// The process's file creation mask, read without changing it (umask(2) can
// only be read by setting it, which races with other threads).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

// A unique file is made private; once it becomes the target it gets the mode
// the target had, or the one a plain new file would get.
void GiveTargetMode(int fd, const std::string& target) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    else
        fchmod(fd, 0666 & ~CurrentUmask());
}

} // namespace

UniqueFile::UniqueFile(const std::string& folder) {
    std::string pattern = Pattern(folder, ".vx-");
    m_fd = mkstemp(pattern.data());
    if (m_fd >= 0)
        m_sPath = pattern;
    else
        Failed(errno);
}

void UniqueFile::Failed(int error) {
    if (m_nError == 0)
        m_nError = error ? error : EIO;
}

UniqueFile::~UniqueFile() {
    if (m_fd >= 0)
        close(m_fd);
    if (!m_sPath.empty())
        unlink(m_sPath.c_str());
}

bool UniqueFile::Write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (m_fd >= 0 && !m_bFailed && size > 0) {
        const ssize_t n = write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error has no room left.
            Failed(n < 0 ? errno : ENOSPC);
            m_bFailed = true;
            break;
        }
        p += n;
        size -= std::size_t(n);
    }
    return m_fd >= 0 && !m_bFailed;
}

bool UniqueFile::CommitAs(const std::string& target) {
    if (m_fd < 0 || m_bFailed)
        return false;
    GiveTargetMode(m_fd, target);
    const bool synced = fsync(m_fd) == 0;
    if (!synced)
        Failed(errno);
    const bool closed = close(m_fd) == 0;
    if (!closed)
        Failed(errno);
    m_fd = -1;
    if (!synced || !closed)
        return false;
    if (std::rename(m_sPath.c_str(), target.c_str()) != 0) {
        Failed(errno);
        return false;
    }
    m_sPath.clear();
    return true;
}

ScratchFolder::ScratchFolder(const std::string& parent) {
    std::string pattern = Pattern(parent, ".vx-");
    if (mkdtemp(pattern.data()))
        m_sPath = pattern;
}

ScratchFolder::~ScratchFolder() {
    if (m_sPath.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_sPath, ec);
}
