/*
 * Takes paths apart as text and asks the system about access. Both slash and backslash separate
 * folders, and a null path counts as empty or not accessible.
 */
#include "VxGen/VxPaths.h"

#include <unistd.h>

namespace vx_paths {

std::size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

} // namespace vx_paths

// Other bits are masked off. Mode 6 asks for reading and writing, 0 only whether the path exists.
int FmAccess(const char* path, int mode) {
    // The modes are access(2)'s own bits: 0 F_OK, 2 W_OK, 4 R_OK.
    return path && ::access(path, mode & (R_OK | W_OK | X_OK)) == 0 ? 0 : -1;
}

std::string FmGetFolderName(const char* path) {
    const std::string text = path ? path : "";
    const std::size_t slash = vx_paths::LastSeparator(text);
    if (slash == std::string::npos)
        return {};
    std::string folder = text.substr(0, slash);
    // Repeated separators go too: "a/b//c.txt" gives "a/b".
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    // A file in the root keeps the root as its folder.
    return folder.empty() ? text.substr(0, 1) : folder;
}

std::string FmGetFileName(const char* path) {
    const std::string text = path ? path : "";
    const std::size_t slash = vx_paths::LastSeparator(text);
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Cuts at the last dot: "part.tar.gz" gives "part.tar", ".ini" an empty title.
std::string FmGetTitleName(const char* path) {
    const std::string name = FmGetFileName(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
