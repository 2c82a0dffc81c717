#include "jq/DeleteFolder.h"

#include <filesystem>
#include <system_error>

int DeleteFolder(const char* path) {
    if (!path || !*path)
        return 0;
    std::error_code ec;
    const std::filesystem::path folder(path);
    // symlink_status: a link named as the folder is not a folder to empty.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec)))
        return 0;
    // remove_all removes links themselves and never descends through them.
    std::filesystem::remove_all(folder, ec);
    return ec ? 0 : 1;
}
