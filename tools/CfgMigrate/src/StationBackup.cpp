#include "StationBackup.h"

#include "platform/Profile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace cfgmigrate {
namespace {

using Failure = std::optional<BackupFailure>;

Failure FailedWith(const fs::path& file, const std::string& reason) {
    return BackupFailure{file.string(), reason, {}};
}

// Makes `folder` (and the missing folders above it) as real folders: a link
// or a file in the way is refused, so that a backup never writes through a
// link into another place.
Failure MakeRealFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(folder, ec);
    if (st.type() == fs::file_type::directory)
        return std::nullopt;
    if (st.type() != fs::file_type::not_found)
        return FailedWith(folder, "not a folder");
    // The station's own folders above it are taken as they are.
    fs::create_directories(folder.parent_path(), ec);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return FailedWith(folder, std::strerror(errno));
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory)
        return FailedWith(folder, "not a folder");
    return std::nullopt;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Writes `to` as a copy of the bytes `read` gives, through a temporary file
// in the same folder renamed over it, with the permissions `mode`: an upgrade
// stopped half-way leaves the old file or the new one, never a torn one.
// With `staged`, the temporary file is left for the caller to rename (its
// path in `staged`).
Failure WriteReplacing(const fs::path& to, mode_t mode,
                       const std::function<bool(int fd, std::string& reason)>& fill,
                       std::string* staged = nullptr) {
    std::string name = ".";
    name.append(to.filename().string()).append(".XXXXXX");
    std::string temp = (to.parent_path() / name).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return FailedWith(to, std::strerror(errno));
    std::string reason;
    bool ok = fill(fd, reason);
    if (ok && fchmod(fd, mode & 07777) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (ok && fsync(fd) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (ok && !staged && rename(temp.c_str(), to.c_str()) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
        return FailedWith(to, reason);
    }
    if (staged)
        *staged = temp;
    return std::nullopt;
}

Failure CopyFile(const fs::path& from, const fs::path& to, std::string* staged = nullptr) {
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return FailedWith(from, std::strerror(errno));
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return FailedWith(from, "not a file");
    }
    Failure failed = WriteReplacing(
        to, st.st_mode,
        [in](int out, std::string& reason) {
            char buffer[1 << 16];
            for (;;) {
                const ssize_t n = read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    reason = std::strerror(errno);
                    return false;
                }
                if (n == 0)
                    return true;
                if (!WriteAll(out, buffer, std::size_t(n))) {
                    reason = std::strerror(errno);
                    return false;
                }
            }
        },
        staged);
    close(in);
    return failed;
}

// The entries of a folder in name order: real files and real folders only
// (links are not followed, so a backup holds only what lies in the station).
struct Entries {
    std::vector<fs::path> files, folders;
};
Entries ListFolder(const fs::path& folder) {
    Entries entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_type type = it->symlink_status(ec).type();
        if (type == fs::file_type::regular)
            entries.files.push_back(it->path());
        else if (type == fs::file_type::directory)
            entries.folders.push_back(it->path());
    }
    std::sort(entries.files.begin(), entries.files.end());
    std::sort(entries.folders.begin(), entries.folders.end());
    return entries;
}

// Every file and every folder but those named "Backup", at every level. With
// `onlyNew`, the files of a folder are copied only when the folder's copy did
// not exist yet, so the first backup of materials stays as it was and later
// ones add the folders that are new.
Failure CopyTree(const fs::path& from, const fs::path& to, bool onlyNew) {
    std::error_code ec;
    const bool existed = fs::symlink_status(to, ec).type() != fs::file_type::not_found;
    if (auto failed = MakeRealFolder(to))
        return failed;
    const Entries entries = ListFolder(from);
    if (!onlyNew || !existed)
        for (const auto& file : entries.files)
            if (auto failed = CopyFile(file, to / file.filename()))
                return failed;
    for (const auto& folder : entries.folders) {
        if (folder.filename() == "Backup")
            continue;
        if (auto failed = CopyTree(folder, to / folder.filename(), onlyNew))
            return failed;
    }
    return std::nullopt;
}

// "*.txt" as the station's older systems wrote it, in any case.
bool IsTextFile(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".txt";
}

bool IsRealFolder(const fs::path& folder) {
    std::error_code ec;
    return fs::symlink_status(folder, ec).type() == fs::file_type::directory;
}

