// The material, folder and mode exports of the current station.
#include "VxBuildProperies/MaterialExports.h"
#include "VxBuildProperies/PrinterExports.h"
#include "VxBuildProperies/VxBuildProperies.h"

#include "EngineCalls.h"
#include "VxBuildProperiesApp.h"

#include "platform/Format.h"
#include "platform/Profile.h"
#include "platform/Scan.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

std::string MachineIniString(const char* section, const char* key, const char* fallback,
                             std::size_t size = 0) {
    return platform::profile::GetString(CVxBuildProperiesApp::Get().MachineIniPath(), section, key,
                                        fallback, size);
}

int MachineIniInt(const char* section, const char* key, int fallback) {
    return platform::profile::GetInt(CVxBuildProperiesApp::Get().MachineIniPath(), section, key,
                                     fallback);
}

// Copies a text into a caller's buffer of `size` bytes, cut and terminated;
// the length copied.
int CopyOut(char* buf, int size, const std::string& text) {
    // Without a usable buffer nothing is written, not even a terminator.
    if (!buf || size <= 0)
        return 0;
    // One byte is kept for the terminator: "Resin" into 4 bytes becomes "Res", and 3 is returned.
    const std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
    return int(n);
}

bool IsExistingFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentSupportName() {
    // An entry that is present but empty counts as unset too, so callers get a usable support name
    // either way.
    const std::string support = MachineIniString("Resin Type", "Support", "", 256);
    return support.empty() ? std::string("Tintora390") : support;
}

void ReloadCurrent() {
    CVxBuildProperiesApp::Get().LoadMachineProcessParams(false, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, false, nullptr);
}

// The material names (".vmt" files) of a folder, sorted, combinations left out.
std::vector<std::string> MaterialFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        // The length test refuses a file named just ".vmt" and keeps the suffix pointer inside the
        // string. The suffix is matched without regard to case.
        if (file.size() <= 4 || strcasecmp(file.c_str() + file.size() - 4, ".vmt") != 0)
            continue;
        // The folder is joined without a separator, so it must end in a slash. Directories with a
        // matching name are left out.
        if (!IsExistingFile(folder + file))
            continue;
        const std::string name = file.substr(0, file.size() - 4);
        // The search starts at the second character, so "_A" stays a material name while "A_B" is
        // skipped.
        if (name.find('_', 1) != std::string::npos)
            continue; // "{model}_{support}" describes a combination
        names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Position in a material listing. The names are collected once by GetFirstResin, so files added
// later do not appear; `next` is the index of the first name not yet looked at. The caller holds
// it until GetNextResin returns false or CloseResinSearch is called.
struct ResinSearch {
    std::vector<std::string> names;
    std::size_t next = 0;
};

int GetMachineVar(bool askPrinter, int printerArg, Machine_Var** out) {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    CPrinterModels& models = app.Models();
    // -1 marks values not known yet. The returned name is ignored; the call is made for its effect
    // on the model table, before the printer is asked.
    if (models.MachineKind() == -1 || models.MaterialCount() == -1)
        models.ModelName(GetMashineVer(), false, false);
    // Stays 1 when the printer is not asked. Otherwise it is the engine's answer, or 0 when the
    // engine registered no reading entry.
    int result = 1;
    if (askPrinter)
        result = app.ReadPrinterIntoCurrent(printerArg);
    std::string model;
    {
        std::lock_guard<std::recursive_mutex> lock(app.RecordsMutex());
        Machine_Var& m = app.CurrentMachine();
        MainFrame_Var& f = app.CurrentFrame();
        // From here on the process record is the source: mode, edge offsets and scale factors
        // overwrite those in the machine record, including values just read from the printer. The
        // layer thickness goes the other way, from machine to process record.
        m.ResolutionType = f.iJobType;
        if (f.BuildResY > 0)
            f.ResolutionY = 25.4f / f.BuildResY;
        if (f.BuildResX > 0)
            f.ResolutionX = 25.4f / f.BuildResX;
        f.ResolutionZ = m.AverageLayer[f.iJobType & 1] / 1000.0f;
        for (int i = 0; i < 5; ++i)
            m.Offset_Edge[i] = f.Offset_Edge[i];
        m.Scale_FactorX = f.Scale_FactorX;
        m.Scale_FactorY = f.Scale_FactorY;
        m.Scale_FactorZ = f.Scale_FactorZ;
        // Taken under the lock into a local string, so the manager below can be told the model
        // after the lock is released.
        model = models.ModelName(m.PrinterType, false, false);
    }
    // The caller gets the live current record, not a copy, and must not free it.
    if (out)
        *out = &app.CurrentMachine();
    if (IZMManager* zm = app.ZMManager())
        zm->sMhneName(model);
    return result;
}

