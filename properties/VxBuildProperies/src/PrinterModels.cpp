/*
 * Answers what a machine type code stands for: its model name, kind, material count, platform and
 * group, and also names build modes and materials. SetFolders must name the sources first;
 * ScanInstalled then indexes the model files of that folder, while the Names.ini tables load on
 * the first query that needs them. One non-recursive mutex guards the shared state, and the
 * helpers ending in Locked expect it to be held. ModelNameLocked also caches the kind and material
 * count of a looked-up model, and the kind and count queries answer from that cache before they
 * consider the code they are given.
 */
#include "PrinterModels.h"

#include "platform/Debug.h"
#include "platform/Format.h"

#include <algorithm>
#include <dirent.h>
#include <strings.h>

namespace {

// Codes the Names.ini table does not cover.
std::string BuiltInName(int code) {
    // Codes 2 and 3 share one name, and 17 gets the same default as any unlisted code.
    // PrinterVersion skips 3 and 17 for that reason.
    switch (code) {
    case 2:
    case 3:
        return "VESK 410";
    case 4:
        return "VESK 450";
    case 5:
        return "VESK 420";
    case 6:
        return "VESK 430";
    case 7:
        return "VESK 440";
    case 8:
        return "VESK 445";
    case 9:
        return "Dovina12";
    case 10:
        return "Mixora70";
    case 11:
        return "Mixora60";
    case 12:
        return "VESK 415";
    case 13:
        return "DovinaZell";
    case 14:
        return "Mixora40";
    case 15:
        return "Dovina14";
    case 16:
        return "Trivane70";
    case 18:
        return "Varno12Pro";
    case 19:
        return "Orvex9";
    default:
        return "BELVON";
    }
}

// Decides only when no kind is cached. Of these five codes, NumMaterials gives 16 three materials
// and the others two.
bool IsMixingCode(int code) {
    return code == 10 || code == 11 || code == 14 || code == 16 || code == 19;
}

// Both arrays are indexed by mode and must keep six entries, because ModeName checks only for the
// range 0 to 5.
const char* const kLongModeNames[] = {"High Quality",     "High Speed", "DJ1",
                                      "Zentile Material", "",           "Automatic"};
const char* const kShortModeNames[] = {"HQ", "HS", "DJ1", "ZM", "Draft", "Auto"};

} // namespace

void CPrinterModels::SetFolders(const std::string& configFolder, const std::string& machineIni,
                                const platform::encoded::Key& key) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The tables are those of the station named: a process that turns to
    // another station reads that station's Names.ini, not the first one's.
    if (configFolder != m_sConfigFolder || key != m_Key) {
        m_bNamesLoaded = false;
        m_Names = platform::profile::Document();
        // An empty type list is what makes LoadTablesLocked build the tables again. The installed
        // models and material names are not cleared here; they change only when ScanInstalled
        // runs.
        m_MachineTypes.clear();
        m_Images.clear();
        m_Platforms.clear();
        m_Groups.clear();
        m_nKind = m_nMaterials = -1;
    }
    m_sConfigFolder = configFolder;
    m_sMachineIni = machineIni;
    m_Key = key;
}

std::string CPrinterModels::NamesPath() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_sConfigFolder + "/Names.ini";
}

// Names.ini is read once per process, decoded in memory when encoded.
void CPrinterModels::LoadNamesLocked() {
    if (m_bNamesLoaded)
        return;
    // Set before the read, so a file that fails to load is not tried again until SetFolders gets
    // another folder or key. Lookups then work on an empty document and give their defaults.
    m_bNamesLoaded = true;
    std::string text, error;
    if (!platform::encoded::ReadFile(m_sConfigFolder + "/Names.ini", m_Key, text, error)) {
        platform::debug::Print("VxBuildProperies: %s\n", error.c_str());
        text.clear();
    }
    m_Names.Parse(std::move(text));
}

void CPrinterModels::LoadTablesLocked() {
    if (!m_MachineTypes.empty())
        return;
    LoadNamesLocked();
    auto list = [&](const char* section, int lastDefault) {
        std::vector<std::string> names;
        // The last type is inclusive: a value of 3 reads Type0 to Type3, four entries. Without the
        // key only Type0 is read.
        const int last = m_Names.GetInt(section, "Last Type", lastDefault);
        // A hostile "Last Type" must not make a table of billions of entries.
        for (int i = 0; i <= std::min(last, 4096); ++i)
            names.push_back(
                m_Names.GetString(section, platform::format::Format("Type%d", i), "", 256));
        return names;
    };
    m_Platforms = list("Platform Types", 0);
    m_Groups = list("Group Types", 0);
    std::vector<std::string> types = list("Machine Types", 0);
    m_Images.clear();
    // Images are gathered before the unnamed types at the end are dropped, so m_Images can be
    // longer than m_MachineTypes. An index means the same code in both.
    for (std::size_t i = 0; i < types.size(); ++i)
        m_Images.push_back(
            m_Names.GetString(types[i], "BMPIndex", "", 256)); // empty name: empty section
    // Codes after the last named type leave the table, so ModelNameLocked uses the built-in names
    // for them. A gap in the middle stays and yields an empty name.
    while (!types.empty() && types.back().empty())
        types.pop_back();
    m_MachineTypes = std::move(types);
}

