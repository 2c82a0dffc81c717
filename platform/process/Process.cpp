/*
 * Finds running programs by name by reading /proc. The public searches share ForEachMatch, which
 * walks the numeric folders, gets each name from ProgramName, drops ended processes and hands
 * matches to a callback that decides whether to go on. FindRunning stops at the first match,
 * FindRunningInSession at the first with the caller's user and login session, and FindAllRunning
 * collects them all. A process can end between two reads, so the helpers answer with an empty or
 * marker value instead of failing.
 */
#include "platform/Process.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::process {
namespace {

std::string LowerName(std::string text) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A process that has ended but was not yet collected by its parent runs no
// more: its state in /proc/PID/stat (after the name in parentheses) is "Z".
bool IsZombie(const std::string& pid) {
    std::FILE* f = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
    // No stat file means that the process has gone, which counts as ended.
    if (!f)
        return true;
    char buffer[512] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const std::string stat(buffer, n);
    // The name may itself contain parentheses, so the last one marks its end. In "42 (a) b) S 1"
    // the state is the S, two characters after that last parenthesis.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

} // namespace

// Prefers the target of the exe link and falls back to the comm file when the link cannot be read,
// as for kernel threads or other users' processes. Either way the last extension is dropped, so
// "tool.bin" gives "tool", and wanted names must be written without it. Empty when neither source
// can be read.
std::string ProgramName(const std::string& pid) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + pid + "/exe", ec);
    if (!ec) {
        std::string name = exe.filename().string();
        // Linux adds this suffix to the link when the program file was removed or replaced while
        // running. Without cutting it, "tool (deleted)" would no longer match "tool".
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

// The login name of a process's owner (the owner of its /proc folder).
std::string OwnerOf(const std::string& pid) {
    struct stat info {};
    if (::stat(("/proc/" + pid).c_str(), &info) != 0)
        return {};
    char buffer[1024];
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(info.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    // A user without an account entry is shown by number, for example "1000".
    return std::to_string(info.st_uid);
}

// The real user of a process ("Uid:" of /proc/PID/status), or -1.
long RealUser(const std::string& pid) {
    std::FILE* f = std::fopen(("/proc/" + pid + "/status").c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long uid = -1;
    // The blank in the pattern also matches the tab in the file, and the first number on the line
    // is the real user: "Uid: 1000 0 0 0" gives 1000.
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
    // The prefix keeps the two kinds of number apart, so audit session 7 never equals process
    // session 7.
    if (audit != 4294967295UL)
        return "audit " + std::to_string(audit);
    const pid_t sid = getsid(pid_t(std::stol(pid)));
    return sid < 0 ? std::string() : "session " + std::to_string(sid);
}

// Walks the machine's processes; `visit` answers false to stop.
template <typename Visit> void ForEachMatch(const std::vector<std::string>& names, Visit visit) {
    DIR* dir = opendir("/proc");
    if (!dir)
        return;
    const std::string self = std::to_string(getpid());
    bool more = true;
    while (more) {
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const std::string pid = entry->d_name;
        // Only all-digit folder names are processes, which also lets the callers convert the text
        // to a number. The own process is skipped, so a program does not find itself.
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit) || pid == self)
            continue;
        const std::string name = LowerName(ProgramName(pid));
        if (name.empty() || IsZombie(pid))
            continue;
        for (const auto& wanted : names) {
            // The comparison ignores case, but the visitor gets the name in the caller's spelling.
            // The break means that a process is reported once, under the first name that matches.
            if (name == LowerName(wanted)) {
                more = visit(pid, wanted);
                break;
            }
        }
    }
    closedir(dir);
}

} // namespace

std::optional<std::string> FindRunning(const std::vector<std::string>& names) {
    std::optional<std::string> found;
    ForEachMatch(names, [&](const std::string&, const std::string& wanted) {
        found = wanted;
        return false;
    });
    return found;
}

std::optional<std::string> FindRunningInSession(const std::vector<std::string>& names) {
    const std::string self = std::to_string(getpid());
    const long user = RealUser(self);
    const std::string session = LoginSession(self);
    std::optional<std::string> found;
    ForEachMatch(names, [&](const std::string& pid, const std::string& wanted) {
        // Returning true passes over a match from another user or session and lets the walk
        // continue to a later one.
        if (RealUser(pid) != user || LoginSession(pid) != session)
            return true;
        found = wanted;
        return false;
    });
    return found;
}

std::vector<Running> FindAllRunning(const std::vector<std::string>& names) {
    std::vector<Running> found;
    ForEachMatch(names, [&](const std::string& pid, const std::string& wanted) {
        // The owner is empty when the process ended after it was matched; the entry is still
        // added.
        found.push_back({wanted, std::stoi(pid), OwnerOf(pid)});
        return true;
    });
    return found;
}

} // namespace platform::process
