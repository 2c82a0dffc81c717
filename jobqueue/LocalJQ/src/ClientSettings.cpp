/*
 * Builds the client's settings from the ini file, with defaults for what it lacks, and lets a
 * server named on the command line replace the ini's for the run without writing it back.
 */
#include "ClientSettings.h"

#include "platform/Profile.h"

#include <cstdlib>
#include <strings.h>

namespace client_settings {
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}
} // namespace client_settings

ClientSettings ClientSettings::Read(const std::string& dataFolder, const std::string& iniFolder) {
    ClientSettings s;
    s.dataFolder = dataFolder;
    s.iniFolder = iniFolder;
    platform::profile::Document ini;
    // IniFile is built from iniFolder, so the folder has to be set first.
    ini.Load(s.IniFile());
    s.serverHost = client_settings::Trim(ini.GetString("JobManager", "ServerIP", ""));
    const int port = ini.GetInt("JobManager", "Link Port", 21);
    // A port outside 1 to 65535 falls back to the default: 0 and 70000 both give 21.
    s.linkPort = port > 0 && port <= 65535 ? port : 21;
    s.showAll = ini.GetInt("JobManager", "Show All", 0) != 0;
    s.hideGui = ini.GetInt("JobManager", "Hide GUI", 1) != 0;
    return s;
}

// Host and port are worked out in locals and stored at the end, so a refused text leaves the
// settings as they were. "pc:2100" gives host "pc" and port 2100; "pc" alone keeps the port
// already set.
bool ClientSettings::TakeServer(const std::string& server) {
    std::string host = server;
    int port = linkPort;
    // "HOST:PORT"; a bracketed IPv6 address keeps its colons.
    const auto colon = server.rfind(':');
    const auto bracket = server.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || bracket < colon) &&
        server.find(':') == colon) {
        char* end = nullptr;
        const long value = std::strtol(server.c_str() + colon + 1, &end, 10);
        if (*end != '\0' || value <= 0 || value > 65535 || colon + 1 == server.size())
            return false;
        port = int(value);
        host = server.substr(0, colon);
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    serverHost = client_settings::Trim(host);
    linkPort = port;
    return true;
}

bool ClientSettings::IsDemoOnly() const {
    return strcasecmp(serverHost.c_str(), "unknown") == 0;
}
