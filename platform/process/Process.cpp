#include "platform/Process.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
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

std::optional<std::string> FindRunning(const std::vector<std::string>& names) {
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
            if (name == LowerName(wanted)) {
                found = wanted;
                break;
            }
        }
    }
    closedir(dir);
    return found;
}

} // namespace platform::process
