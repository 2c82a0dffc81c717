#pragma once
// The service archive: the station's settings, the machine ini, the logs, the
// material files of the printer's configuration folder and two data
// collection files packed into one zip for service, then shown in the file
// manager.
//
// The station ini goes in without the key of the encoded files: whoever holds
// the archive must not be able to decode them.
//
// Thread rule: the caller's thread; one archive at a time per path.
#include "LayerSection/LayerSectionExport.h"

#include <string>
#include <vector>

struct ServiceArchiveSources {
    std::string stationIni;   // "VxStudio.ini" of the ini folder
    std::string machineIni;   // "varno.ini"
    std::string logPath;      // the build log
    bool debugLog = false;    // the debug log is switched on
    std::string configFolder; // the printer type's configuration folder ("*.vmt")
    std::string logFolder;    // of the data collection files
};

// The files in archive order: station ini, machine ini, debug log (when on),
// log, the "*.vmt" files (by name), the model and the job data collection files.
std::vector<std::string> ServiceArchiveList(const ServiceArchiveSources& sources);

// Packs the listed files that exist into `archive` (replaced whole, never
// left half-written). 1 when the archive was made, else 0 with `error`.
int PackServiceArchive(const std::string& archive, const ServiceArchiveSources& sources,
                       std::string& error);

// Opens the file manager on the archive's folder when a desktop exists; a
// missing file is a notice (unless `noShowMessages`).
void ShowFileInExplorer(const std::string& path, bool noShowMessages);

// Export: the archive of this station's engine. 1 when it was made.
extern "C" LAYERSECTION_API int PackServiceData(const char* archivePath);
