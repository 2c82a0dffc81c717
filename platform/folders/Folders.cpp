/*
 * Works out folder paths from environment variables with built-in fallbacks, and makes new files
 * and folders under names nobody else holds. A lookup returns text alone: it neither creates the
 * folder nor checks that it exists. The environment is read again on each call. Both creating
 * functions share one loop and differ only in the callable that makes the entry.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::folders {
namespace {

// An unset variable and an empty one both give empty text, so callers need one test for either.
// Trailing slashes go, but a lone "/" stays: "/data//" becomes "/data".
std::string FromEnv(const char* name) {
    const char* value = std::getenv(name);
    std::string text = value ? value : "";
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string XdgFolder(const char* override, const char* xdg, const char* homeRelative) {
    std::string folder = FromEnv(override);
    if (!folder.empty())
        return folder;
    folder = FromEnv(xdg);
    if (!folder.empty())
        return folder + "/VarnoStudio";
    std::string home = FromEnv("HOME");
    return (home.empty() ? std::string("/tmp") : home) + homeRelative + "/VarnoStudio";
}

// ROOT + `relative` for a program installed as ROOT/usr/bin/NAME, else empty.
std::string BesideInstallation(const char* override, const char* relative) {
    std::string folder = FromEnv(override);
    if (!folder.empty())
        return folder;
    std::error_code ec;
    const std::filesystem::path bin =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec || bin.filename() != "bin" || bin.parent_path().filename() != "usr")
        return {};
    // For /opt/a/usr/bin/tool the root is /opt/a. For /usr/bin/tool it is "/", which is dropped so
    // that the result does not begin with two slashes.
    const std::string root = bin.parent_path().parent_path().string();
    return (root == "/" ? std::string() : root) + relative;
}

// Tries PREFIX + hex number + SUFFIX from the clock's seconds on, one number
// after another, until `make` makes one that was not there.
template <typename Make>
std::string MakeUnique(const std::string& folder, const std::string& prefix,
                       const std::string& suffix, Make make) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const unsigned start = unsigned(std::time(nullptr)) & 0xFFFFu;
    for (unsigned i = 0; i <= 0xFFFFu; ++i) {
        char number[8];
        // The mask wraps the count, so FFFF is followed by 0, and the loop tries each of the 65536
        // numbers at most once.
        std::snprintf(number, sizeof number, "%X", (start + i) & 0xFFFFu);
        std::string path = base + prefix + number + suffix;
        if (make(path))
            return path;
        // `make` must leave the errno of its failed call: only EEXIST means that the next number
        // is worth trying.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

std::string TempFolder() {
    std::string folder = FromEnv("TMPDIR");
    return folder.empty() ? std::string("/tmp") : folder;
}

std::string DataFolder() {
    return XdgFolder("VARNO_DATA_DIR", "XDG_DATA_HOME", "/.local/share");
}

std::string IniFolder() {
    return XdgFolder("VARNO_INI_DIR", "XDG_CONFIG_HOME", "/.config");
}

std::string MachineDataFolder() {
    return BesideInstallation("VARNO_MACHINE_DATA_DIR", "/var/lib/varno");
}

std::string MachineIniFolder() {
    return BesideInstallation("VARNO_MACHINE_INI_DIR", "/etc/varno");
}

std::string MakeUniqueFile(const std::string& folder, const std::string& prefix,
                           const std::string& suffix) {
    return MakeUnique(folder, prefix, suffix, [](const std::string& path) {
        // O_EXCL tests and creates in one step, so of two callers with the same name one gets
        // EEXIST and moves on.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    });
}

std::string MakeUniqueFolder(const std::string& folder, const std::string& prefix) {
    return MakeUnique(folder, prefix, "",
                      [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; });
}

} // namespace platform::folders
