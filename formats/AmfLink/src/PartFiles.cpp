#include "PartFiles.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

CPartFiles::~CPartFiles() {
    Discard();
}

bool CPartFiles::Write(const std::string& finalPath, const std::function<bool(std::FILE*)>& body,
                       std::string& error) {
    const std::size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // A hidden name in the same folder, so the rename is atomic and the part
    // never shows under its own name half written.
    std::string temp = folder + "." + name + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write \"" + finalPath + "\": " + std::strerror(errno);
        return false;
    }
    m_Files.push_back({temp, finalPath});
    // mkstemp makes the file private; a part is an ordinary file.
    static_cast<void>(fchmod(fd, 0644));
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        error = "cannot write \"" + finalPath + "\": " + std::strerror(errno);
        return false;
    }
    static_cast<void>(std::setvbuf(file, nullptr, _IOFBF, 1 << 16));
    const bool written = body(file);
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !closed) {
        error =
            "cannot write \"" + finalPath + "\": " + std::strerror(savedErrno ? savedErrno : EIO);
        return false;
    }
    return true;
}

void CPartFiles::Adopt(const std::string& writtenPath, const std::string& finalPath) {
    m_Files.push_back({writtenPath, finalPath});
}

bool CPartFiles::Commit(std::string& error) {
    // A rename over a regular file cannot fail half way; anything else in a
    // part's place (a folder, a link) is found before any part moves, so the
    // import lands whole or not at all.
    for (const Staged& file : m_Files) {
        struct stat st {};
        if (lstat(file.finalPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error = "cannot write the part \"" + file.finalPath + "\": something else is there";
            Discard();
            return false;
        }
    }
    for (std::size_t i = 0; i < m_Files.size(); ++i) {
        if (std::rename(m_Files[i].tempPath.c_str(), m_Files[i].finalPath.c_str()) != 0) {
            error = "cannot move the part \"" + m_Files[i].finalPath +
                    "\" into place: " + std::strerror(errno);
            m_Files.erase(m_Files.begin(), m_Files.begin() + std::ptrdiff_t(i));
            Discard();
            return false;
        }
    }
    m_Files.clear();
    return true;
}

void CPartFiles::Discard() {
    for (const Staged& file : m_Files)
        unlink(file.tempPath.c_str());
    m_Files.clear();
}
