// The holder of the tray's shell manager.
#include "TrayShellManager.h"

#include "ShellCore/ShellManager.h"

#include <mutex>

namespace {

struct TrayHolder {
    std::mutex m_Mutex; // guards m_pManager
    std::shared_ptr<ShellLib::ShellManager> m_pManager;
};

// Never destroyed: an engine that is itself a static may free its tray while
// the program exits, after a static holder would be gone.
TrayHolder& Holder() {
    static TrayHolder* const holder = new TrayHolder;
    return *holder;
}

} // namespace

ShellLib::ShellManager* CreateTrayShellManager(float dpiX, float dpiY, float dpiZ) {
    auto manager = std::make_shared<ShellLib::ShellManager>(dpiX, dpiY, dpiZ);
    TrayHolder& h = Holder();
    std::shared_ptr<ShellLib::ShellManager> previous;
    {
        std::lock_guard<std::mutex> lock(h.m_Mutex);
        previous = std::move(h.m_pManager);
        h.m_pManager = manager;
    }
    // The previous manager (and its brush cache) goes outside the lock.
    return manager.get();
}

std::shared_ptr<ShellLib::ShellManager> GetTrayShellManager() {
    TrayHolder& h = Holder();
    std::lock_guard<std::mutex> lock(h.m_Mutex);
    return h.m_pManager;
}

void FreeTrayShellManager() {
    TrayHolder& h = Holder();
    std::shared_ptr<ShellLib::ShellManager> previous;
    {
        std::lock_guard<std::mutex> lock(h.m_Mutex);
        previous = std::move(h.m_pManager);
    }
}
