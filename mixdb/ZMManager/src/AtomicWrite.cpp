/*
 * Replaces a file's contents through a temporary file in the same folder, and works out beforehand
 * which file a save lands on. SaveTarget follows symbolic links and picks the permission bits, and
 * its two results fit the path and mode of WriteFileAtomically. That order matters, because rename
 * replaces a link itself and not the file it leads to.
 */
#include "AtomicWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zm {

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error,
                         mode_t mode) {
    // The message takes errno as it stands at the call, so the write and rename paths put errno
    // back after their cleanup.
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + " " + path + ": " + std::strerror(errno);
        return false;
    };
    const std::filesystem::path target(path);
    std::string name = target.filename().string();
    // For "a/unit.zmu" the template is "a/.unit.zmu.XXXXXX", and mkstemp fills in the X's in
    // place. Staying in the same folder keeps the rename within one file system.
    name.insert(0, 1, '.');
    name.append(".XXXXXX");
    std::string temp =
        ((target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) / name)
            .string();
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return fail("cannot create a temporary file beside");
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. Empty input skips it
    // and gives an empty file.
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
    // mkstemp creates the file for its owner alone. fchmod sets the wanted bits regardless of the
    // umask.
    fchmod(fd, mode);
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

bool SaveTarget(const std::string& path, std::string& target, mode_t& mode, std::string* error) {
    namespace fs = std::filesystem;
    fs::path at(path);
    std::error_code ec;
    // A bounded walk: links that lead round in a circle end it.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        if (hops == 40) {
            if (error)
                *error = path + ": too many levels of symbolic links";
            return false;
        }
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) {
            if (error)
                *error = path + ": " + ec.message();
            return false;
        }
        // A relative link counts from the folder that holds it: "/db/a.zmu" leading to
        // "../x/b.zmu" gives "/db/../x/b.zmu", which is normalised after the walk.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    target = at.lexically_normal().string();
    mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return true; // a new file
    mode = st.st_mode & 07777;
    // No write bit at all (also for a user whom the bits do not bind), or
    // none that lets this user write: the file is kept as it is.
    if (S_ISREG(st.st_mode) && ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
        if (error)
            *error = target + " is read-only: it is not replaced";
        return false;
    }
    return true;
}

} // namespace zm