void GetMashineResingParams(const char*, const char* material, MainFrame_Var* frame,
                            Machine_Var* machine, const char* supportName) {
    if (!frame || !machine)
        return;
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    GlobalProp scratch; // the station's own settings are not touched
    app.CopyCurrent(nullptr, nullptr, &scratch);
    app.LoadMachineProcessParams(false, material, nullptr, frame, machine, &scratch, false,
                                 supportName);
    std::lock_guard<std::recursive_mutex> lock(app.RecordsMutex());
    const Machine_Var& current = app.CurrentMachine();
    // The printer type comes from the current station, whatever the load put into the caller's
    // record.
    machine->PrinterType = current.PrinterType;
    if (frame->BuildResY > 0)
        frame->ResolutionY = 25.4f / frame->BuildResY;
    if (frame->BuildResX > 0)
        frame->ResolutionX = 25.4f / frame->BuildResX;
    // Thickness and mode parity come from the current records, but the halving below looks at the
    // caller's frame. A thickness of 30 gives 0.030, and 0.015 for job type 1 without double drop.
    frame->ResolutionZ = current.AverageLayer[app.CurrentFrame().iJobType & 1] / 1000.0f;
    if (frame->iJobType == 1 && frame->doDoubleDrop == 0)
        frame->ResolutionZ *= 0.5f;
    // Brings the machine record in line with the process record just loaded, so the two agree on
    // offsets and scale.
    for (int i = 0; i < 5; ++i)
        machine->Offset_Edge[i] = frame->Offset_Edge[i];
    machine->Scale_FactorX = frame->Scale_FactorX;
    machine->Scale_FactorY = frame->Scale_FactorY;
    machine->Scale_FactorZ = frame->Scale_FactorZ;
}

bool GetResinParams(const char* material, MainFrame_Var* frame, Machine_Var* machine,
                    const char* supportName) {
    // Missing records also answer true, so the result does not tell whether anything was filled
    // in.
    if (!frame || !machine)
        return true;
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    const int type = MachineIniInt("Machine Settings", "Machine Type", 2);
    app.CopyCurrent(nullptr, machine, nullptr);
    // Saved before the load, which is handed the same frame to fill and may replace the mode the
    // caller asked with.
    const uint8_t jobType = frame->iJobType;
    const std::string model = app.Models().ModelName(type, false, false);
    GetMashineResingParams(model.c_str(), material, frame, machine, supportName);
    // Puts the type configured in the machine ini over the current record's type, which
    // GetMashineResingParams has just stored.
    machine->PrinterType = type;
    // Has to precede the engine call, which receives ResolutionType as its mode argument.
    if (jobType == kModeNone)
        machine->ResolutionType = -1;
    const EngineProvider engine = engine::Current();
    // A named material is read from the engine's liquids, as a list of one; without a name the
    // printer's embedded values are read. If the engine lacks the entry, the values loaded above
    // stand.
    if (material && *material) {
        if (engine.ReadLiquidsParams) {
            const char* names[1] = {material};
            engine.ReadLiquidsParams(machine, machine->ResolutionType, names, 1);
        }
    } else if (engine.bReadEmbededParams) {
        engine.bReadEmbededParams(0, machine);
    }
    return true;
}

