/*
 * Holds an exclusive flock on a lock file so that two processes can wait for one another. Acquire
 * opens the file on first use and polls for the lock up to a limit; Release, also run by the
 * destructor, closes the descriptor and so frees the lock. The lock file itself stays on disk.
 */
#include "jq/TrayLock.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

std::string CTrayLock::DefaultPath() {
    // An XDG_RUNTIME_DIR that is set but empty counts as unset.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder =
        runtime && *runtime ? std::string(runtime) : platform::folders::TempFolder();
    return folder + "/Wait4VxStExits.lock";
}

CTrayLock::CTrayLock(std::string path) : m_sPath(std::move(path)) {}

CTrayLock::~CTrayLock() {
    Release();
}

bool CTrayLock::Acquire(std::chrono::milliseconds limit) {
    // A repeated call succeeds at once; one Release undoes them all, as nothing is counted.
    if (m_bHeld)
        return true;
    if (m_nFd < 0) {
        // After a time-out the descriptor stays open, and the next Acquire goes straight to the
        // lock.
        m_nFd = open(m_sPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_nFd < 0) {
            m_sError = m_sPath + ": " + std::strerror(errno);
            return false;
        }
    }
    // flock has no time-out of its own: the wait is a short poll.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (flock(m_nFd, LOCK_EX | LOCK_NB) == 0) {
            m_bHeld = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_sError = m_sPath + ": " + std::strerror(errno);
            return false;
        }
        // Checked after the attempt, so a limit of 0 still tries once.
        if (std::chrono::steady_clock::now() >= end) {
            m_sError = "the tray application did not release " + m_sPath + " in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CTrayLock::Release() {
    if (m_nFd >= 0)
        close(m_nFd); // also drops the lock
    m_nFd = -1;
    m_bHeld = false;
}