// The station's "VxStudio.ini" in the backup, with the version it came from
// in [General] "Version" (the migration reads it there).
Failure BackupIni(const fs::path& ini, const fs::path& to, const std::string& version) {
    std::string text;
    mode_t mode = 0600;
    std::error_code ec;
    if (fs::symlink_status(ini, ec).type() == fs::file_type::regular) {
        std::string error;
        if (!platform::profile::ReadFile(ini.string(), text, &error))
            return FailedWith(ini, error.empty() ? "cannot be read" : error);
        struct stat st {};
        if (stat(ini.c_str(), &st) == 0)
            mode = st.st_mode;
    }
    platform::profile::SetValue(text, "General", "Version", version);
    return WriteReplacing(to, mode, [&text](int fd, std::string& reason) {
        if (WriteAll(fd, text.data(), text.size()))
            return true;
        reason = std::strerror(errno);
        return false;
    });
}

// The materials of a package as they are to be installed: the database's
// folders to be made and the units to be written, each named by its path
// in the package (which a failure names).
struct MaterialsPlan {
    struct Folder {
        fs::path path;
        std::string unit; // the first unit it is made for
    };
    std::vector<Folder> folders; // in the order they are made, parents first
    struct Unit {
        fs::path from, to;
        std::string name; // relative to the package's folder
    };
    std::vector<Unit> units;
};

// The first unit of the package below `folder` (a relative name), or the
// folder itself when it holds none: what a failure there stops.
std::string FirstUnitBelow(const fs::path& from, const std::string& relative) {
    const Entries entries = ListFolder(from);
    if (!entries.files.empty())
        return relative + entries.files.front().filename().string();
    for (const auto& folder : entries.folders) {
        if (folder.filename() == "Backup")
            continue;
        const std::string below =
            FirstUnitBelow(folder, relative + folder.filename().string() + "/");
        if (below.back() != '/')
            return below;
    }
    return relative;
}

Failure Stopped(const fs::path& file, const std::string& reason, const std::string& unit) {
    return BackupFailure{file.string(), reason, unit};
}

// Walks the package as CopyTree copies it and checks every place in the
// database before anything is written: a folder there must be a real folder
// (a link would carry the units elsewhere) and a unit's place must not be a
// folder. Nothing is written here.
Failure PlanMaterials(const fs::path& from, const fs::path& to, const std::string& relative,
                      MaterialsPlan& plan) {
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(to, ec).type();
    if (type == fs::file_type::not_found)
        plan.folders.push_back({to, FirstUnitBelow(from, relative)});
    else if (type != fs::file_type::directory)
        return Stopped(to, "not a folder", FirstUnitBelow(from, relative));
    const Entries entries = ListFolder(from);
    for (const auto& file : entries.files) {
        const fs::path place = to / file.filename();
        const std::string name = relative + file.filename().string();
        const fs::file_type there = fs::symlink_status(place, ec).type();
        // A link of the unit's name is replaced itself, never written through.
        if (there != fs::file_type::not_found && there != fs::file_type::regular &&
            there != fs::file_type::symlink)
            return Stopped(place, "not a file", name);
        plan.units.push_back({file, place, name});
    }
    for (const auto& folder : entries.folders) {
        if (folder.filename() == "Backup")
            continue;
        if (auto failed = PlanMaterials(folder, to / folder.filename(),
                                        relative + folder.filename().string() + "/", plan))
            return failed;
    }
    return std::nullopt;
}

// A second copy of `from` at `to`: a link as a link, a file as a file.
Failure CopyLink(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::symlink_status(from, ec).type() != fs::file_type::symlink)
        return CopyFile(from, to);
    const fs::path target = fs::read_symlink(from, ec);
    if (ec)
        return FailedWith(from, ec.message());
    fs::remove(to, ec);
    fs::create_symlink(target, to, ec);
    return ec ? FailedWith(to, ec.message()) : std::nullopt;
}

// A name beside `file` for a copy of it, free at the time it is made (of
// the length a temporary file beside it has, so that every unit the
// installation can write it can keep too).
std::string FreeNameBeside(const fs::path& file) {
    std::string name = ".";
    name.append(file.filename().string()).append(".XXXXXX");
    std::string path = (file.parent_path() / name).string();
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    close(fd);
    return path;
}

