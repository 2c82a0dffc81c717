#include "platform/Folders.h"

#include <cstdlib>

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

} // namespace platform::folders