// A code that is outside the table or unnamed gives the fallback, as does a missing key. IsVisible
// passes 1, for example, so a model counts as visible unless its section says otherwise.
int CPrinterModels::ModelKeyLocked(int code, const char* key, int fallback) {
    LoadTablesLocked();
    if (code < 0 || code >= int(m_MachineTypes.size()) || m_MachineTypes[code].empty())
        return fallback;
    return m_Names.GetInt(m_MachineTypes[code], key, fallback);
}

std::string CPrinterModels::ModelNameLocked(int code, bool installed, bool refresh) {
    LoadTablesLocked();
    if (installed)
        return code >= 0 && code < int(m_Installed.size()) ? m_Installed[code] : std::string();
    if (code >= 0 && code < int(m_MachineTypes.size())) {
        const std::string& name = m_MachineTypes[code];
        // The caches are refilled only when one of them is unset or refresh is true. Otherwise
        // they keep the values of an earlier lookup, even if that was for another code, so a
        // caller that needs the kind of this code must pass refresh.
        if (m_nKind == -1 || m_nMaterials == -1 || refresh) {
            m_nMaterials = name.empty() ? -1 : m_Names.GetInt(name, "Number of Materials", -1);
            m_nKind = name.empty() ? -1 : m_Names.GetInt(name, "Machine Type", -1);
        }
        return name;
    }
    // A code outside the table has no section to read, so the caches are emptied and the kind is
    // then derived from the code.
    m_nKind = m_nMaterials = -1;
    return BuiltInName(code);
}

std::string CPrinterModels::ModelName(int code, bool installed, bool refresh) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return ModelNameLocked(code, installed, refresh);
}

// Searches the built-in names without regard to case and without Names.ini: mixora60 gives 11. If
// 17 were not skipped, the default name BELVON would be taken for that code instead of giving -1.
int CPrinterModels::PrinterVersion(const std::string& name) {
    if (strcasecmp(name.c_str(), "VESK 450/T") == 0)
        return 4;
    for (int code = 2; code <= 19; ++code) {
        if (code == 3 || code == 17)
            continue;
        if (strcasecmp(name.c_str(), BuiltInName(code).c_str()) == 0)
            return code;
    }
    return -1;
}

bool CPrinterModels::IsZMMachine(int code, bool refresh) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (refresh)
        ModelNameLocked(code, false, true);
    // Kind 2 is the mixing kind. A refresh for code 14 outside the table leaves the kind at -1,
    // and the code list then answers true.
    return m_nKind != -1 ? m_nKind == 2 : IsMixingCode(code);
}

int CPrinterModels::NumMaterials(int code) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The count is looked for in three steps: the cached count, the cached kind, then the code
    // alone. With kind 2 and no count, code 16 gives 3 and another code gives 2; a known kind
    // other than 2 gives 1.
    if (m_nMaterials != -1)
        return m_nMaterials;
    if (m_nKind == 2)
        return code == 16 ? 3 : 2;
    if (m_nKind != -1)
        return 1;
    if (code == 16)
        return 3;
    return IsMixingCode(code) ? 2 : 1;
}

bool CPrinterModels::IsVesk(int code) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nKind != -1)
        return m_nKind == 0;
    // The fallback 1 makes a code without this key answer false; IsSorel passes 0 to the same end.
    return ModelKeyLocked(code, "Machine Type", 1) == 0;
}

bool CPrinterModels::IsSorel(int code) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_nKind != -1)
        return m_nKind == 1;
    return ModelKeyLocked(code, "Machine Type", 0) == 1;
}

void CPrinterModels::ResetData() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_nKind = m_nMaterials = -1;
}

int CPrinterModels::MachineKind() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nKind;
}

int CPrinterModels::MaterialCount() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nMaterials;
}

int CPrinterModels::LastPrinterType() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The limit is the table's: a station that has not looked a model up yet
    // still honours the types above 19 that its Names.ini lists.
    LoadTablesLocked();
    return m_MachineTypes.size() >= 20 ? int(m_MachineTypes.size()) : 19;
}

int CPrinterModels::LastPlatformType() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadNamesLocked();
    return m_Names.GetInt("Platform Types", "Last Type", -1);
}

int CPrinterModels::LastGroupType() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadNamesLocked();
    return m_Names.GetInt("Group Types", "Last Type", -1);
}

std::string CPrinterModels::PlatformName(int index, bool platform) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadTablesLocked();
    const std::vector<std::string>& table = platform ? m_Platforms : m_Groups;
    return index >= 0 && index < int(table.size()) ? table[index] : std::string();
}