// Installs the planned units whole: every unit is first written beside its
// place, then the units are renamed into place one by one, each old unit
// kept (a hard link, else a copy) until all are in. A failure on the way
// puts back every old unit, removes every new one and every folder made,
// so the station's materials are as they were.
Failure InstallPlanned(const MaterialsPlan& plan) {
    std::vector<fs::path> made;
    std::vector<std::string> staged(plan.units.size()), kept(plan.units.size());
    std::size_t placed = 0;
    auto undo = [&] {
        for (std::size_t i = placed; i-- > 0;) {
            const auto& to = plan.units[i].to;
            if (!kept[i].empty())
                rename(kept[i].c_str(), to.c_str());
            else
                unlink(to.c_str());
        }
        for (std::size_t i = placed; i < staged.size(); ++i) {
            if (!staged[i].empty())
                unlink(staged[i].c_str());
            if (!kept[i].empty())
                unlink(kept[i].c_str());
        }
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            rmdir(it->c_str());
    };
    for (const auto& folder : plan.folders) {
        if (auto failed = MakeRealFolder(folder.path)) {
            undo();
            failed->unit = folder.unit;
            return failed;
        }
        made.push_back(folder.path);
    }
    for (std::size_t i = 0; i < plan.units.size(); ++i) {
        const auto& unit = plan.units[i];
        Failure failed = CopyFile(unit.from, unit.to, &staged[i]);
        std::error_code ec;
        if (!failed && fs::symlink_status(unit.to, ec).type() != fs::file_type::not_found) {
            kept[i] = FreeNameBeside(unit.to);
            // A link keeps the old unit under a second name at no cost; where
            // the file system has none, a copy does.
            if (kept[i].empty())
                failed = FailedWith(unit.to, std::strerror(errno));
            else if (unlink(kept[i].c_str()) != 0 || link(unit.to.c_str(), kept[i].c_str()) != 0)
                failed = CopyLink(unit.to, fs::path(kept[i]));
        }
        if (failed) {
            undo();
            failed->unit = unit.name;
            return failed;
        }
    }
    for (; placed < plan.units.size(); ++placed) {
        const auto& unit = plan.units[placed];
        if (rename(staged[placed].c_str(), unit.to.c_str()) != 0) {
            Failure failed = FailedWith(unit.to, std::strerror(errno));
            undo();
            failed->unit = unit.name;
            return failed;
        }
        staged[placed].clear();
    }
    for (const std::string& old : kept)
        if (!old.empty())
            unlink(old.c_str());
    return std::nullopt;
}

} // namespace

std::string MixDatabaseRoot(const std::string& iniFolder, const std::string& dataFolder) {
    std::string root =
        platform::profile::GetString(iniFolder + "/VxStudio.ini", "Zmdesign\\Database", "Path");
    if (root.empty())
        return dataFolder + "/ZMDesign";
    std::replace(root.begin(), root.end(), '\\', '/');
    return root;
}

std::optional<BackupFailure> BackupStation(const StationFolders& folders,
                                           const std::string& fromVersion,
                                           const std::function<void(const char*)>& progress) {
    progress("Backup materials.");
    const fs::path materials = fs::path(folders.db) / "Materials";
    if (IsRealFolder(materials))
        if (auto failed = CopyTree(materials, fs::path(folders.db) / "Backup_ZMDesign", true))
            return failed;

    progress("Backup config files.");
    const fs::path config = fs::path(folders.data) / "Config";
    const fs::path configBackup = config / "Backup";
    if (auto failed = MakeRealFolder(configBackup))
        return failed;
    if (auto failed = CopyTree(config, configBackup, false))
        return failed;
    if (auto failed = BackupIni(fs::path(folders.ini) / "VxStudio.ini",
                                configBackup / "VxStudio.ini", fromVersion))
        return failed;
    const fs::path log = fs::path(folders.data) / "Log";
    if (IsRealFolder(log)) {
        const fs::path logBackup = log / "Backup";
        if (auto failed = MakeRealFolder(logBackup))
            return failed;
        for (const auto& file : ListFolder(log).files)
            if (IsTextFile(file))
                if (auto failed = CopyFile(file, logBackup / file.filename()))
                    return failed;
    }
    return std::nullopt;
}

std::optional<BackupFailure> InstallMaterials(const std::string& source, const std::string& db) {
    if (!IsRealFolder(source))
        return FailedWith(source, "no materials folder");
    MaterialsPlan plan;
    if (auto failed = PlanMaterials(source, fs::path(db) / "Materials", "", plan))
        return failed;
    return InstallPlanned(plan);
}

} // namespace cfgmigrate