ResinSearch* GetFirstResin(char* buf, int len, bool support) {
    // Leaves an empty string in the buffer for the case that no name is found and null is
    // returned.
    CopyOut(buf, len, "");
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    // Needed before the loop's IsExcluded checks, and for GetNextResin too, which does not load
    // the list itself.
    app.LoadExcludedResins();
    std::string folder = app.ConfigFolder(MachineIniInt("Machine Settings", "Machine Type", 2));
    if (support)
        folder += "Support/";
    auto search = std::make_unique<ResinSearch>();
    search->names = MaterialFiles(folder);
    // A model folder without materials falls back to the folder of machine type 0; a support
    // listing has no such fallback.
    if (search->names.empty() && !support)
        search->names = MaterialFiles(app.ConfigFolder(0));
    // The first name skips excluded materials only in a model listing.
    while (search->next < search->names.size()) {
        // The index moves on before the exclusion check, so a skipped name is not met again and
        // GetNextResin continues right after the name returned here.
        const std::string& name = search->names[search->next++];
        if (!support && app.IsExcluded(name))
            continue;
        CopyOut(buf, len, name);
        // Ownership passes to the caller; on the null return below the search is freed here.
        return search.release();
    }
    return nullptr;
}

bool GetNextResin(char* buf, int len, ResinSearch* handle) {
    if (!handle)
        return false;
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    while (handle->next < handle->names.size()) {
        const std::string& name = handle->names[handle->next++];
        if (app.IsExcluded(name))
            continue;
        CopyOut(buf, len, name);
        return true;
    }
    // The end of the listing frees the handle, so after false the caller must neither use it again
    // nor pass it to CloseResinSearch.
    delete handle;
    return false;
}

void CloseResinSearch(ResinSearch* handle) {
    // For a listing given up before its end; null is allowed, as delete ignores it.
    delete handle;
}

void GetExcludedResins(char* buf, int size) {
    CopyOut(buf, size, MachineIniString("Resin Type", "Exclude", "", 256));
}

int GetCurrentResin(char* buf, int size) {
    // Raising the size to at least 1 keeps a negative value from becoming a huge size_t; CopyOut
    // then refuses the original size and returns 0.
    return CopyOut(buf, size,
                   MachineIniString("Resin Type", "Color", "", std::size_t(std::max(size, 1))));
}

void WriteCurrentResin(const char* name) {
    // Changes the ini entry alone: the records in memory keep the old material until a reload,
    // which SetBuildResin does itself.
    platform::profile::WriteString(CVxBuildProperiesApp::Get().MachineIniPath(), "Resin Type",
                                   "Color", name ? name : "");
}

int GetCurrentSupport(char* buf, int size) {
    return CopyOut(buf, size, CurrentSupportName());
}

void WriteCurrentSupport(const char* name) {
    // A null name stores an empty entry, after which CurrentSupportName answers its fallback
    // again.
    platform::profile::WriteString(CVxBuildProperiesApp::Get().MachineIniPath(), "Resin Type",
                                   "Support", name ? name : "");
}

int GetCurrentResin2(char* buf, int size, int n) {
    // The number becomes part of the key: n = 2 reads "Resin2".
    return CopyOut(
        buf, size,
        MachineIniString("Resin Type", platform::format::Format("Resin%d", n).c_str(), ""));
}

void WriteCurrentResin2(const char* name, int n) {
    platform::profile::WriteString(CVxBuildProperiesApp::Get().MachineIniPath(), "Resin Type",
                                   platform::format::Format("Resin%d", n), name ? name : "");
}

int IsMultiSupportPrinter() {
    return MachineIniInt("Machine Settings", "MultiSupport", 0);
}

