/*
 * Keeps the library's one state object: creates it on first use, starts it from the folders the
 * environment names and starts it again when those change. Get() holds one mutex over creation,
 * start and restart, so a second caller waits until InitInstance has ended. The load, copy and
 * commit methods move whole records under m_RecordsMutex, while the excluded names have a mutex of
 * their own. InitInstance depends on its order: paths first, then the key, then the steps that
 * read files with both.
 */
#include "VxBuildProperiesApp.h"
#include "StationFollow.h"

#include "EngineCalls.h"
#include "ParamReader.h"
#include "ReportSettings.h"

#include "platform/Debug.h"
#include "platform/Folders.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A static inside a function is built at its first call, so Get() also works when another file's
// static initialiser calls it.
std::mutex& AppMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<CVxBuildProperiesApp>& AppSlot() {
    static std::unique_ptr<CVxBuildProperiesApp> app;
    return app;
}

// Creates a folder and its parents; an existing folder is no error.
bool MakeFolders(const std::string& folder) {
    std::string path;
    std::size_t at = 0;
    while (at != std::string::npos) {
        // The search starts one past the last slash, so the root itself is never made: "/a/b"
        // gives "/a" and then, with no slash left, the whole "/a/b".
        at = folder.find('/', at + 1);
        path = folder.substr(0, at);
        if (path.empty())
            continue;
        if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir also reports EEXIST for a plain file of that name, so only this last look proves that
    // a folder is there.
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Material and model names become parts of paths: they must stay names.
bool IsPlainName(const std::string& name) {
    // An empty name passes, because ResinConfigFile takes an empty second name to mean that there
    // is none.
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != ".." && name.size() < 256;
}

// Takes off one slash at most and leaves "/" as it is, so the root does not become an empty path.
std::string WithoutSlash(const std::string& folder) {
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

} // namespace

CVxBuildProperiesApp& CVxBuildProperiesApp::Get() {
    std::lock_guard<std::mutex> lock(AppMutex());
    std::unique_ptr<CVxBuildProperiesApp>& app = AppSlot();
    if (!app) {
        app = std::make_unique<CVxBuildProperiesApp>();
        // This runs under the application mutex, which is not recursive: nothing called from
        // InitInstance may call Get(), or the thread would wait for itself. The steps that need
        // the object get it passed as *this.
        app->InitInstance();
    } else if (app->m_bStarted && app->NamesAnotherStation()) {
        app->Restart();
    }
    return *app;
}

bool CVxBuildProperiesApp::NamesAnotherStation() const {
    // Both sides are built as InitInstance builds them, so "/srv/data" and "/srv/data/" count as
    // the same folder and cause no restart.
    return WithoutSlash(platform::folders::DataFolder()) + "/" != m_sDataFolder ||
           WithoutSlash(platform::folders::IniFolder()) + "/VxStudio.ini" != m_sStationIni;
}

void CVxBuildProperiesApp::Restart() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_RecordsMutex);
        // The records are assigned in place, not created anew, which keeps the pointers handed out
        // earlier valid.
        m_FrameVar = MainFrame_Var{};
        m_ScratchVar = MainFrame_Var{};
        m_MachineVar = Machine_Var{};
        m_GlobalProp = GlobalProp{};
    }
    {
        std::lock_guard<std::mutex> lock(m_ExcludedMutex);
        m_Excluded.clear();
    }
    // Cleared before the new start, so WriteLog drops lines until InitInstance sets it again at
    // its end.
    m_bStarted = false;
    InitInstance();
}

void CVxBuildProperiesApp::ResetForTests() {
    std::lock_guard<std::mutex> lock(AppMutex());
    AppSlot().reset();
}

CVxBuildProperiesApp::CVxBuildProperiesApp() = default;

void CVxBuildProperiesApp::InitInstance() {
    m_sDataFolder = WithoutSlash(platform::folders::DataFolder()) + "/";
    m_sConfigFolder = m_sDataFolder + "Config/";
    if (!MakeFolders(WithoutSlash(m_sConfigFolder)))
        platform::debug::Print("VxBuildProperies: cannot make the folder %s; reading defaults\n",
                               m_sConfigFolder.c_str());
    m_sMachineIni = m_sConfigFolder + "varno.ini";
    m_sDefaultIni = m_sConfigFolder + "varno.default";
    // Set before the parameters are read, because LoadMachineProcessParams works on a copy of this
    // record. After a restart the record is back at its defaults, so the paths have to be entered
    // again.
    m_GlobalProp.sIniPath = m_sMachineIni;
    m_GlobalProp.sDefaultIniPath = m_sDefaultIni;
    m_sStationIni = WithoutSlash(platform::folders::IniFolder()) + "/VxStudio.ini";
    // An upgrade migrates the machine's station; a user's own one takes the
    // new configuration at the first start after it.
    FollowMachineStation(WithoutSlash(m_sDataFolder), WithoutSlash(platform::folders::IniFolder()));
    // SetFolders and LoadExcludedResins both use this key, so it has to be known before either of
    // them runs.
    m_Key = platform::encoded::ConfiguredKey(m_sStationIni);
    m_Models.SetFolders(WithoutSlash(m_sConfigFolder), m_sMachineIni, m_Key);
    if (!FileExists(m_sMachineIni))
        platform::debug::Print("VxBuildProperies: no machine ini %s; reading defaults\n",
                               m_sMachineIni.c_str());

    // Null everywhere means a full read of the machine ini into the current records.
    LoadMachineProcessParams(true, nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr);
    LoadReportSettings(*this);
    m_pZM.reset(CreateZMManager());
    LoadExcludedResins();
    m_Models.ScanInstalled();
    m_bStarted = true;
}

