#include "platform/Profile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace platform::profile {
namespace {

std::string Trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    const std::size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The section a line opens ("[name]"), or false.
bool SectionOf(const std::string& line, std::string& name) {
    const std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    const std::size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// The key and value of a "key=value" line, or false.
bool EntryOf(const std::string& line, std::string& key, std::string& value) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return true;
}

// The lines of the file without their line ends; `crlf` tells the file's style.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, bool& crlf) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.pop_back();
        if (first)
            crlf = cr;
        first = false;
        lines.push_back(line);
    }
    return true;
}

// An exclusive lock on the folder of an ini file, held while it is rewritten.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderLock() {
        if (m_fd >= 0)
            close(m_fd); // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool WriteAtomically(const std::string& path, const std::string& text) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string pattern = folder + (folder.back() == '/' ? "" : "/") + ".ini.XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += std::size_t(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok)
        ok = std::rename(pattern.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(pattern.c_str());
    return ok;
}

} // namespace

std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& fallback) {
    std::vector<std::string> lines;
    bool crlf = false;
    if (!ReadLines(path, lines, crlf))
        return fallback;
    const std::string wantSection = Trim(section), wantKey = Trim(key);
    bool inSection = false, seenSection = false;
    for (const std::string& line : lines) {
        std::string name, k, v;
        if (SectionOf(line, name)) {
            if (seenSection && inSection)
                break; // only the first matching section counts
            inSection = SameName(name, wantSection);
            seenSection |= inSection;
        } else if (inSection && EntryOf(line, k, v) && SameName(k, wantKey)) {
            return v;
        }
    }
    return fallback;
}

bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
    const std::size_t slash = path.find_last_of('/');
    FolderLock lock(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    if (!lock.Held())
        return false;
    std::vector<std::string> lines;
    bool crlf = false;
    ReadLines(path, lines, crlf);
    const std::string wantSection = Trim(section), wantKey = Trim(key);
    const std::string entry = wantKey + "=" + value;

    // Find the first matching section, its key line and its last non-blank line.
    long sectionLine = -1, keyLine = -1, lastLine = -1;
    for (long i = 0; i < long(lines.size()); ++i) {
        std::string name, k, v;
        if (SectionOf(lines[i], name)) {
            if (sectionLine >= 0)
                break;
            if (SameName(name, wantSection))
                sectionLine = lastLine = i;
        } else if (sectionLine >= 0) {
            if (!Trim(lines[i]).empty())
                lastLine = i;
            if (keyLine < 0 && EntryOf(lines[i], k, v) && SameName(k, wantKey))
                keyLine = i;
        }
    }
    if (keyLine >= 0) {
        lines[keyLine] = entry;
    } else if (sectionLine >= 0) {
        lines.insert(lines.begin() + lastLine + 1, entry);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.push_back("");
        lines.push_back("[" + wantSection + "]");
        lines.push_back(entry);
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + (crlf ? "\r\n" : "\n");
    return WriteAtomically(path, text);
}

} // namespace platform::profile