int IsMultiSupport(int machineType) {
    std::string path;
    // Asks the configuration file of the given machine type, unlike IsMultiSupportPrinter, which
    // reads the station's machine ini. A type without such a file counts as 0.
    if (!GetPrinterCfgPath(machineType, path))
        return 0;
    return platform::profile::GetInt(path, "Machine Settings", "MultiSupport", 0);
}

int GetDefaultType() {
    return MachineIniInt("Process", "Default Mode", 0);
}

int SetBuildResin(const char* name) {
    if (!name || !*name)
        return 0;
    // The material already in use, compared without regard to case, is no change: 0 is returned
    // and neither tray nor records are touched.
    if (strcasecmp(name, MachineIniString("Resin Type", "Color", "").c_str()) == 0)
        return 0;
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    const int type = MachineIniInt("Machine Settings", "Machine Type", 2);
    // Writes the new name to the machine ini, changes the tray and tells of the change, so it must
    // run before the reload below. Its result is not passed on: 2 says the switch was made, not
    // that the notice was delivered.
    app.SetNewResin(name, app.Models().ModelName(type, false, false));
    ReloadCurrent();
    return 2;
}

int SetBuildSupport(const char* name) {
    if (!name || !*name)
        return 0;
    // Compares with the effective support, so asking for the fallback name while nothing is
    // configured also counts as no change.
    if (strcasecmp(name, CurrentSupportName().c_str()) == 0)
        return 0;
    WriteCurrentSupport(name);
    ReloadCurrent();
    return 2;
}

bool GetResingConfigFile(const char* material, std::string& path, bool, int machineType,
                         bool support, const char* second) {
    // The answer comes back through `path`; the return value is false in any case. Null names are
    // passed on as empty text.
    CVxBuildProperiesApp::Get().ResinConfigFile(material ? material : "", machineType, support,
                                                second ? second : "", path);
    return false;
}

bool GetComplexRisins(const std::vector<std::string>& bases, std::vector<std::string>& out,
                      bool extended) {
    // Cleared before the first exit, so a false result leaves an empty list.
    out.clear();
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    IZMManager* zm = app.ZMManager();
    if (!zm)
        return false;
    // The manager is told the current model before the query; the lookup below passes just the
    // bases.
    zm->sMhneName(app.Models().ModelName(GetMashineVer(), false, false));
    std::vector<std::string> list;
    const ZMResult result =
        extended ? zm->GetZentileMaterialsEx3(bases, list) : zm->GetZentileMaterials3(bases, list);
    if (result != kZMOk || list.empty())
        return false;
    out = std::move(list);
    return true;
}