void CVxBuildProperiesApp::CopyCurrent(MainFrame_Var* frame, Machine_Var* machine,
                                       GlobalProp* global) const {
    // One lock covers all three copies, so the records a caller gets belong to the same state.
    // Null pointers are left out, and a pointer to the current record itself needs no copy.
    std::lock_guard<std::recursive_mutex> lock(m_RecordsMutex);
    if (frame && frame != &m_FrameVar)
        *frame = m_FrameVar;
    if (machine && machine != &m_MachineVar)
        *machine = m_MachineVar;
    if (global && global != &m_GlobalProp)
        *global = m_GlobalProp;
}

void CVxBuildProperiesApp::CommitCurrent(const MainFrame_Var* frame, const Machine_Var* machine,
                                         const GlobalProp* global) {
    std::lock_guard<std::recursive_mutex> lock(m_RecordsMutex);
    if (frame && frame != &m_FrameVar)
        m_FrameVar = *frame;
    if (machine && machine != &m_MachineVar)
        m_MachineVar = *machine;
    if (global && global != &m_GlobalProp)
        m_GlobalProp = *global;
}

void CVxBuildProperiesApp::LoadMachineProcessParams(bool full, const char* material,
                                                    const char* fileName, MainFrame_Var* frame,
                                                    Machine_Var* machine, GlobalProp* global,
                                                    bool layer, const char* support) {
    // Read into copies; the records are replaced whole at the end.
    MainFrame_Var f;
    Machine_Var m;
    GlobalProp g;
    {
        std::lock_guard<std::recursive_mutex> lock(m_RecordsMutex);
        // The copies start from the present values, so a field that the reader does not set keeps
        // what it had.
        f = frame ? *frame : m_FrameVar;
        m = machine ? *machine : m_MachineVar;
        g = global ? *global : m_GlobalProp;
    }
    const std::string path = fileName && *fileName ? fileName : m_sMachineIni;
    CParamReader reader(*this, f, m, g);
    // The read runs without the lock, so threads that copy the records do not wait for it. What
    // another thread commits to the same records in the meantime is replaced by the commit below.
    reader.Read(full, material ? material : "", path, path, layer, support ? support : "");
    std::lock_guard<std::recursive_mutex> lock(m_RecordsMutex);
    (frame ? *frame : m_FrameVar) = f;
    (machine ? *machine : m_MachineVar) = m;
    (global ? *global : m_GlobalProp) = g;
}

std::string CVxBuildProperiesApp::ConfigFolder(int machineType) {
    std::string folder = m_sConfigFolder;
    // Type 0 stands for the generic folder, and so does a type whose model name comes back empty.
    // Slashes in a model name become '_' so that the model stays one folder level: "A/B" gives
    // "A_B/".
    if (machineType != 0) {
        std::string model = m_Models.ModelName(machineType, false, false);
        for (char& c : model)
            if (c == '/' || c == '\\')
                c = '_';
        if (!model.empty())
            folder += model + "/";
    }
    MakeFolders(WithoutSlash(folder));
    return folder;
}

bool CVxBuildProperiesApp::ResinConfigFile(const std::string& material, int machineType,
                                           bool support, const std::string& second,
                                           std::string& path) {
    // For material "M" and second "S" the file is "Support/S.vmt" with `support` set and "M_S.vmt"
    // without it; an empty second gives "M.vmt". When the result is false for a missing file,
    // `path` still holds the last place looked at; for a refused name it is empty.
    path.clear();
    if (!IsPlainName(material) || !IsPlainName(second)) {
        platform::debug::Print("VxBuildProperies: material name refused: %s %s\n", material.c_str(),
                               second.c_str());
        return false;
    }
    const std::string folder = ConfigFolder(machineType);
    bool specific = true;
    if (support)
        path = folder + "Support/" + second;
    else if (!second.empty())
        path = folder + material + "_" + second;
    else {
        path = folder + material;
        specific = false;
    }
    path += ".vmt";
    if (FileExists(path))
        return true;
    if (specific)
        return false;
    path = m_sConfigFolder + material + ".vmt";
    return FileExists(path);
}

void CVxBuildProperiesApp::LoadExcludedResins() {
    std::string text, error;
    platform::profile::Document ini;
    // When the ini cannot be read the document stays empty, and the list below then excludes
    // nothing.
    if (platform::encoded::ReadFile(m_sMachineIni, m_Key, text, error))
        ini.Parse(std::move(text));
    const std::string list = ini.GetString("Resin Type", "Exclude", "", 256);
    std::set<std::string> excluded;
    std::size_t at = 0;
    // The last name has no comma after it, so the end of the list serves as one; the step past it
    // then ends the loop. " A, B ,,C" gives "A", "B" and "C": blanks around a name are cut and
    // empty names dropped.
    while (at <= list.size()) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        std::string name = list.substr(at, comma - at);
        const std::size_t b = name.find_first_not_of(" \t");
        const std::size_t e = name.find_last_not_of(" \t");
        if (b != std::string::npos)
            excluded.insert(name.substr(b, e - b + 1));
        at = comma + 1;
    }
    // Only the exchange of the finished set needs the lock, so IsExcluded does not wait for the
    // file.
    std::lock_guard<std::mutex> lock(m_ExcludedMutex);
    m_Excluded = std::move(excluded);
}

bool CVxBuildProperiesApp::IsExcluded(const std::string& name) const {
    // The match is exact, upper and lower case included.
    std::lock_guard<std::mutex> lock(m_ExcludedMutex);
    return m_Excluded.count(name) != 0;
}

void CVxBuildProperiesApp::WriteLog(const std::string& line) const {
    // Lines asked for before the end of start-up are dropped, as the engine's
    // log writer is bound only once the library has started.
    if (m_bStarted)
        engine::WriteLog(line.c_str(), 0);
}
