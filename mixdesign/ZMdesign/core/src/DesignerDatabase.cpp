#include "ZMdesign/DesignerDatabase.h"

#include <algorithm>

#include "ZMManager/IZMManager.h"
#include "ZMdesign/ZMdesignDoc.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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

namespace designer_database {

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool ToNumber(const std::string& text, long long& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

} // namespace designer_database

bool ParseMixEntry(const std::string& entry, int modelCount, MixEntry& parsed) {
    using designer_database::ToNumber;
    std::vector<std::string> parts = designer_database::SplitLines(entry);
    while (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    if (parts.size() < 5 || parts[0].empty())
        return false;
    long long count = 1;
    if (modelCount != 1 && !ToNumber(parts.back(), count))
        return false;
    if (count < 1 || count > kMaxModelMaterials || parts.size() < std::size_t(3 + count))
        return false;
    long long colour = 0, visible = 0;
    ToNumber(parts[1], colour);
    ToNumber(parts[2], visible);
    parsed = {};
    parsed.name = parts[0];
    parsed.colour = uint32_t(colour);
    parsed.visible = visible != 0;
    parsed.materials.assign(parts.begin() + 3, parts.begin() + 3 + count);
    // The text stands between the materials and the count.
    if (parts.size() > std::size_t(3 + count + 1))
        parsed.text = parts[std::size_t(3 + count)];
    return true;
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
    // A folder of the database is named after the unit's materials: a unit
    // that names none (or misses one) would land in a folder of empty names
    // that no material set ever lists.
    if (names.empty() ||
        std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.empty(); })) {
        refusal = "Choose the unit's model materials before saving it to the material database";
        return false;
    }
    IZMManager& database = doc.Designer().Database();
    // One folder holds every order of a set of materials while the lists are
    // kept per order: a name listed for another order names a unit in the
    // same folder, and writing over it would lose that unit. The same order
    // is the user's own unit again, replaced only when the user agrees.
    bool sameOrderExists = false;
    std::vector<std::string> order = names;
    std::sort(order.begin(), order.end());
    do {
        for (const std::string& entry : GetMixListForSet(database, order)) {
            MixEntry parsed;
            if (entry.substr(0, entry.find('\n')) != name)
                continue;
            const std::vector<std::string>& listed =
                ParseMixEntry(entry, int(names.size()), parsed) ? parsed.materials : order;
            if (listed == names) {
                sameOrderExists = true;
                continue;
            }
            refusal = names.size() == 2
                          ? "The file with such name exists for the same pair of basic materials "
                            "in reverse order.\nPlease choose a different name"
                          : "The file with such name exists for the same basic materials in "
                            "another order.\nPlease choose a different name";
            return false;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    const std::string folder = GetMixFolderForSet(database, names);
    if (folder.empty()) {
        // The folder is made here for a unit of a new set: when that fails
        // (a database on a read-only disk, a file of the folder's name, a
        // station's database the user may not write) the user needs which
        // folder and why to mend it.
        const std::string why = database.FolderFailure();
        refusal = "The folder for these materials cannot be made in the material database" +
                  (why.empty() ? std::string() : ": " + why);
        return false;
    }
    // The station's database is shared by every user of the station: one
    // who may not write there is told so before anything is asked.
    if (::access(folder.c_str(), W_OK) != 0) {
        refusal = "You may not save units in the material database folder " + folder + " (" +
                  std::strerror(errno) +
                  ").\nThe station's administrator can give you the right to write there.";
        return false;
    }
    const std::string target = folder + name + ".zmu";
    // A read-only unit is kept whatever the answer would be: no question
    // whose Yes cannot be honoured.
    if (sameOrderExists && designer_database::IsReadOnlyFile(target)) {
        refusal = target + " is read-only: it is not replaced.\nPlease choose a different name";
        return false;
    }
    if (sameOrderExists && !doc.Designer().Confirm("Override existing file?")) {
        refusal.clear();
        return false;
    }
    path = target;
    return true;
}

} // namespace zmd
