/*
 * Finds the ini file and root folder of the mix database, taking the machine's folders where they
 * exist and the program's own otherwise. It also moves the unit files of a user's database into
 * the station's, once per process. That move walks the user's "Materials" tree, places each file
 * under the same relative path without replacing anything, deletes the sources whose bytes are at
 * the target, and then removes emptied folders. Files that cannot be moved stay where they are and
 * are reported through debug output.
 */
#include "StationDatabase.h"

#include "AtomicWrite.h"
#include "MixDatabase.h"
#include "ZMManager/IZMManager.h"
#include "platform/Debug.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zm {
namespace {

const char* const kSection = "Zmdesign\\Database";

// The machine's folder when the program belongs to an installed station,
// else the program's own (one run from its build tree has no machine).
std::string MachineOr(const std::string& machine, const std::string& own) {
    return machine.empty() ? own : machine;
}

std::string RootFrom(const std::string& ini, const std::string& dataFolder) {
    std::string root = platform::profile::GetString(ini, kSection, "Path");
    if (root.empty())
        return dataFolder + "/ZMDesign";
    std::replace(root.begin(), root.end(), '\\', '/');
    // "D:\Mixes\" becomes "D:/Mixes", but a lone "/" is kept. The result has no trailing slash,
    // unlike MixSettings::root.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec))
        return true;
    // fs::equivalent reports an error when a folder does not exist, so the spelling decides then:
    // "/a/./b" equals "/a/b".
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

bool ReadWhole(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The caller may delete the source only after kMoved or kSame. kKept means that the target name is
// taken by something with other bytes or something that could not be read.
enum class Placed { kMoved, kSame, kKept, kFailed };

// Places the user's file `from` at `to` without ever replacing a file there:
// the bytes go to a temporary file beside `to`, which is linked to its name
// only when that name is free (another program of the user may be moving the
// same units at the same time).
Placed PlaceFile(const fs::path& from, const fs::path& to, std::string& why) {
    std::string bytes;
    if (!ReadWhole(from, bytes)) {
        why = from.string() + ": cannot be read";
        return Placed::kFailed;
    }
    auto compare = [&] {
        std::string there;
        return ReadWhole(to, there) && there == bytes ? Placed::kSame : Placed::kKept;
    };
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as a taken name.
    if (fs::exists(fs::symlink_status(to, ec)))
        return compare();
    struct stat st {};
    // The new file takes over the source's permission bits, or gets 0644 when they cannot be read.
    const mode_t mode = ::stat(from.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // Not named ".zmu": no listing meanwhile takes it for a unit.
    const std::string made =
        platform::folders::MakeUniqueFile(to.parent_path().string(), ".moving", ".tmp");
    if (made.empty()) {
        why = to.parent_path().string() + ": " + std::strerror(errno);
        return Placed::kFailed;
    }
    std::string error;
    if (!WriteFileAtomically(made, bytes, &error, mode)) {
        ::unlink(made.c_str());
        why = error;
        return Placed::kFailed;
    }
    // link() fails with EEXIST where rename() would replace the target, so a file that appeared
    // after the check above survives. Hard links need one file system, which is why the temporary
    // file is made in the target's folder.
    const int linked = ::link(made.c_str(), to.c_str());
    // Saved at once because the unlink that follows may change errno.
    const int saved = errno;
    ::unlink(made.c_str());
    if (linked != 0) {
        if (saved == EEXIST)
            return compare();
        why = to.string() + ": " + std::strerror(saved);
        return Placed::kFailed;
    }
    return Placed::kMoved;
}

// Folders left empty by the move go; one still holding something stays.
void RemoveEmptyFolders(const fs::path& top) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.push_back(it->path());
    // Descending order puts a folder before its parent: "a/b" goes first, and then "a" may be
    // empty too.
    std::sort(folders.rbegin(), folders.rend());
    for (const fs::path& f : folders)
        fs::remove(f, ec); // removes empty folders only
    fs::remove(top, ec);
}

void MoveUserUnits(const std::string& userRoot, const std::string& stationRoot) {
    const fs::path from = fs::path(userRoot) / "Materials";
    const fs::path to = fs::path(stationRoot) / "Materials";
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        return;
    // The paths are collected first, so the tree does not change while it is being walked. An
    // error ends the walk, and the files found up to then are still moved.
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (fs::is_regular_file(status))
            files.push_back(it->path());
        else if (fs::is_symlink(status))
            platform::debug::Print("ZMManager: %s is a link; it stays where it is\n",
                                   it->path().c_str());
    }
    if (files.empty())
        return;
    std::sort(files.begin(), files.end());
    int moved = 0;
    for (const fs::path& file : files) {
        // "Materials/A_+_B/x.zmu" of the user lands in "A_+_B/x.zmu" under the station's
        // "Materials".
        const fs::path target = to / file.lexically_relative(from);
        std::string why;
        if (!MakeFolder(target.parent_path().string(), true, why)) {
            platform::debug::Print("ZMManager: %s stays in the user's database (%s)\n",
                                   file.c_str(), why.c_str());
            continue;
        }
        switch (PlaceFile(file, target, why)) {
        case Placed::kMoved:
            ++moved;
            // Both cases delete the source, but only a newly placed file is counted. A run that
            // stopped between placing and deleting is completed by the next one, which finds equal
            // bytes and gets kSame.
            [[fallthrough]];
        case Placed::kSame:
            fs::remove(file, ec);
            break;
        case Placed::kKept:
            platform::debug::Print("ZMManager: the station's database has another %s; the "
                                   "user's own stays at %s\n",
                                   target.c_str(), file.c_str());
            break;
        case Placed::kFailed:
            platform::debug::Print("ZMManager: %s stays in the user's database (%s)\n",
                                   file.c_str(), why.c_str());
            break;
        }
    }
    RemoveEmptyFolders(from);
    platform::debug::Print("ZMManager: %d unit(s) of %s moved into the station's database %s\n",
                           moved, from.c_str(), to.c_str());
}

} // namespace

std::string StationMixIni() {
    // The ini and data folders fall back separately, so one may be the machine's while the other
    // is the program's own.
    return MachineOr(platform::folders::MachineIniFolder(), platform::folders::IniFolder()) +
           "/VxStudio.ini";
}

std::string StationMixRoot() {
    return RootFrom(StationMixIni(), MachineOr(platform::folders::MachineDataFolder(),
                                               platform::folders::DataFolder()));
}

void AdoptUserUnitsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Returning here also uses up the once_flag, so machine folders that appear later are not
        // picked up until the process restarts.
        if (platform::folders::MachineDataFolder().empty() ||
            platform::folders::MachineIniFolder().empty())
            return;
        const std::string userRoot = RootFrom(platform::folders::IniFolder() + "/VxStudio.ini",
                                              platform::folders::DataFolder());
        const std::string stationRoot = StationMixRoot();
        // This check protects the units: with one and the same folder, each file would be compared
        // with itself, come out as kSame and be deleted.
        if (!SameFolder(userRoot, stationRoot))
            MoveUserUnits(userRoot, stationRoot);
    });
}

} // namespace zm

std::string MixSettingsIniPath() {
    return zm::StationMixIni();
}

std::string MixDatabaseRootPath() {
    return zm::StationMixRoot();
}
