/*
 * Replaces a file whole or not at all: Open hands out a temporary file beside the target, and
 * Finish renames it over the target. Drop discards an unfinished one.
 */
#include "VarnoJQUi/WholeFile.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

CWholeFile::CWholeFile(std::string path) : m_sPath(std::move(path)) {}

CWholeFile::~CWholeFile() {
    Drop();
}

int CWholeFile::Open() {
    Drop();
    m_sTemp = m_sPath + ".XXXXXX";
    m_nFd = ::mkstemp(m_sTemp.data());
    if (m_nFd < 0) {
        m_sTemp.clear();
        return -1;
    }
    ::fchmod(m_nFd, 0644);
    return m_nFd;
}

bool CWholeFile::Finish(bool written) {
    if (m_nFd < 0)
        return false;
    // Synced before the rename, so the target's name does not pass to data not yet on disk.
    bool made = written && ::fsync(m_nFd) == 0;
    // close stands first so that it runs even after a failed write.
    made = ::close(m_nFd) == 0 && made;
    m_nFd = -1;
    std::error_code ec;
    if (made)
        std::filesystem::rename(m_sTemp, m_sPath, ec);
    made = made && !ec;
    if (made)
        m_sTemp.clear();
    Drop();
    return made;
}

void CWholeFile::Drop() {
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
    if (!m_sTemp.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_sTemp, ec);
        m_sTemp.clear();
    }
}
