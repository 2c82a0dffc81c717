#include "platform/Process.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace platform::process {
namespace {

std::string LowerName(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A process that has ended but was not yet collected by its parent runs no
// more: its state in /proc/PID/stat (after the name in parentheses) is "Z".
bool IsZombie(const std::string& pid) {
    std::FILE* f = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
    if (!f)
        return true;
    char buffer[512] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const std::string stat(buffer, n);
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

} // namespace

std::string ProgramName(const std::string& pid) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + pid + "/exe", ec);
    if (!ec) {
        std::string name = exe.filename().string();
        const std::string deleted = " (deleted)";
        if (name.size() > deleted.size() &&
            name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
            name.resize(name.size() - deleted.size());
        return std::filesystem::path(name).stem().string();
    }
    std::FILE* f = std::fopen(("/proc/" + pid + "/comm").c_str(), "r");
    if (!f)
        return {};
    char buffer[64] = {};
    const bool ok = std::fgets(buffer, sizeof buffer, f) != nullptr;
    std::fclose(f);
    if (!ok)
        return {};
    std::string name(buffer);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return std::filesystem::path(name).stem().string();
}

namespace {

// The real user of a process ("Uid:" of /proc/PID/status), or -1.
long RealUser(const std::string& pid) {
    std::FILE* f = std::fopen(("/proc/" + pid + "/status").c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long uid = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Uid: %ld", &uid) == 1)
            break;
    std::fclose(f);
    return uid;
}

// The login session a process belongs to: the kernel's audit session of the
// login (/proc/PID/sessionid), or, where logins carry none (4294967295, as in
// containers), its process session. Empty when the process is gone.
std::string LoginSession(const std::string& pid) {
    std::FILE* f = std::fopen(("/proc/" + pid + "/sessionid").c_str(), "r");
    unsigned long audit = 4294967295UL;
    if (f) {
        if (std::fscanf(f, "%lu", &audit) != 1)
            audit = 4294967295UL;
        std::fclose(f);
    }
    if (audit != 4294967295UL)
        return "audit " + std::to_string(audit);
    const pid_t sid = getsid(pid_t(std::stol(pid)));
    return sid < 0 ? std::string() : "session " + std::to_string(sid);
}

std::optional<std::string> FindRunningWhere(const std::vector<std::string>& names,
                                            const std::function<bool(const std::string&)>& take) {
    DIR* dir = opendir("/proc");
    if (!dir)
        return std::nullopt;
    const std::string self = std::to_string(getpid());
    std::optional<std::string> found;
    while (!found) {
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit) || pid == self)
            continue;
        const std::string name = LowerName(ProgramName(pid));
        if (name.empty() || IsZombie(pid))
            continue;
        for (const auto& wanted : names) {
            if (name == LowerName(wanted) && take(pid)) {
                found = wanted;
                break;
            }
        }
    }
    closedir(dir);
    return found;
}

} // namespace

std::optional<std::string> FindRunning(const std::vector<std::string>& names) {
    return FindRunningWhere(names, [](const std::string&) { return true; });
}

std::optional<std::string> FindRunningInSession(const std::vector<std::string>& names) {
    const std::string self = std::to_string(getpid());
    const long user = RealUser(self);
    const std::string session = LoginSession(self);
    return FindRunningWhere(names, [&](const std::string& pid) {
        return RealUser(pid) == user && LoginSession(pid) == session;
    });
}

} // namespace platform::process
