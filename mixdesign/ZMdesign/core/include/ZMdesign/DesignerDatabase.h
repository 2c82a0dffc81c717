#pragma once
// The designer's calls to the mix database: the lists its open and save
// dialogs show, the folder of a set of materials, and where a unit saved
// under a typed name goes.
//
// Thread rule: the designer's.
#include "ZMdesign/ZMdesignCoreExport.h"

#include <cstdint>
#include <string>
#include <vector>

class IZMManager;

namespace zmd {

class CZMdesignDoc;

// Extended list entries ("name\ncolour\nvisible\nmaterials...\ntext\ncount");
// empty when the database has none.
ZMDESIGNCORE_API std::vector<std::string> GetMixListForSet(IZMManager& database,
                                                           const std::vector<std::string>& names);
// The folder of the set (made when missing), ending in "/"; empty on failure.
ZMDESIGNCORE_API std::string GetMixFolderForSet(IZMManager& database,
                                                const std::vector<std::string>& names);

// The parts of an extended list entry: the name, colour, visible flag, the
// materials, the text and the material count.
struct MixEntry {
    std::string name;
    uint32_t colour = 0;
    bool visible = false;
    std::vector<std::string> materials;
    std::string text;
};
// Splits an entry for `modelCount` model materials (with one, the entry is
// taken as a unit of one material; any other, 0 included, reads the count the
// entry ends in); false for an entry that names no unit or whose count does
// not fit its parts.
ZMDESIGNCORE_API bool ParseMixEntry(const std::string& entry, int modelCount, MixEntry& parsed);

// A name typed for a unit becomes a file name: empty names and names holding
// "/", "\", "..", or control characters are refused.
ZMDESIGNCORE_API bool IsUsableUnitName(const std::string& name, std::string& refusal);

// The save dialog's rules and the path of the unit in the database folder of
// its materials: folder + name + ".zmu". False with the dialog's message
// when the name is refused, or with an empty message when the user declined
// to replace the unit already saved under that name for the same order.
ZMDESIGNCORE_API bool DatabasePathForSave(CZMdesignDoc& doc, const std::string& name,
                                          std::string& path, std::string& refusal);

} // namespace zmd
