#pragma once
// "Wait4VxStExits": the tray application holds this lock while it closes a
// tray document, and the server takes it before it loads a job's tray, so
// the two never work on one job's files at once. An exclusive flock on a file
// in the runtime folder ($XDG_RUNTIME_DIR, else the temporary folder), waited
// for with a limit: a tray application that hangs while holding it must not
// hold the queue up for ever.
// Thread rule: one object per thread; the lock is released when it goes.
#include <chrono>
#include <string>

class CTrayLock {
public:
    // The lock file of this user's programs.
    static std::string DefaultPath();

    explicit CTrayLock(std::string path = DefaultPath());
    ~CTrayLock();
    CTrayLock(const CTrayLock&) = delete;
    CTrayLock& operator=(const CTrayLock&) = delete;

    // Waits at most `limit` for the lock; false when it did not come (or the
    // file cannot be opened: Error says why).
    bool Acquire(std::chrono::milliseconds limit);
    void Release();
    bool Held() const { return m_bHeld; }
    const std::string& Error() const { return m_sError; }

private:
    std::string m_sPath;
    int m_nFd = -1;
    bool m_bHeld = false;
    std::string m_sError;
};
