/*
 * Takes apart, joins, normalises and compares path texts, and adds small file helpers for
 * existence, folders, length, lines and copying. The text functions accept both separators and
 * mostly build on GetFileNameExt, which finds where the bare name starts, and on ToSlashes.
 * GetFullPath folds a path by its text alone, whereas GetCanonicalPath also asks the file system.
 * Failures come back as false, 0 or the unchanged path, not as exceptions of their own.
 */
#include "PathFunctions.h"

#include "TempPaths.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool HasDrive(const std::string& path) {
    // The cast matters: isalpha is undefined for negative char values, which bytes above 127 can
    // give.
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

bool IsRootText(const std::string& s) {
    return s == "/" || s == "//" || s == "\\" || s == "\\\\";
}

} // namespace

bool IsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string ToSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string GetFileNameExt(const std::string& path) {
    // Starting after the drive makes "C:b.stl" give "b.stl". A path that ends in a separator gives
    // an empty name.
    std::size_t start = HasDrive(path) ? 2 : 0;
    for (std::size_t i = start; i < path.size(); ++i)
        if (IsPathSeparator(path[i]))
            start = i + 1;
    return path.substr(start);
}

void ChangeFileExt(std::string& path, const char* ext) {
    if (path.empty())
        return;
    const std::size_t nameStart = path.size() - GetFileNameExt(path).size();
    const std::size_t dot = path.find_last_of('.');
    // A dot before the name belongs to a folder and stays: for "a.b/tray" the dot is at 1 and the
    // name starts at 4, so "vzf" gives "a.b/tray.vzf".
    if (dot != std::string::npos && dot >= nameStart)
        path.erase(dot);
    if (!ext)
        return;
    while (*ext == '.')
        ++ext;
    if (*ext)
        path += std::string(".") + ext;
}

std::string GetParentFolder(const std::string& path) {
    const std::size_t nameStart = path.size() - GetFileNameExt(path).size();
    std::string folder = path.substr(0, nameStart);
    const std::size_t drive = HasDrive(folder) ? 2 : 0;
    // The "." keeps a root from becoming an empty text, which IsFolder takes as the current
    // folder. With a drive, "C:\a.stl" gives "C:\.". A bare name gives an empty folder.
    if (IsRootText(folder.substr(drive)))
        return folder + ".";
    if (folder.size() > drive && IsPathSeparator(folder.back()))
        folder.pop_back();
    return folder;
}

std::string JoinPath(const std::string& folderIn, const std::string& nameIn) {
    if (folderIn.empty())
        return ToSlashes(nameIn);
    if (nameIn.empty())
        return ToSlashes(folderIn);
    std::string folder = folderIn, name = nameIn;
    const bool folderIsDrive = folder.size() == 2 && HasDrive(folder);
    // The name's leading separator is dropped so that it does not double the folder's; after a
    // bare drive it stays, so "C:" and "\a" give "C:/a".
    if (IsPathSeparator(name[0]) && !folderIsDrive)
        name.erase(0, 1);
    // Undoes the "." that GetParentFolder adds to a root: "/." and "a.stl" give "/a.stl".
    if (folder.size() > 1 && folder.back() == '.' && IsPathSeparator(folder[folder.size() - 2]))
        folder.pop_back();
    if (!IsPathSeparator(folder.back()) && !IsPathSeparator(name[0]))
        folder += '/';
    return ToSlashes(folder + name);
}

std::string GetFullPath(const std::string& path) {
    if (path.empty())
        return path;
    std::filesystem::path p(ToSlashes(path));
    if (p.is_relative()) {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (ec)
            return path;
        p = cwd / p;
    }
    // Works on the text only, without following links: "/a/./b/../c/" becomes "/a/c".
    std::string full = p.lexically_normal().string();
    if (full.size() > 1 && full.back() == '/')
        full.pop_back();
    return full;
}

