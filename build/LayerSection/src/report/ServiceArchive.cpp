/*
 * Collects the station's service files into one zip and opens the folder that holds it.
 * PackServiceData works out the paths from the engine's settings, PackServiceArchive goes through
 * the list made by ServiceArchiveList, and ShowFileInExplorer runs only after the archive was
 * made. The zip grows in a scratch folder and reaches its target only when complete, so a failed
 * run leaves an older archive as it was.
 */
#include "report/ServiceArchive.h"

#include "BuildLog.h"
#include "EngineProperties.h"
#include "LayerSectionApp.h"

#include "VxBuildProperies/GlobalProp.h"
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/VxBuildProperies.h"
#include "_QxScene/QZip.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/Prompt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Follows symbolic links, so a link to a regular file counts. An empty path fails in stat, which
// is how a machine ini that is not known drops out of the archive.
bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/a" and "/a/" both give "/a/name"; an empty folder gives the bare name.
std::string Joined(std::string folder, const std::string& name) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + name;
}

// A private folder removed with everything in it.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        // mkdtemp writes the final name over the six X characters, so it needs a string of its
        // own. On failure path stays empty, which the packer tests and the destructor skips.
        std::string pattern = platform::folders::TempFolder() + "/varno-service-XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchFolder() {
        if (!path.empty()) {
            // The error_code form keeps remove_all from throwing out of a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

} // namespace

std::vector<std::string> ServiceArchiveList(const ServiceArchiveSources& s) {
    std::vector<std::string> list = {s.stationIni, s.machineIni};
    if (s.debugLog)
        list.push_back(CBuildLog::DebugLogPath(s.logPath));
    list.push_back(s.logPath);
    std::vector<std::string> materials;
    // A folder that cannot be opened adds no materials; the rest of the list is made all the same.
    if (DIR* dir = opendir(s.configFolder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // The length test leaves out a file called just ".vmt"; the ending is matched in lower
            // case only.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vmt") == 0)
                materials.push_back(Joined(s.configFolder, name));
        }
        closedir(dir);
    }
    // readdir gives the names in no fixed order.
    std::sort(materials.begin(), materials.end());
    list.insert(list.end(), materials.begin(), materials.end());
    list.push_back(Joined(s.logFolder, "VarnoModelDataCollection.txt"));
    list.push_back(Joined(s.logFolder, "VarnoJobDataCollection.txt"));
    return list;
}

int PackServiceArchive(const std::string& archive, const ServiceArchiveSources& sources,
                       std::string& error) {
    ScratchFolder scratch;
    if (scratch.path.empty()) {
        error = "cannot make a temporary folder";
        return 0;
    }
    const std::string part = Joined(scratch.path, "archive.zip");
    QZip zip;
    int added = 0;
    for (std::string file : ServiceArchiveList(sources)) {
        if (!IsFile(file))
            continue; // a log that was never written is simply not there
        if (file == sources.stationIni) {
            // The key of the encoded files stays on the station.
            std::string text;
            // A station ini that cannot be read is left out; the original is never packed in place
            // of the stripped copy.
            if (!platform::profile::ReadFile(file, text))
                continue;
            platform::profile::RemoveValue(text, "General", "CMT Key");
            const std::string copy = Joined(scratch.path, std::filesystem::path(file).filename());
            if (!platform::profile::ReplaceFile(copy, text))
                continue;
            file = copy;
        }
        // The last argument turns from 0 to 1 with the first file that went in, not with the first
        // one tried.
        if (!zip.bZip(part.c_str(), nullptr, file.c_str(), 0, 0, added > 0 ? 1 : 0)) {
            // If the zip is gone although files had gone in, their contents are lost and the
            // packing fails. Before the first success a failure only skips the file, and the count
            // below decides.
            if (!IsFile(part) && added > 0) {
                error = zip.GetError();
                return 0;
            }
            continue; // a second file of the same name: the first one is kept
        }
        ++added;
    }
    if (added == 0) {
        error = "none of the service files exists";
        return 0;
    }
    std::error_code ec;
    // rename replaces the target in one step only within one file system, and the temporary folder
    // may be on another, so the zip is first copied next to its target.
    std::filesystem::copy_file(part, archive + ".part",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || std::rename((archive + ".part").c_str(), archive.c_str()) != 0) {
        std::remove((archive + ".part").c_str());
        error = "cannot write \"" + archive + "\"";
        return 0;
    }
    return 1;
}

void ShowFileInExplorer(const std::string& path, bool noShowMessages) {
    if (!IsFile(path)) {
        if (!noShowMessages)
            platform::prompt::ShowMessage("The service archive was not found:\n" + path);
        return;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return;
    // Made absolute first, because a bare file name has no parent folder to open.
    std::string folder = std::filesystem::absolute(path).parent_path().string();
    std::vector<char*> argv = {const_cast<char*>("xdg-open"), folder.data(), nullptr};
    pid_t pid = 0;
    // The child is waited for on a thread of its own, so the caller does not block and no zombie
    // process remains.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) == 0)
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

extern "C" int PackServiceData(const char* archivePath) {
    if (!archivePath || !*archivePath)
        return 0;
    const GlobalProp* global = GetGlobalProp();
    LogSettings log = TheApp().Settings().log;
    ServiceArchiveSources s;
    s.stationIni = platform::folders::IniFolder() + "/VxStudio.ini";
    s.machineIni = global ? global->sIniPath.str() : std::string();
    s.logPath = CBuildLog::LogPath(log);
    s.debugLog = global ? global->bWriteDebugLog != 0 : log.writeDebugLog != 0;
    // The material files of the printer type's configuration folder.
    Machine_Var machine;
    GetMainFrameVar(nullptr, &machine);
    const int printerType = machine.PrinterType;
    // Whatever a failed call left in the string is dropped, so no material files are looked for.
    if (!GetConfigFolder(s.configFolder, printerType))
        s.configFolder.clear();
    s.logFolder = GetLogFolder();
    std::string error;
    if (!PackServiceArchive(archivePath, s, error))
        return 0;
    ShowFileInExplorer(archivePath, TheApp().NoShowMessages() != 0);
    return 1;
}
