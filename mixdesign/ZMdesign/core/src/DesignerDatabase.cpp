#include "ZMdesign/DesignerDatabase.h"

#include "ZMManager/IZMManager.h"
#include "ZMdesign/ZMdesignDoc.h"

namespace zmd {

std::vector<std::string> GetMixListForSet(IZMManager& database,
                                          const std::vector<std::string>& names) {
    std::vector<std::string> list;
    if (database.GetZentileMaterialsAppEx(names, list, 0) != kZMOk)
        list.clear();
    return list;
}

std::string GetMixFolderForSet(IZMManager& database, const std::vector<std::string>& names) {
    std::string folder;
    if (database.GetZentileMaterialFolderEx(names, "", 1, folder) != kZMOk)
        folder.clear();
    return folder;
}

bool IsUsableUnitName(const std::string& name, std::string& refusal) {
    if (name.empty()) {
        refusal = "Please enter name";
        return false;
    }
    bool control = false;
    for (unsigned char c : name)
        control = control || c < 0x20 || c == 0x7F;
    if (control || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos) {
        refusal = "A unit name may not hold \"/\", \"\\\", \"..\" or control characters";
        return false;
    }
    return true;
}

bool DatabasePathForSave(CZMdesignDoc& doc, const std::string& name, std::string& path,
                         std::string& refusal) {
    if (!IsUsableUnitName(name, refusal))
        return false;
    const UnitSettings& s = doc.Settings();
    std::vector<std::string> names;
    for (int i = 0; i < s.ModelCount && i < 8; ++i)
        names.push_back(s.ModelMaterial[i]);
    IZMManager& database = doc.Designer().Database();
    if (names.size() == 2 && names[0] != names[1]) {
        for (const std::string& entry : GetMixListForSet(database, names))
            if (entry.substr(0, entry.find('\n')) == name) {
                refusal = "The file with such name exists for the same pair of basic materials "
                          "in reverse order.\nPlease choose a different name";
                return false;
            }
    }
    const std::string folder = GetMixFolderForSet(database, names);
    if (folder.empty()) {
        refusal = "The database has no folder for these materials";
        return false;
    }
    path = folder + name + ".zmu";
    return true;
}

} // namespace zmd
