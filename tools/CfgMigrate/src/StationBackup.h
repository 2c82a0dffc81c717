#pragma once
// The backup an upgrade keeps of a station: its materials, its configuration
// folder, its application ini (marked with the version it came from) and its
// log texts. Nothing outside the three backup folders is written, and nothing
// is deleted.
#include <functional>
#include <optional>
#include <string>

namespace cfgmigrate {

struct StationFolders {
    std::string data; // the data folder ("Config/", "Log/")
    std::string ini;  // the folder of "VxStudio.ini"
    std::string db;   // the material-mix database root ("Materials/")
};

// The material-mix database root of a station: [Zmdesign\Database] "Path" of
// its "VxStudio.ini", else the data folder's "ZMDesign".
std::string MixDatabaseRoot(const std::string& iniFolder, const std::string& dataFolder);

struct BackupFailure {
    std::string file;   // the file or folder that could not be copied
    std::string reason; // why
};

// Backs up the station of `fromVersion`. `progress` gets each step's line.
// Every file is written to a temporary file beside its place and renamed
// there. Links in the sources are not followed; a backup folder (or a folder
// in one) that is not a real folder stops the backup. Returns the first
// failure, or nothing.
std::optional<BackupFailure> BackupStation(const StationFolders& folders,
                                           const std::string& fromVersion,
                                           const std::function<void(const char*)>& progress);

} // namespace cfgmigrate
