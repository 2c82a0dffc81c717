#include "AtomicWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zm {

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + " " + path + ": " + std::strerror(errno);
        return false;
    };
    const std::filesystem::path target(path);
    std::string name = target.filename().string();
    name.insert(0, 1, '.');
    name.append(".XXXXXX");
    std::string temp =
        ((target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) / name)
            .string();
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return fail("cannot create a temporary file beside");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = errno;
            close(fd);
            unlink(temp.c_str());
            errno = saved;
            return fail("cannot write");
        }
        done += std::size_t(n);
    }
    // Unit files are shared with other users of the database folder.
    fchmod(fd, 0644);
    if (fsync(fd) != 0 || close(fd) != 0) {
        unlink(temp.c_str());
        return fail("cannot flush");
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return fail("cannot replace");
    }
    return true;
}

} // namespace zm
