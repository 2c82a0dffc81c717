/*
 * Brings a user's station up to the machine's version at start, in a fixed order: compare
 * versions, back up, merge the configuration, record the version. Each step runs only if the one
 * before it succeeded. The recorded version in the user's "VxStudio.ini" is the only state kept
 * between starts, and it is what makes later starts return early.
 */
#include "StationFollow.h"

#include "ConfigMerge.h"
#include "StationBackup.h"

#include "platform/Debug.h"
#include "platform/Folders.h"
#include "platform/Profile.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Gives an empty text when the ini file names no version.
std::string StationVersion(const std::string& iniFolder) {
    platform::profile::Document ini;
    ini.Load(iniFolder + "/VxStudio.ini");
    return ini.GetString("General", "Version", "");
}

// A folder that is missing or cannot be listed counts as empty: with an error code the iterator
// becomes the end iterator instead of throwing.
bool IsEmptyFolder(const fs::path& folder) {
    std::error_code ec;
    return !fs::is_directory(folder, ec) ||
           fs::directory_iterator(folder, ec) == fs::directory_iterator();
}

} // namespace

void FollowMachineStation(const std::string& userDataFolder, const std::string& userIniFolder) {
    const std::string machineData = platform::folders::MachineDataFolder();
    const std::string machineIni = platform::folders::MachineIniFolder();
    std::error_code ec;
    if (machineData.empty() || machineIni.empty() || !fs::is_directory(machineData + "/Config", ec))
        return;
    // Compares the folders themselves, not their spelling, so a symbolic link to the machine's
    // folder is recognised. If the user's folder does not exist yet, the result is false and the
    // work goes on.
    if (fs::equivalent(machineData, userDataFolder, ec))
        return; // the machine's own programs (the queue server) run on it
    const std::string version = StationVersion(machineIni);
    const std::string followed = StationVersion(userIniFolder);
    if (version.empty() || version == followed)
        return;
    // A station without configuration has nothing to save, so a new user goes straight to the
    // merge.
    if (!IsEmptyFolder(fs::path(userDataFolder) / "Config")) {
        cfgmigrate::StationFolders folders;
        folders.data = userDataFolder;
        folders.ini = userIniFolder;
        folders.db = cfgmigrate::MixDatabaseRoot(userIniFolder, userDataFolder);
        // A station that never recorded a version is older than the first
        // one that did.
        const auto failed = cfgmigrate::BackupStation(folders, followed.empty() ? "0" : followed,
                                                      [](const char*) {});
        if (failed) {
            platform::debug::Print("VxBuildProperies: the station %s was not backed up (%s: %s); "
                                   "it keeps its configuration\n",
                                   userDataFolder.c_str(), failed->file.c_str(),
                                   failed->reason.c_str());
            return;
        }
    }
    const auto failed = cfgmigrate::MergeConfiguration(
        machineData + "/Config", userDataFolder + "/Config", [](const std::string& line) {
            platform::debug::Print("VxBuildProperies: station: %s\n", line.c_str());
        });
    if (failed) {
        platform::debug::Print("VxBuildProperies: the station %s did not take the machine's "
                               "configuration (%s: %s)\n",
                               userDataFolder.c_str(), failed->file.c_str(),
                               failed->reason.c_str());
        return;
    }
    // The version is written last. After a failed backup or merge it still differs from the
    // machine's, and the next start tries again.
    fs::create_directories(userIniFolder, ec);
    if (!platform::profile::WriteString(userIniFolder + "/VxStudio.ini", "General", "Version",
                                        version))
        platform::debug::Print("VxBuildProperies: %s/VxStudio.ini cannot be written\n",
                               userIniFolder.c_str());
}
