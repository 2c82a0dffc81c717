/*
 * Builds the start-up settings from the [JobManager] keys, each with a default for a missing key,
 * and raises negative waits and a negative history size to 0.
 */
#include "ServerSettings.h"

#include "jq/TrayLock.h"

#include "platform/Profile.h"

#include <cstdlib>

namespace {
int IntValue(const std::string& file, const char* key, int fallback) {
    const std::string text = platform::profile::GetString(file, "JobManager", key, "");
    if (text.empty())
        return fallback;
    // The leading number counts: "60 s" gives 60, while "abc" leaves end at the start and gives
    // the fallback.
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() ? fallback : static_cast<int>(v);
}
} // namespace

ServerSettings ServerSettings::Read(const std::string& dataFolder, const std::string& iniFolder) {
    ServerSettings s;
    s.dataFolder = dataFolder;
    s.iniFolder = iniFolder;
    const std::string ini = s.IniFile();
    // Restricted mode needs a value that reads as 0; a missing or non-numeric one gives 1.
    s.restricted = IntValue(ini, "Full", 1) == 0;
    s.hideGui = IntValue(ini, "Hide GUI", 1) != 0;
    s.editingTimeout = IntValue(ini, "Editing Timeout", 60);
    s.maxHistory = IntValue(ini, "Max History Size", 50);
    s.linkPort = IntValue(ini, "Link Port", 21);
    s.linkAddress = platform::profile::GetString(ini, "JobManager", "Link Address", "127.0.0.1");
    s.linkAllow = platform::profile::GetString(ini, "JobManager", "Link Allow", "loopback");
    s.trayLockFile = CTrayLock::DefaultPath();
    s.restartQuietSeconds = IntValue(ini, "Restart Quiet Time", 10);
    if (s.restartQuietSeconds < 0)
        s.restartQuietSeconds = 0;
    s.trayLockWaitMs = IntValue(ini, "Tray Lock Wait", 5) * 1000;
    if (s.trayLockWaitMs < 0)
        s.trayLockWaitMs = 0;
    // The history trim casts this to an unsigned size, where -1 would become a huge limit.
    if (s.maxHistory < 0)
        s.maxHistory = 0;
    return s;
}
