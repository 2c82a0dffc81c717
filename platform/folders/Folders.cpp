#include "platform/Folders.h"

#include <cstdlib>
#include <filesystem>

namespace platform::folders {
namespace {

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
    const std::string root = bin.parent_path().parent_path().string();
    return (root == "/" ? std::string() : root) + relative;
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

} // namespace platform::folders