bool GetComplexResinParams(const std::vector<std::string>& bases, const char* mixName,
                           MainFrame_Var* frame, bool noBaseReload) {
    CVxBuildProperiesApp& app = CVxBuildProperiesApp::Get();
    IZMManager* zm = app.ZMManager();
    if (!frame || !zm || bases.empty())
        return false;
    const std::string mix = mixName ? mixName : "";
    Machine_Var machine;
    GlobalProp global;
    // Machine and station records are local copies that serve the loads below; of the three, the
    // caller sees only the frame.
    app.CopyCurrent(nullptr, &machine, &global);
    std::string folder;
    ZMResult found;
    // The folder lookup depends on the number of bases: three or more go as a list with the mix
    // name, two as a pair, and a single one is passed as both halves of the pair.
    if (bases.size() > 2)
        found = zm->GetZentileMaterialFolderEx(bases, mix, 0, folder);
    else
        found = zm->GetZentileMaterialFolder(bases[0], bases.size() == 2 ? bases[1] : bases[0], "",
                                             0, folder);
    // Runs before the folder result is checked, so the frame may already hold base values when the
    // function returns false. The material is named only for a single base.
    if (!noBaseReload)
        app.LoadMachineProcessParams(false, bases.size() == 1 ? bases[0].c_str() : nullptr, nullptr,
                                     frame, &machine, &global, false, nullptr);
    if (found != kZMOk || folder.empty())
        return false;
    const bool multiSupport = MachineIniInt("Machine Settings", "MultiSupport", 0) != 0;
    // Lists file names from specific to general. With multi-support, mix "A" and support "S" in
    // folder "M/" give "M/A_S.cmt", then "M/A.cmt". The folder must end in a slash.
    auto candidates = [&](const std::string& dir) {
        std::vector<std::string> files;
        if (multiSupport)
            files.push_back(dir + mix + "_" + CurrentSupportName() + ".cmt");
        files.push_back(dir + mix + ".cmt");
        return files;
    };
    std::string file;
    // The empty test makes the first existing candidate win, so the support-specific file goes
    // before the general one.
    for (const std::string& candidate : candidates(folder))
        if (file.empty() && IsExistingFile(candidate))
            file = candidate;
    // The "Generic" pair's folder is searched with the same names, but only when the mix's own
    // folder had no file.
    if (file.empty()) {
        std::string generic;
        if (zm->GetZentileMaterialFolder("Generic", "Generic", "", 0, generic) == kZMOk)
            for (const std::string& candidate : candidates(generic))
                if (file.empty() && IsExistingFile(candidate))
                    file = candidate;
    }
    // Loaded last, so its values land on top of the base values in the frame. Without a file the
    // result is still true, and the frame keeps what it had.
    if (!file.empty())
        app.LoadMachineProcessParams(false, nullptr, file.c_str(), frame, &machine, &global, true,
                                     nullptr);
    return true;
}

int GetDataFolder(std::string& out) {
    // The path is set even when the folder does not exist; the return value tells whether it does.
    out = CVxBuildProperiesApp::Get().DataFolder();
    struct stat st {};
    return stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

bool GetLogFolder(std::string& out) {
    out = CVxBuildProperiesApp::Get().DataFolder() + "Log/";
    // The result is ignored because the folder usually exists already; the stat below decides.
    // Just the last folder is created, so a missing data folder ends in false.
    mkdir(out.c_str(), 0755);
    struct stat st {};
    return stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetConfigFolder(std::string& out, int machineType) {
    out = CVxBuildProperiesApp::Get().ConfigFolder(machineType);
    struct stat st {};
    return stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string VarnoIniFileName(std::string& out) {
    out = CVxBuildProperiesApp::Get().DataFolder() + "Config/";
    struct stat st {};
    // Without a Config folder the file name is not added, and the caller gets the folder path
    // ending in a slash.
    if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        out += "varno.ini";
    return out;
}

std::string GetVersionString(const char* module) {
    // Only this library's own version is known here; other modules answer empty.
    if (module && *module)
        return {};
    return VARNO_VERSION_TEXT;
}

int bVxGetMultiMaterialMode() {
    const std::string text = platform::profile::GetString(
        CVxBuildProperiesApp::Get().StationIniPath(), "Quintrel", "MultiMaterial", "1");
    unsigned hex = 0;
    // Hexadecimal is tried first, because a decimal scan of "0x1F" would stop after the 0. "0x1F"
    // gives 31, "3" falls through to the decimal scan and gives 3, and text that is no number
    // gives 0.
    if (platform::scan::Scan(text.c_str(), "0x%x", &hex) == 1)
        return int(hex);
    int value = 0;
    platform::scan::Scan(text.c_str(), "%d", &value);
    return value;
}

int bVxSetMultiMaterialMode(int mode) {
    // Read before the write, so the caller can restore the earlier mode. The new one is stored in
    // decimal, even if the entry was hexadecimal.
    const int before = bVxGetMultiMaterialMode();
    platform::profile::WriteString(CVxBuildProperiesApp::Get().StationIniPath(), "Quintrel",
                                   "MultiMaterial", platform::format::Format("%d", mode));
    return before;
}
