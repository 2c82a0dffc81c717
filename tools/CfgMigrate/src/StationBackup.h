#pragma once
// The backup an upgrade keeps of a station: its materials, its configuration
// folder, its application ini (marked with the version it came from) and its
// log texts. Nothing outside the three backup folders is written, and nothing
// is deleted. The materials a materials package brings are copied into the
// station's material-mix database the same way.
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

// A failed backup or materials installation.
struct BackupFailure {
    std::string file;   // the file or folder that could not be copied
    std::string reason; // why
    std::string unit;   // a materials installation: the package's unit it stopped at
};

// Backs up the station of `fromVersion`. `progress` gets each step's line.
// Every file is written to a temporary file beside its place and renamed
// there. Links in the sources are not followed; a backup folder (or a folder
// in one) that is not a real folder stops the backup. Returns the first
// failure, or nothing.
std::optional<BackupFailure> BackupStation(const StationFolders& folders,
                                           const std::string& fromVersion,
                                           const std::function<void(const char*)>& progress);

// Installs the materials of a materials package: every file and folder of
// `source` (but folders named "Backup") copied into `db` + "/Materials", each
// replacing the database's file of the same name, so that installing the same
// package again restores its units; the database's other units stay. Links
// in `source` are not followed. The installation is whole or nothing: every
// place in the database is checked before anything is written (a folder
// there that is not a real folder, a link planted to carry the copy
// elsewhere, stops it; so does a folder where a unit goes), then every unit
// is written beside its place and only then renamed into place; a failure on
// the way puts the database's units back as they were and removes what was
// made. A missing `source` is a failure. Returns the failure, naming the
// package's unit it stopped at, or nothing.
std::optional<BackupFailure> InstallMaterials(const std::string& source, const std::string& db);

} // namespace cfgmigrate
