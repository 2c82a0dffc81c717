#pragma once
// A private D-Bus session bus for one test: a dbus-daemon of its own, whose
// address the processes the test starts afterwards inherit. Stopped, and
// the address taken back, when the object goes.
#include "ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

class SessionBus {
public:
    SessionBus() {
        m_pDaemon = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
        std::string line;
        if (!m_pDaemon->ReadLine(line, std::chrono::seconds(10)) || line.empty())
            return;
        m_sAddress = line;
        setenv("DBUS_SESSION_BUS_ADDRESS", m_sAddress.c_str(), 1);
    }
    ~SessionBus() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_pDaemon.reset();
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool Up() const { return !m_sAddress.empty(); }
    const std::string& Address() const { return m_sAddress; }

private:
    std::unique_ptr<ChildProcess> m_pDaemon;
    std::string m_sAddress;
};
