/*
 * Brings a station's configuration up to a default tree by walking that tree and deciding file by
 * file. A file the station lacks is copied whole, an ini file present on both sides goes through
 * AddMissingKeys, and other existing files stay as they are. The walk ends at the first failure
 * and keeps what was done by then, so a later run finds those files and keys present and adds only
 * the rest.
 */
#include "ConfigMerge.h"

#include "platform/Profile.h"

#include <filesystem>
#include <system_error>

namespace cfgmigrate {
namespace {

namespace fs = std::filesystem;

// Only the last extension counts, and case matters: "Mixora3.default" matches, "varno.INI" does
// not and would be left unmerged.
bool IsIniFile(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".ini" || ext == ".default";
}

// Adds the keys of `from` that `to` lacks; the number added, -1 on failure.
int AddMissingKeys(const fs::path& from, const fs::path& to, std::string& reason) {
    platform::profile::Document defaults;
    if (!defaults.Load(from.string(), &reason))
        return -1;
    int added = 0;
    const bool ok = platform::profile::EditFile(to.string(), [&](std::string& text) {
        const platform::profile::Document station(text);
        for (const std::string& section : defaults.Sections())
            for (const std::string& key : defaults.Keys(section))
                if (!station.Find(section, key)) {
                    platform::profile::SetValue(text, section, key, *defaults.Find(section, key));
                    ++added;
                }
        return added > 0;
    });
    // With nothing to add the callback returns false, so a false result counts as a write failure
    // only when keys were waiting to be written.
    if (!ok && added > 0) {
        reason = "cannot be written";
        return -1;
    }
    return added;
}

} // namespace

std::optional<MergeFailure>
MergeConfiguration(const std::string& defaults, const std::string& config,
                   const std::function<void(const std::string&)>& report) {
    std::error_code ec;
    if (!fs::is_directory(defaults, ec))
        return MergeFailure{defaults, "no default configuration"};
    fs::recursive_directory_iterator it(defaults, fs::directory_options::none, ec), end;
    if (ec)
        return MergeFailure{defaults, ec.message()};
    for (; it != end; it.increment(ec)) {
        if (ec)
            return MergeFailure{defaults, ec.message()};
        const fs::path rel = fs::relative(it->path(), defaults, ec);
        if (it->is_directory() && it->path().filename() == "Backup") {
            // Skipping the entry alone would still let the iterator descend into the folder.
            it.disable_recursion_pending();
            continue;
        }
        // The link test is needed as well, because is_regular_file follows links.
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        const fs::path target = fs::path(config) / rel;
        // symlink_status looks at the link itself, so a dangling link counts as present and is not
        // replaced by the rename below.
        const auto status = fs::symlink_status(target, ec);
        if (status.type() == fs::file_type::not_found) {
            fs::create_directories(target.parent_path(), ec);
            // Copied through a temporary file, so a stop leaves no torn file.
            const fs::path part = target.string() + ".part";
            // The temporary file sits beside its target, so the rename stays within one folder;
            // overwrite_existing lets a leftover ".part" be replaced. The comma expression runs
            // the rename, then tests its error.
            if (!fs::copy_file(it->path(), part, fs::copy_options::overwrite_existing, ec) ||
                (fs::rename(part, target, ec), ec))
                return MergeFailure{target.string(), ec.message()};
            report("added " + rel.string());
        } else if (status.type() == fs::file_type::regular && IsIniFile(target)) {
            std::string reason;
            const int added = AddMissingKeys(it->path(), target, reason);
            if (added < 0)
                return MergeFailure{target.string(), reason};
            if (added > 0)
                report("updated " + rel.string() + " (" + std::to_string(added) + " keys)");
        }
    }
    return std::nullopt;
}

} // namespace cfgmigrate