std::string ResolvePath(const std::string& path, const char* base) {
    if (!base)
        return GetFullPath(path);
    if (!path.empty() && !IsPathSeparator(path[0]) && !HasDrive(path))
        return JoinPath(base, path);
    return path;
}

std::string MakeRelativePath(const std::string& path, const char* base) {
    const std::string full = GetFullPath(path);
    std::string folder = base ? GetFullPath(base) : GetFullPath(".");
    if (folder.empty() || full.size() <= folder.size())
        return path;
    // The character after the folder must be a separator, or "/trays/ab" would count as lying
    // below "/trays/a". The size check above keeps that index inside the text.
    if (folder != "/" && full.compare(0, folder.size(), folder) == 0 && full[folder.size()] == '/')
        return full.substr(folder.size() + 1);
    return path;
}

bool IsSamePath(const char* a, const char* b) {
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    if (std::strlen(a) != std::strlen(b))
        return false;
    // Equal lengths were checked first, so b cannot end before a.
    for (; *a; ++a, ++b) {
        if (IsPathSeparator(*a) && IsPathSeparator(*b))
            continue;
        if (*a != *b)
            return false;
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to nothing does not exist here, and a folder does.
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool IsFolder(const char* path) {
    if (!path)
        return false;
    // An empty path means the current folder, which is what GetParentFolder gives for a bare name.
    if (!*path)
        return true;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& path) {
    return IsFolder(path.c_str()) || mkdir(path.c_str(), 0777) == 0;
}

bool IsNotRootFolder(const std::string& path) {
    if (path.empty())
        return false;
    if (HasDrive(path)) {
        const std::string rest = path.substr(2);
        if (rest.empty() || rest == "\\" || rest == "\\." || rest == "/" || rest == "/.")
            return false;
    }
    return !(path == "/" || path == "/." || path == "//" || path == "\\\\" || path == "//." ||
             path == "\\\\.");
}

bool MakeFolderChain(const std::string& path) {
    if (MakeFolder(path))
        return true;
    const std::string parent = GetParentFolder(path);
    // Makes missing parents from the outside in. The length test ends the recursion at a root: the
    // parent of "/a" is "/.", which is no shorter.
    if (parent.size() < path.size() && IsNotRootFolder(parent) && MakeFolderChain(parent))
        return MakeFolder(path);
    return false;
}

std::string GetCanonicalPath(const std::string& path) {
    if (path.empty())
        return path;
    const std::string full = GetFullPath(ToSlashes(path));
    char resolved[PATH_MAX];
    if (FileExists(full) && realpath(full.c_str(), resolved))
        return resolved;
    return full;
}

std::string GetUniversalName(const std::string& path, int* isNetwork) {
    if (isNetwork)
        *isNetwork = 0;
    return path;
}

int64_t GetFileLength(const std::string& path) {
    struct stat st;
    // A missing file, a folder and an empty file all answer 0.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return int64_t(st.st_size);
}

bool ReadTextLine(std::FILE* file, std::string& line, std::size_t capacity) {
    line.clear();
    // Kept as int so that a byte of 255 is not mistaken for EOF.
    int c = std::fgetc(file);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(file))
        if (line.size() + 1 < capacity)
            line += char(c);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return true;
}

bool CopyFileOver(const std::string& source, const std::string& target, int* error) {
    auto fail = [error](int number) {
        if (error)
            *error = number ? number : EIO;
        return false;
    };
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in)
        return fail(errno);
    // The full path is taken first, so a bare target name still yields a real folder for the
    // temporary file.
    UniqueFile out(GetParentFolder(GetFullPath(target)));
    bool ok = out.IsOpen();
    int readError = 0;
    char buffer[65536];
    while (ok) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n == 0) {
            // A read of zero bytes is either the end or an error. errno is kept now because fclose
            // below may change it.
            ok = !std::ferror(in);
            readError = ok ? 0 : errno;
            break;
        }
        ok = out.Write(buffer, n);
    }
    std::fclose(in);
    if (ok && out.CommitAs(target))
        return true;
    return fail(readError ? readError : out.Error());
}