int CPrinterModels::PlatformType(int code) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // This list is filled by ScanInstalled from the model files, so a code above the highest
    // installed one gives -1.
    if (code < 0 || code >= int(m_InstalledPlatform.size()))
        return -1;
    return platform::profile::ParseInt(m_InstalledPlatform[code], -1);
}

int CPrinterModels::GroupIndex(int code) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return ModelKeyLocked(code, "Group", -1);
}

int CPrinterModels::IsVisible(int code) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return ModelKeyLocked(code, "Visible", 1);
}

std::vector<std::string> CPrinterModels::Images() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    LoadTablesLocked();
    return m_Images;
}

std::string CPrinterModels::ModeName(int mode, bool shortName) {
    std::string fallback;
    if (mode >= 0 && mode <= 5)
        fallback = shortName ? kShortModeNames[mode] : kLongModeNames[mode];
    std::string dictionary;
    {
        // The lock covers the two path members; the dictionary itself is read after it is
        // released.
        std::lock_guard<std::mutex> lock(m_Mutex);
        dictionary =
            platform::profile::GetString(m_sMachineIni, "General", "Mode Dictionary", "", 51);
        if (!dictionary.empty())
            dictionary = m_sConfigFolder + "/" + dictionary;
    }
    if (dictionary.empty())
        return fallback;
    // The dictionary may also name modes outside 0 to 5, for which the fallback is empty.
    return platform::profile::GetString(dictionary,
                                        shortName ? "Short Mode Names" : "Long Mode Names",
                                        platform::format::Format("Mode%d", mode), fallback, 51);
}

// Bit 2 asks for multiple materials and bit 8 for one lamp, and a bit that is not allowed is
// cleared first. Mode 9 gives High Speed_One_LAMP, or High Speed when the lamp bit is not allowed;
// mode 3 without multiple materials is High Speed too. The mutex must not be held here, because
// ModeName takes it.
std::string CPrinterModels::ModeSectionName(unsigned mode, bool allowMultiple, bool allowOneLamp) {
    if (!allowMultiple)
        mode &= ~2u;
    if (!allowOneLamp)
        mode &= ~8u;
    std::string name;
    switch (mode & ~8u) {
    case 0:
        name = "High Quality";
        break;
    case 1:
        name = "High Speed";
        break;
    case 2:
    case 3:
        name = "Multiple Materials Mode";
        break;
    case 4:
        name = "Draft";
        break;
    default:
        name = ModeName(int(mode), false);
    }
    if (mode & 8u)
        name += "_One_LAMP";
    return name;
}

// A name that is not in the map comes back unchanged, here and in IntMaterialName.
std::string CPrinterModels::GuiMaterialName(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_GuiNames.find(name);
    return it == m_GuiNames.end() ? name : it->second;
}

std::string CPrinterModels::IntMaterialName(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_IntNames.find(name);
    return it == m_IntNames.end() ? name : it->second;
}

void CPrinterModels::ScanInstalled() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Installed.clear();
    m_InstalledPlatform.clear();
    m_GuiNames.clear();
    m_IntNames.clear();
    std::vector<std::string> files;
    if (DIR* dir = opendir(m_sConfigFolder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Prefix and suffix take 6 and 8 characters, so a length above 14 leaves at least one
            // for the model.
            if (name.size() > 14 && name.compare(0, 6, "Varno ") == 0 &&
                name.compare(name.size() - 8, 8, ".default") == 0)
                files.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order. Sorting settles which file wins when two carry the same type:
    // the later name overwrites the earlier.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        platform::profile::Document doc;
        std::string text, error;
        if (!platform::encoded::ReadFile(m_sConfigFolder + "/" + file, m_Key, text, error))
            continue;
        doc.Parse(std::move(text));
        const int type = doc.GetInt("Machine Settings", "Machine Type", 0);
        // The installed table is indexed by code; a hostile code must not make it huge.
        if (type <= 0 || type > 4096)
            continue;
        if (int(m_Installed.size()) <= type) {
            m_Installed.resize(type + 1);
            m_InstalledPlatform.resize(type + 1);
        }
        // Varno VESK 410.default has 22 characters, so 8 are taken from position 6, which gives
        // VESK 410.
        m_Installed[type] = file.substr(6, file.size() - 14);
        m_InstalledPlatform[type] = doc.GetString("Machine Settings", "Platform Type", "-1", 10);
    }
    LoadNamesLocked();
    for (std::string& name : m_Installed)
        if (!name.empty())
            name = m_Names.GetString("Machine Names", name, name, 256);
    // The two maps serve the two directions. When two keys share a display name, IntMaterialName
    // returns the one that was read later.
    for (const std::string& key : m_Names.Keys("Material Names")) {
        const std::string value = m_Names.GetString("Material Names", key, key, 256);
        m_GuiNames[key] = value;
        m_IntNames[value] = key;
    }
}
