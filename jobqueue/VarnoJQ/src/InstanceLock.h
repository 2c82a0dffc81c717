#pragma once
// One server per data folder: an exclusive flock on a file in that folder,
// held for the process's life. The kernel drops the lock when the process
// ends, however it ends, so a crash never leaves a stale lock.
// Thread rule: one thread at a time.
#include <string>

class CInstanceLock {
public:
    CInstanceLock() = default;
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // False when another process holds it (Error says so) or the file cannot
    // be opened.
    bool Acquire(const std::string& path);
    const std::string& Error() const { return m_sError; }

private:
    int m_nFd = -1;
    std::string m_sError;
};
